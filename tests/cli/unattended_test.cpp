// ktr06-flash in unattended jobs, the real executable against the real board
// simulator: every run that started ends with exactly one verdict, also when a
// signal stops it while it connects, asks, waits for its image or writes;
// output that cannot be written is a failure; a bank that already holds the
// image is left alone; a write can be checked by the version the board then
// reports; quiet, verbose and a narrow terminal.
#include "tests/cli/flash_process.h"
#include "tests/cli/flash_sim.h"
#include "tests/cli/json_reading.h"
#include "tests/cli/scratch_folder.h"
#include "tests/net/loopback_peer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Arguments writeBank(Link link, SimProcess& sim, int bank)
{
    return linkArguments(link, sim) << "write"
                                    << "--bank" << std::to_string(bank) << "--yes";
}

// Every line of standard output as a JSON object; a line that is not one fails the test.
std::vector<Json> jsonEvents(const std::string& out)
{
    std::vector<Json> events;
    for (const std::string& line : linesOf(out)) {
        EXPECT_TRUE(isJson(line)) << line;
        events.push_back(jsonObject(line));
    }
    return events;
}

std::vector<Json> eventsNamed(const std::vector<Json>& events, const char* name)
{
    std::vector<Json> found;
    for (const Json& event : events)
        if (jsonText(event, "event") == name)
            found.push_back(event);
    return found;
}

std::vector<std::string> linesWith(const std::string& text, const std::string& phrase)
{
    std::vector<std::string> found;
    for (const std::string& line : linesOf(text))
        if (contains(line, phrase))
            found.push_back(line);
    return found;
}

// Where a listener on 127.0.0.1 whose queue of connections is full waits:
// the kernel drops a new connection's opening segment, so an attempt is
// neither accepted nor refused.
std::string addressOf(const UnansweringListener& listener)
{
    return "127.0.0.1:" + std::to_string(listener.port());
}

// What an interruption case may need besides the simulator.
struct Scene {
    ScratchFolder folder;
    std::unique_ptr<UnansweringListener> listener;
    std::unique_ptr<TestTerminal> terminal;
    std::vector<std::string> imageRecords; // an --image file's, when the case writes one
    std::string logPath() const { return folder.filePath("board.log"); }
};

struct InterruptionCase {
    const char* name;
    std::vector<std::string> simOptions;
    // The arguments (--json and --log are added) and how the run is stopped.
    std::function<Arguments(SimProcess&, Scene&, RunOptions&)> prepare;
    const char* message; // a phrase of the verdict
    bool boardTouched;   // the erase or the write had begun
};

const InterruptionCase interruptionCases[] = {
    {"WhileConnecting",
     {},
     [](SimProcess&, Scene& scene, RunOptions& options) {
         scene.listener = std::make_unique<UnansweringListener>();
         options.terminateWhen = "\"event\":\"start\"";
         options.terminateDelayMs = 500;
         return Arguments {"--host", addressOf(*scene.listener), "probe"};
     },
     "interrupted while connecting to 127.0.0.1:",
     false},
    {"WhileTheQuestionIsOpen",
     {},
     [](SimProcess& sim, Scene& scene, RunOptions& options) {
         scene.terminal = std::make_unique<TestTerminal>();
         options.terminal = scene.terminal.get();
         options.prompt = "[y/N]";
         options.terminateAtPrompt = true;
         return linkArguments(Link::Serial, sim) << "write"
                                                 << "--bank"
                                                 << "1";
     },
     "interrupted; nothing was erased",
     false},
    {"WhileWaitingForTheImageFromANamedPipe",
     {},
     [](SimProcess& sim, Scene& scene, RunOptions& options) {
         const std::string fifo = scene.folder.filePath("image.hex");
         if (::mkfifo(fifo.c_str(), 0600) != 0)
             throw std::runtime_error("no named pipe");
         options.terminateWhen = "\"event\":\"start\"";
         options.terminateDelayMs = 500;
         return writeBank(Link::Network, sim, 1) << "--image" << fifo;
     },
     "interrupted while reading ",
     false},
    // 40 bursts at 9600 baud take some 15 s: the signal comes at 1 %, a few
    // records into the write.
    {"MidWrite",
     {"--baud", "9600"},
     [](SimProcess& sim, Scene& scene, RunOptions& options) {
         options.terminateWhen = "\"percent\":1,";
         return writeBank(Link::Serial, sim, 1) << "--image" << writeHeadImage(scene.folder, 40).path;
     },
     "was interrupted at record ",
     true},
};

class Interrupted : public ::testing::TestWithParam<InterruptionCase> {};

// A signal on any wait of the run (a person's Ctrl+C, GNU parallel's
// --timeout, a stopped fleet job) ends it with exit 9 and exactly one verdict:
// on standard error, in the JSON lines and in the log.
TEST_P(Interrupted, EndsWithExactlyOneVerdict)
{
    const InterruptionCase& c = GetParam();
    auto sim = startSim(c.simOptions);
    Scene scene;
    ASSERT_TRUE(scene.folder.isValid());
    RunOptions options;
    options.timeoutMs = 60000;
    const Arguments arguments = c.prepare(*sim, scene, options) << "--json"
                                                                << "--log" << scene.logPath();
    const ProcessResult run = runFlash(arguments, options);

    EXPECT_FALSE(run.crashed) << "ended by the signal itself, or hung";
    EXPECT_EQ(run.exitCode, 9) << run.err;
    // The waits before the board is touched last for ever (the question, the
    // pipe) or the 20 s of a connection: a run the signal did not end crosses
    // half of that, a busy machine does not. A write the signal did not end
    // would finish, which the board's report shows below.
    if (!c.boardTouched) {
        EXPECT_LT(run.seconds, 10) << "the signal did not end the wait";
    }

    const std::vector<Json> events = jsonEvents(run.out);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(jsonText(events.front(), "event"), "start");
    const std::vector<Json> verdicts = eventsNamed(events, "verdict");
    ASSERT_EQ(verdicts.size(), 1u) << run.out;
    const Json& verdict = events.back();
    EXPECT_EQ(jsonText(verdict, "event"), "verdict");
    EXPECT_EQ(jsonText(verdict, "result"), "interrupted");
    EXPECT_EQ(jsonNumber(verdict, "exit_code"), 9);
    EXPECT_FALSE(jsonText(verdict, "target").empty());
    EXPECT_TRUE(contains(jsonText(verdict, "message"), c.message)) << run.out;

    const std::string log = readText(scene.logPath());
    EXPECT_EQ(linesWith(log, "verdict: ").size(), 1u) << log;
    EXPECT_EQ(linesWith(log, "verdict: interrupted (exit 9): ").size(), 1u) << log;
    EXPECT_EQ(linesWith(run.err, "ktr06-flash: ").size(), 1u) << run.err;

    const SimReport report = sim->stop();
    if (c.boardTouched) {
        EXPECT_TRUE(contains(log, "write ended: interrupted")) << log;
        EXPECT_FALSE(report.m1.eofReceived);
    } else {
        EXPECT_EQ(report.erases, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Waits, Interrupted, ::testing::ValuesIn(interruptionCases),
                         [](const auto& param) { return std::string(param.param.name); });

struct HangUpCase {
    const char* name;
    std::vector<std::string> simOptions;
    std::function<Arguments(SimProcess&, Scene&, RunOptions&)> prepare;
    int exitCode;
    const char* result;
    const char* logVerdict; // a phrase of the log's one verdict line
    bool bankWhole;         // else untouched
};

const HangUpCase hangUpCases[] = {
    // Before the erase a hang-up ends the run as SIGTERM does.
    {"WhileTheQuestionIsOpen",
     {},
     [](SimProcess& sim, Scene& scene, RunOptions& options) {
         scene.terminal = std::make_unique<TestTerminal>();
         options.terminal = scene.terminal.get();
         options.prompt = "[y/N]";
         options.terminateAtPrompt = true;
         return linkArguments(Link::Network, sim) << "write"
                                                  << "--bank"
                                                  << "1";
     },
     9,
     "interrupted",
     "verdict: interrupted (exit 9): interrupted; nothing was erased",
     false},
    // Once the bank is being erased, the whole image is the safest end: the
    // write goes on and its verdict is recorded. A reply delay spreads a
    // write of 40 bursts over half a second, so the signal comes well inside it.
    {"DuringTheWrite",
     {"--latency-ms", "12"},
     [](SimProcess& sim, Scene& scene, RunOptions& options) {
         options.terminateWhen = "\"percent\":3,";
         const ImageFile image = writeHeadImage(scene.folder, 40);
         scene.imageRecords = image.records;
         return writeBank(Link::Network, sim, 1) << "--image" << image.path;
     },
     0,
     "success",
     "verdict: success (exit 0): M1 written completely",
     true},
};

class HangUp : public ::testing::TestWithParam<HangUpCase> {};

// SIGHUP, the SSH session of a fleet job dropping: before the erase the run
// ends with exit 9 and one verdict; during the write the write finishes and
// its verdict is in the log and the JSON lines, with the bank whole.
TEST_P(HangUp, EndsBeforeTheEraseAndLetsTheWriteFinish)
{
    const HangUpCase& c = GetParam();
    auto sim = startSim(c.simOptions);
    Scene scene;
    ASSERT_TRUE(scene.folder.isValid());
    RunOptions options;
    options.timeoutMs = 60000;
    options.environment = environmentWithTimings(QuickTimingsPercent);
    options.terminateSignal = SIGHUP;
    const Arguments arguments = c.prepare(*sim, scene, options) << "--json"
                                                                << "--log" << scene.logPath();
    const ProcessResult run = runFlash(arguments, options);

    EXPECT_FALSE(run.crashed) << "ended by the hang-up itself";
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const std::vector<Json> verdicts = eventsNamed(jsonEvents(run.out), "verdict");
    ASSERT_EQ(verdicts.size(), 1u) << run.out;
    EXPECT_EQ(jsonText(verdicts[0], "result"), c.result);
    const std::string log = readText(scene.logPath());
    EXPECT_EQ(linesWith(log, "verdict: ").size(), 1u) << log;
    EXPECT_TRUE(contains(log, c.logVerdict)) << log;

    const SimReport report = sim->stop();
    if (c.bankWhole) {
        EXPECT_TRUE(contains(log, "hang-up")) << "the log does not say the hang-up came: " << log;
        EXPECT_EQ(jsonText(verdicts[0], "bank_state"), "whole");
        EXPECT_EQ(report.m1.lines, scene.imageRecords);
    } else {
        EXPECT_EQ(report.erases, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Signal, HangUp, ::testing::ValuesIn(hangUpCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The connection is given --connect-timeout seconds, not the default 20.
TEST(ConnectTimeout, AConnectionThatNeverOpensEndsAtTheTimeGiven)
{
    UnansweringListener listener;
    const ProcessResult run = runFlash({"--host", addressOf(listener), "--connect-timeout", "1", "probe", "--json"});
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_TRUE(contains(run.err, "cannot connect to " + addressOf(listener) + ": ")) << run.err;
    // Nobody answered: worded as the window words it, not as a system error.
    EXPECT_TRUE(contains(run.err, ": no answer\n")) << run.err;
    // The default of 20 s would cross half of it; a busy machine does not.
    EXPECT_GE(run.seconds, 0.9);
    EXPECT_LT(run.seconds, 10);
    EXPECT_EQ(eventsNamed(jsonEvents(run.out), "verdict").size(), 1u);
}

struct LostOutputCase {
    const char* name;
    std::function<Arguments(SimProcess&, const std::string& logPath)> arguments;
    bool outputToFull;      // standard output is /dev/full
    const char* failure;    // what cannot be written
    const char* afterwards; // what the run says of the board
    bool bankWritten;
};

const LostOutputCase lostOutputCases[] = {
    {"StandardOutputOfAProbe",
     [](SimProcess& sim, const std::string&) { return linkArguments(Link::Network, sim) << "probe"; }, true,
     "cannot write standard output: No space left on device", "", false},
    {"StandardOutputOfAWrite",
     [](SimProcess& sim, const std::string& log) { return writeBank(Link::Network, sim, 1) << "--log" << log; }, true,
     "cannot write standard output: No space left on device", "M1 written completely", true},
    {"JsonLines", [](SimProcess& sim, const std::string&) { return writeBank(Link::Network, sim, 1) << "--json"; },
     true, "cannot write standard output: No space left on device", "nothing was sent to the board", false},
    {"Log",
     [](SimProcess& sim, const std::string&) {
         return writeBank(Link::Network, sim, 1) << "--json"
                                                 << "--log"
                                                 << "/dev/full";
     },
     false, "cannot write the log /dev/full: No space left on device", "nothing was sent to the board", false},
};

class LostOutput : public ::testing::TestWithParam<LostOutputCase> {};

// Output that cannot be written is a failure (exit 1), told in one line on
// standard error; found before the erase, it spares the board; found at the
// verdict, the bank written stays written and the log tells both.
TEST_P(LostOutput, IsAFailureToldOnce)
{
    const LostOutputCase& c = GetParam();
    auto sim = startSim();
    ScratchFolder folder;
    ASSERT_TRUE(folder.isValid());
    const std::string logPath = folder.filePath("board.log");
    RunOptions options;
    options.environment = environmentWithTimings(QuickTimingsPercent);
    if (c.outputToFull)
        options.outputFile = "/dev/full";
    const ProcessResult run = runFlash(c.arguments(*sim, logPath), options);
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::vector<std::string> told = linesWith(run.err, "cannot write");
    ASSERT_EQ(told.size(), 1u) << run.err;
    EXPECT_TRUE(contains(told[0], c.failure)) << told[0];
    EXPECT_TRUE(contains(run.err, c.afterwards)) << run.err;
    if (!c.outputToFull) {
        // Standard output still works: the JSON verdict tells the failure.
        const std::vector<Json> verdicts = eventsNamed(jsonEvents(run.out), "verdict");
        ASSERT_EQ(verdicts.size(), 1u) << run.out;
        EXPECT_EQ(jsonText(verdicts[0], "result"), "failure");
        EXPECT_TRUE(contains(jsonText(verdicts[0], "message"), c.failure)) << run.out;
    }
    const std::string log = readText(logPath);
    if (!log.empty()) {
        EXPECT_EQ(linesWith(log, "verdict: failure (exit 1): " + std::string(c.failure)).size(), 1u) << log;
    }
    const SimReport report = sim->stop();
    if (c.bankWritten) {
        EXPECT_EQ(report.m1.lines, imageRecords());
    } else {
        EXPECT_EQ(report.erases, 0);
    }
    if (contains(c.afterwards, "nothing was sent")) {
        EXPECT_EQ(report.bytesReceived, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, LostOutput, ::testing::ValuesIn(lostOutputCases),
                         [](const auto& param) { return std::string(param.param.name); });

struct ClosedStreamsCase {
    const char* name;
    const char* closing; // the shell's redirections that close descriptors before ktr06-flash starts
    bool json;
    int exitCode;
    bool bankWritten; // whole; otherwise untouched
    const char* logVerdict;
};

const ClosedStreamsCase closedStreamsCases[] = {
    {"Input", "<&-", false, 0, true, "verdict: success (exit 0): M1 written completely"},
    {"Output", ">&-", false, 1, true,
     "verdict: failure (exit 1): cannot write standard output: it was closed when ktr06-flash started; M1 "
     "written completely"},
    {"Error", "2>&-", false, 0, true, "verdict: success (exit 0): M1 written completely"},
    {"InputAndOutput", "<&- >&-", false, 1, true, "cannot write standard output: it was closed"},
    {"InputAndError", "<&- 2>&-", false, 0, true, "verdict: success (exit 0): M1 written completely"},
    {"OutputAndError", ">&- 2>&-", false, 1, true, "cannot write standard output: it was closed"},
    {"All", "<&- >&- 2>&-", false, 1, true, "cannot write standard output: it was closed"},
    // The JSON lines asked for cannot be written: lost output, before the board is touched.
    {"OutputAndErrorWithJson", ">&- 2>&-", true, 1, false,
     "verdict: failure (exit 1): cannot write standard output: it was closed when ktr06-flash started; nothing was "
     "sent to the board"},
};

class ClosedStreams : public ::testing::TestWithParam<ClosedStreamsCase> {};

// A job that starts ktr06-flash with standard streams closed: none of them
// is taken by the link, so no message of the program reaches the board; the
// bank ends whole, or untouched when the output asked for is lost.
TEST_P(ClosedStreams, NeverCarryTheLinkAndTheBankEndsWholeOrUntouched)
{
    const ClosedStreamsCase& c = GetParam();
    auto sim = startSim();
    ScratchFolder folder;
    ASSERT_TRUE(folder.isValid());
    const std::string logPath = folder.filePath("board.log");
    const ImageFile image = writeHeadImage(folder, 40);
    Arguments arguments = writeBank(Link::Network, *sim, 1) << "--image" << image.path << "--log" << logPath;
    if (c.json)
        arguments << "--json";
    RunOptions options;
    options.timeoutMs = 60000;
    options.environment = inLanguage("C");
    const ProcessResult run = runProgram(
        "/bin/sh", Arguments {"-c", std::string("exec \"$0\" \"$@\" ") + c.closing, KTR_FLASH_EXECUTABLE} << arguments,
        options);
    ASSERT_FALSE(run.crashed) << run.err;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const std::string log = readText(logPath);
    EXPECT_EQ(linesWith(log, "verdict: ").size(), 1u) << log;
    EXPECT_TRUE(contains(log, c.logVerdict)) << log;

    const SimReport report = sim->stop();
    EXPECT_EQ(report.noiseBytes, 0) << "the program's words went down the link";
    EXPECT_EQ(report.unknownCommands, 0);
    if (c.bankWritten) {
        EXPECT_EQ(report.m1.lines, image.records);
        EXPECT_EQ(report.m1.badRecords, 0);
    } else {
        EXPECT_EQ(report.erases, 0);
        EXPECT_EQ(report.bytesReceived, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedStreams, ::testing::ValuesIn(closedStreamsCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A file system of 16 KB, mounted for the test (root only): the log of a
// whole write fills it about halfway through.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& path) : m_path(path)
    {
        if (::mkdir(m_path.c_str(), 0700) != 0
            || ::mount("tmpfs", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k") != 0)
            m_error = std::strerror(errno);
    }
    ~SmallFileSystem()
    {
        if (m_error.empty())
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    // Why it could not be mounted; empty once mounted.
    const std::string& error() const { return m_error; }

private:
    std::string m_path;
    std::string m_error;
};

// The log's file system fills during the write: the run fails for the lost
// log, saying why in the system's words, while the verdict keeps what the
// bank holds: the whole image.
TEST(LogOnAFullFileSystem, FailsForTheLogAndTellsTheBankWhole)
{
    ScratchFolder folder;
    ASSERT_TRUE(folder.isValid());
    const SmallFileSystem small(folder.filePath("small"));
    if (!small.error().empty())
        GTEST_SKIP() << "no small file system can be mounted here: " << small.error();
    const std::string logPath = folder.filePath("small/board.log");
    auto sim = startSim();
    RunOptions options;
    options.environment = inLanguage("C");
    const ProcessResult run = runFlash(writeBank(Link::Network, *sim, 1) << "--json"
                                                                         << "--log" << logPath,
                                       options);
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string failure = "cannot write the log " + logPath + ": No space left on device";
    const std::vector<std::string> told = linesWith(run.err, "cannot write");
    ASSERT_EQ(told.size(), 1u) << run.err;
    EXPECT_TRUE(contains(told[0], failure + "; M1 written completely")) << told[0];

    const std::vector<Json> verdicts = eventsNamed(jsonEvents(run.out), "verdict");
    ASSERT_EQ(verdicts.size(), 1u) << run.out;
    EXPECT_EQ(jsonText(verdicts[0], "result"), "failure");
    EXPECT_EQ(jsonText(verdicts[0], "bank_state"), "whole");
    EXPECT_TRUE(contains(jsonText(verdicts[0], "message"), failure)) << run.out;

    // The log stopped partway through the write; the bank did not.
    const std::string log = readText(logPath);
    EXPECT_TRUE(contains(log, "writing bank 1")) << log;
    EXPECT_FALSE(contains(log, "write ended")) << log;
    EXPECT_EQ(sim->stop().m1.lines, imageRecords());
}

struct SkipCase {
    const char* name;
    const char* boardVersions; // what the simulator reports, both banks
    int bank;
    const char* imageVersion; // empty: the carried image
    bool unchanged;
    const char* message;
};

const SkipCase skipCases[] = {
    {"CarriedVersionInBank1", "5634", 1, "", true, "bank 1 already holds firmware 5.6: nothing written"},
    {"OlderVersionInBank2", "5634", 2, "", false, "M2 written completely"},
    {"ImageFileVersionInBank2", "5657", 2, "5.7", true, "bank 2 already holds firmware 5.7: nothing written"},
    {"ImageFileNewerThanBank1", "5657", 1, "5.7", false, "M1 written completely"},
};

class SkipCurrent : public ::testing::TestWithParam<SkipCase> {};

// --skip-current probes first and writes only a bank that does not report the
// image's version: what makes a fleet run that comes again write nothing.
TEST_P(SkipCurrent, WritesOnlyABankThatDoesNotHoldTheImage)
{
    const SkipCase& c = GetParam();
    ScratchFolder folder;
    ASSERT_TRUE(folder.isValid());
    auto sim = startSim({"--versions", c.boardVersions});
    Arguments arguments = writeBank(Link::Network, *sim, c.bank) << "--skip-current"
                                                                 << "--json";
    std::vector<std::string> records = imageRecords();
    if (*c.imageVersion) {
        // Lines ending in a line feed alone.
        const ImageFile image = writeHeadImage(folder, 40, "\n");
        records = image.records;
        arguments << "--image" << image.path << "--image-version" << c.imageVersion;
    }
    RunOptions options;
    options.environment = environmentWithTimings(QuickTimingsPercent);
    const ProcessResult run = runFlash(arguments, options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<Json> verdicts = eventsNamed(jsonEvents(run.out), "verdict");
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(jsonText(verdicts[0], "result"), c.unchanged ? "unchanged" : "success");
    EXPECT_EQ(jsonNumber(verdicts[0], "exit_code"), 0);
    EXPECT_TRUE(contains(jsonText(verdicts[0], "message"), c.message)) << run.out;
    const SimReport report = sim->stop();
    EXPECT_EQ(report.probes, 1);
    const SimBank& bank = c.bank == 1 ? report.m1 : report.m2;
    if (c.unchanged) {
        EXPECT_EQ(report.erases, 0);
        EXPECT_EQ(eventsNamed(jsonEvents(run.out), "erase").size(), 0u);
    } else {
        EXPECT_EQ(bank.erases, 1);
        EXPECT_EQ(bank.lines, records);
    }
}

INSTANTIATE_TEST_SUITE_P(Banks, SkipCurrent, ::testing::ValuesIn(skipCases),
                         [](const auto& param) { return std::string(param.param.name); });

struct VerifyCase {
    const char* name;
    std::vector<std::string> simOptions;
    int exitCode;
    const char* result;
    const char* reportedAfter; // bank 2's version in the probe after the write
    const char* message;
};

const VerifyCase verifyCases[] = {
    {"BoardReportsTheImagesVersion",
     {"--version-after-write", "56"},
     0,
     "success",
     "5.6",
     "the board now reports firmware 5.6 in bank 2"},
    {"BoardReportsAnotherVersion",
     {"--version-after-write", "55"},
     10,
     "not_verified",
     "5.5",
     "bank 2 was written completely, but the board now reports firmware 5.5 there, not the image's 5.6"},
    {"BoardReportsWhatItHadBefore", {}, 10, "not_verified", "3.4", "now reports firmware 3.4 there"},
};

class Verify : public ::testing::TestWithParam<VerifyCase> {};

// --verify probes again after a complete write: the bank must report the
// version of the image written into it, or the run ends with its own code.
TEST_P(Verify, ComparesTheVersionTheBankReportsAfterTheWrite)
{
    const VerifyCase& c = GetParam();
    ScratchFolder folder;
    ASSERT_TRUE(folder.isValid());
    // An image of a few bursts, said to be the carried image's version.
    const ImageFile image = writeHeadImage(folder, 40);
    auto sim = startSim(c.simOptions);
    RunOptions options;
    options.environment = environmentWithTimings(QuickTimingsPercent);
    const ProcessResult run = runFlash(writeBank(Link::Network, *sim, 2) << "--verify"
                                                                         << "--json"
                                                                         << "--image" << image.path << "--image-version"
                                                                         << "5.6",
                                       options);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const std::vector<Json> events = jsonEvents(run.out);
    const std::vector<Json> versions = eventsNamed(events, "versions");
    ASSERT_EQ(versions.size(), 2u) << run.out;
    EXPECT_EQ(jsonMember(versions[0], "after_write"), false);
    EXPECT_EQ(jsonMember(versions[1], "after_write"), true);
    EXPECT_EQ(jsonText(versions[1], "bank2"), c.reportedAfter);
    const Json& verdict = events.back();
    EXPECT_EQ(jsonText(verdict, "event"), "verdict");
    EXPECT_EQ(jsonText(verdict, "result"), c.result);
    EXPECT_EQ(jsonNumber(verdict, "exit_code"), c.exitCode);
    EXPECT_TRUE(contains(jsonText(verdict, "message"), c.message)) << run.out;
    const SimReport report = sim->stop();
    EXPECT_EQ(report.probes, 2);
    EXPECT_EQ(report.m2.lines, image.records);
}

INSTANTIATE_TEST_SUITE_P(Boards, Verify, ::testing::ValuesIn(verifyCases),
                         [](const auto& param) { return std::string(param.param.name); });

// --quiet: the verdict alone; a failure is still told.
TEST(Verbosity, QuietShowsTheVerdictOnly)
{
    ScratchFolder folder;
    ASSERT_TRUE(folder.isValid());
    auto sim = startSim();
    RunOptions quick;
    quick.environment = environmentWithTimings(QuickTimingsPercent);
    const ProcessResult written
        = runFlash(writeBank(Link::Network, *sim, 1) << "-q"
                                                     << "--image" << writeHeadImage(folder, 40).path,
                   quick);
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(written.err, "");
    EXPECT_EQ(linesOf(written.out).size(), 1u) << written.out;
    EXPECT_TRUE(contains(written.out, "M1 written completely")) << written.out;
    sim->stop();

    auto mute = startSim({"--mute"});
    RunOptions silent;
    silent.environment = environmentWithTimings(SilentBoardTimingsPercent);
    const ProcessResult failed = runFlash(writeBank(Link::Network, *mute, 1) << "--quiet", silent);
    EXPECT_EQ(failed.exitCode, 4);
    EXPECT_EQ(failed.out, "");
    ASSERT_EQ(linesOf(failed.err).size(), 1u) << failed.err;
    EXPECT_TRUE(contains(failed.err, "no reply from the board")) << failed.err;
}

// --verbose: the session log's lines on standard error besides the usual
// ones, each naming the board off a terminal.
TEST(Verbosity, VerboseAddsTheSessionLogsLines)
{
    auto sim = startSim();
    const ProcessResult run = runFlash(linkArguments(Link::Network, *sim) << "probe"
                                                                          << "-v");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "bank 1: firmware 5.6\nbank 2: firmware 3.4\n");
    const std::string board = targetOf(Link::Network, *sim) + ": ";
    for (const std::string phrase : {"sent (%P75)", "reply (%FB56347F)", "verdict: success (exit 0)"}) {
        const std::vector<std::string> lines = linesWith(run.err, phrase);
        ASSERT_EQ(lines.size(), 1u) << phrase << "\n" << run.err;
        EXPECT_EQ(lines[0].rfind(board, 0), 0u) << lines[0];
    }
}

// On a terminal 40 columns wide every redrawn progress line fits in 39.
TEST(NarrowTerminal, TheRedrawnProgressLineFitsItsWidth)
{
    auto sim = startSim();
    TestTerminal terminal;
    terminal.setColumns(40);
    std::string shown;
    RunOptions options;
    options.environment = environmentWithTimings(QuickTimingsPercent);
    options.terminal = &terminal;
    options.prompt = "[y/N]";
    options.answer = "y\n";
    options.terminalOutput = &shown;
    // The carried image: its record count is the widest the line gets.
    const ProcessResult run = runFlash(linkArguments(Link::Network, *sim) << "write"
                                                                          << "--bank"
                                                                          << "1",
                                       options);
    EXPECT_EQ(run.exitCode, 0) << shown;
    int redrawn = 0;
    std::size_t at = 0;
    while ((at = shown.find('\r', at)) != std::string::npos) {
        ++at;
        const std::size_t end = shown.find_first_of("\r\n", at);
        const std::string line = shown.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.empty())
            continue; // the terminal's own carriage return before a line feed
        ++redrawn;
        EXPECT_LE(line.size(), 39u) << line;
    }
    EXPECT_GE(redrawn, 2) << shown;
    EXPECT_TRUE(contains(shown, "\r100%  10419/10419")) << shown;
}

} // namespace
