// ktr06-flash end to end: the real executable against the real board
// simulator, over a pseudo-terminal and over TCP on 127.0.0.1.
#include "cli/console_report.h"
#include "cli/json_report.h"
#include "cli/port_listing.h"
#include "data/project_version.h"
#include "loader/firmware_image.h"
#include "serial/serial_port.h"
#include "tests/cli/flash_process.h"
#include "tests/cli/flash_sim.h"
#include "tests/cli/json_reading.h"
#include "tests/cli/scratch_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <set>

namespace {

// A fixture parameterised by link: each TEST_P below runs once for each link listed in its
// INSTANTIATE_TEST_SUITE_P.
class FlashOverLink : public ::testing::TestWithParam<Link> {};

TEST_P(FlashOverLink, ProbePrintsBothBanksVersions)
{
    auto sim = startSim({"--versions", "7281"});
    const ProcessResult run = runFlash(linkArguments(GetParam(), *sim) << "probe");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "bank 1: firmware 7.2\nbank 2: firmware 8.1\n");
    // stop ends the simulator and returns its counters; a probe must read the versions without
    // erasing anything.
    const SimReport report = sim->stop();
    EXPECT_EQ(report.probes, 1);
    EXPECT_EQ(report.erases, 0);
}

// Bank 1 gets the carried image whole, the one write of it over each link in
// these tests; bank 2 an image of a few bursts, which shows as well that the
// bank asked for is the one written.
TEST_P(FlashOverLink, AFullWriteOfEitherBankLeavesTheImageThere)
{
    ScratchFolder folder;
    ASSERT_TRUE(folder.isValid());
    const ImageFile head = writeHeadImage(folder, 40);
    // Each pass pairs a pointer to a SimReport bank member with that bank's number on the command
    // line, and report.*bank picks the member after the run. Bank 1 gets no --image, so the
    // carried image is written whole; bank 2 gets the 40-burst head image.
    for (const auto& [bank, number] : {std::pair {&SimReport::m1, "1"}, std::pair {&SimReport::m2, "2"}}) {
        SCOPED_TRACE(number);
        const bool whole = bank == &SimReport::m1;
        // A fresh simulator for each bank, so the earlier pass leaves nothing in the other bank's
        // report.
        auto sim = startSim();
        Arguments arguments = linkArguments(GetParam(), *sim) << "write"
                                                              << "--bank" << number << "--yes";
        if (!whole)
            arguments << "--image" << head.path;
        RunOptions options;
        options.environment = environmentWithTimings(QuickTimingsPercent);
        const ProcessResult run = runFlash(arguments, options);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // For example "M1 written completely" for bank 1.
        EXPECT_TRUE(contains(run.out, std::string("M") + number + " written completely")) << run.out;
        const SimReport report = sim->stop();
        const SimBank& written = report.*bank;
        const SimBank& other = whole ? report.m2 : report.m1;
        EXPECT_EQ(written.lines, whole ? imageRecords() : head.records);
        EXPECT_TRUE(written.eofReceived);
        EXPECT_EQ(written.badRecords, 0);
        // The other bank, neither erased nor written, shows that only the bank asked for was
        // touched.
        EXPECT_EQ(other.erases, 0);
        EXPECT_TRUE(other.lines.empty());
    }
}

// An image of 40 bursts has more records than there are percents.
TEST_P(FlashOverLink, JsonLinesParseAndEndWithTheVerdict)
{
    ScratchFolder folder;
    ASSERT_TRUE(folder.isValid());
    const ImageFile image = writeHeadImage(folder, 40);
    auto sim = startSim();
    RunOptions options;
    options.environment = environmentWithTimings(QuickTimingsPercent);
    const ProcessResult run = runFlash(linkArguments(GetParam(), *sim) << "write"
                                                                       << "--bank"
                                                                       << "2"
                                                                       << "--yes"
                                                                       << "--json"
                                                                       << "--image" << image.path << "--image-version"
                                                                       << "5.6",
                                       options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<Json> events;
    // Every line of standard output must be a JSON object. parse with exceptions off returns a
    // discarded value on bad text, which the assertion catches, naming the line.
    for (const std::string& line : linesOf(run.out)) {
        const Json event = Json::parse(line, nullptr, false);
        ASSERT_FALSE(event.is_discarded()) << line;
        ASSERT_TRUE(event.is_object()) << line;
        events.push_back(event);
    }
    ASSERT_FALSE(events.empty());

    std::vector<std::string> kinds;
    std::vector<int> percents;
    // The pseudo-terminal's path, or 127.0.0.1:port.
    const std::string target = linkArguments(GetParam(), *sim)[1];
    for (const Json& event : events) {
        const std::string kind = jsonText(event, "event");
        // Progress events are kept apart, so kinds lists only the milestones, in their order.
        if (kind == "progress") {
            percents.push_back(jsonNumber(event, "percent"));
        } else if (kind == "resync" && jsonText(event, "cause") == "reply_too_early") {
            // A busy computer timed the board's first answers slow and a
            // prompt one looked too early: the write went back once, by
            // design, and counts its percents again from there.
            percents.clear();
        } else {
            kinds.push_back(kind);
        }
        // Every event, progress included, must name the same target.
        EXPECT_EQ(jsonText(event, "target"), target) << kind;
    }
    // The sequence is compared whole, so a missing, repeated or reordered milestone fails.
    EXPECT_EQ(kinds, (std::vector<std::string> {"start", "link", "versions", "erase", "erased", "write", "verdict"}));
    // Every percent once, in order, up to the whole image (from where a trip
    // back left it).
    ASSERT_FALSE(percents.empty());
    std::vector<int> everyPercent;
    // Example: percents starting at 0 must be exactly 0, 1, …, 100, which is 101 values. After a
    // resync cleared them, the list must run from its new first value to 100 with no gap or
    // repeat.
    for (int p = percents.front(); p <= 100; ++p)
        everyPercent.push_back(p);
    EXPECT_EQ(percents, everyPercent);

    // Index 2 is the versions event because only start and link come before it in the sequence
    // checked above, and progress starts only after write.
    const Json versions = events[2];
    EXPECT_EQ(jsonText(versions, "bank1"), "5.6");
    EXPECT_EQ(jsonText(versions, "bank2"), "3.4");
    const Json verdict = events.back();
    EXPECT_EQ(jsonText(verdict, "event"), "verdict");
    EXPECT_EQ(jsonText(verdict, "result"), "success");
    EXPECT_EQ(jsonNumber(verdict, "exit_code"), 0);
    EXPECT_GT(jsonNumber(verdict, "duration_ms"), 0);
    const auto write = std::find_if(events.begin(), events.end(),
                                    [](const Json& event) { return jsonText(event, "event") == "write"; });
    ASSERT_NE(write, events.end());
    // Every record but the end record.
    EXPECT_EQ(jsonNumber(*write, "records"), int(image.records.size()) - 1);
    EXPECT_EQ(jsonText(events[0], "image_version"), "5.6");
    EXPECT_EQ(sim->stop().m2.lines, image.records);
}

// Without a terminal to ask on and without --yes the board is not touched.
TEST_P(FlashOverLink, NoTerminalAndNoYesErasesNothing)
{
    // No RunOptions: standard input is /dev/null and not a terminal, so the program has nowhere to
    // ask.
    auto sim = startSim();
    const ProcessResult run = runFlash(linkArguments(GetParam(), *sim) << "write"
                                                                       << "--bank"
                                                                       << "1");
    // 8 is also the exit code of a question answered no on a terminal, as AnswerNoErasesNothing
    // shows.
    EXPECT_EQ(run.exitCode, 8) << run.err;
    EXPECT_TRUE(contains(run.err, "--yes")) << run.err;
    const SimReport report = sim->stop();
    EXPECT_EQ(report.erases, 0);
    EXPECT_EQ(report.m1.erases, 0);
    // Zero bytes received shows that nothing reached the board at all, not merely that nothing was
    // erased.
    EXPECT_EQ(report.bytesReceived, 0);
}

// A file that does not fit is refused before anything is sent.
TEST_P(FlashOverLink, AMalformedImageIsRefusedBeforeAnythingIsSent)
{
    ScratchFolder directory;
    ASSERT_TRUE(directory.isValid());
    const std::string path = directory.filePath("bad.hex");
    ASSERT_TRUE(writeText(path, ":020000040000FA\n:10000000a5b6ba008306e700f9e9b300248c5100d5\n:00000001FF\n"));

    auto sim = startSim();
    const ProcessResult run = runFlash(linkArguments(GetParam(), *sim) << "write"
                                                                       << "--bank"
                                                                       << "1"
                                                                       << "--yes"
                                                                       << "--image" << path);
    EXPECT_EQ(run.exitCode, 6) << run.err;
    // The message is the path, the line number of the record at fault (2 here) and the reason.
    EXPECT_TRUE(contains(run.err, path + ":2: lower-case hexadecimal digit")) << run.err;
    const SimReport report = sim->stop();
    EXPECT_EQ(report.bytesReceived, 0);
    // No probe either: the file is refused before the link is used.
    EXPECT_EQ(report.probes, 0);
    EXPECT_EQ(report.erases, 0);
}

// A file in the board's layout is written as it stands.
TEST_P(FlashOverLink, AnImageFileThatFitsIsWritten)
{
    ScratchFolder directory;
    ASSERT_TRUE(directory.isValid());
    // The carried image's first 40 bursts and the end record.
    const ImageFile part = writeHeadImage(directory, 40);

    auto sim = startSim();
    RunOptions options;
    options.environment = environmentWithTimings(QuickTimingsPercent);
    const ProcessResult run = runFlash(linkArguments(GetParam(), *sim) << "write"
                                                                       << "--bank"
                                                                       << "1"
                                                                       << "--yes"
                                                                       << "--image" << part.path,
                                       options);
    // Bank 1 holds exactly the file's records, no more of the carried image.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(sim->stop().m1.lines, part.records);
}

// linkParamName names each instance after its link.
INSTANTIATE_TEST_SUITE_P(Links, FlashOverLink, ::testing::Values(Link::Serial, Link::Network), linkParamName);

// One way a run ends: which links it runs on, the simulator's options, how the arguments are built
// once the simulator runs, the expected exit code, and a phrase of standard error.
struct ExitCase {
    const char* name;
    std::vector<Link> links;
    std::vector<std::string> simOptions;
    // A function rather than fixed arguments, since most cases need the simulator's
    // pseudo-terminal path or port, known only after it starts.
    std::function<Arguments(Link, SimProcess&)> arguments;
    int exitCode;
    const char* message; // a phrase of standard error
    // ktr06-flash's timings, as a share of the board's real figures: shortened
    // where the run waits out a limit.
    int timingsPercent = 100;
};

// The full write of the carried image to bank 1, with --yes so nothing is asked.
Arguments writeBank1(Link link, SimProcess& sim)
{
    return linkArguments(link, sim) << "write"
                                    << "--bank"
                                    << "1"
                                    << "--yes";
}

const std::vector<ExitCase> exitCases = {
    {"MissingDevice",
     {Link::Serial},
     {},
     [](Link, SimProcess&) {
         return Arguments {"--port", "/dev/ttyNoSuchDevice", "probe"};
     },
     3,
     "cannot open /dev/ttyNoSuchDevice"},
    {"NothingListening",
     {Link::Network},
     {},
     [](Link, SimProcess& sim) {
         // The port is read first, then the simulator is stopped inside the lambda, so by the time
         // the run starts nothing listens on it.
         const int port = sim.tcpPort();
         sim.stop(); // the port is closed now
         return Arguments {"--host", "127.0.0.1:" + std::to_string(port), "probe"};
     },
     3,
     "cannot connect to 127.0.0.1:"},
    {"NoBoardAnswering",
     {Link::Serial, Link::Network},
     {"--mute"},
     [](Link link, SimProcess& sim) { return linkArguments(link, sim) << "probe"; },
     4,
     "no reply from the board",
     SilentBoardTimingsPercent},
    {"OldLoader", {Link::Serial, Link::Network}, {"--old-loader", "I"}, writeBank1, 5, "too old for this updater"},
    {"SilentAfterLineZero",
     {Link::Serial, Link::Network},
     {"--silent-after", "1"},
     writeBank1,
     7,
     "the write of M1 stopped at record 1 of ",
     SilentBoardTimingsPercent},
    {"LogNotWritable",
     {Link::Network},
     {},
     [](Link link, SimProcess& sim) {
         return linkArguments(link, sim) << "probe"
                                         << "--log"
                                         << "/nonexistent-directory/board.log";
     },
     1,
     "cannot write the log /nonexistent-directory/board.log"},
    // Opening a named pipe for writing waits for a reader: one nobody reads
    // ends the run at once instead of holding it for good.
    {"LogIntoANamedPipeNobodyReads",
     {Link::Network},
     {},
     [](Link link, SimProcess& sim) {
         // Static, so the folder lives past the lambda's return until the run has used the pipe's
         // path. EEXIST is accepted because a second call in this process finds the pipe already
         // made.
         static ScratchFolder folder;
         const std::string pipe = folder.filePath("board.log");
         if (::mkfifo(pipe.c_str(), 0600) != 0 && errno != EEXIST)
             throw std::runtime_error("no named pipe");
         return linkArguments(link, sim) << "probe"
                                         << "--log" << pipe;
     },
     1,
     "nobody reads this named pipe"},
    // A folder given as the image is named a folder, not "Is a directory".
    {"FolderAsImage",
     {Link::Network},
     {},
     [](Link link, SimProcess& sim) {
         // Static for the same reason: the folder's path must outlive the lambda until the run
         // ends.
         static ScratchFolder folder;
         return writeBank1(link, sim) << "--image" << folder.path();
     },
     6,
     "it is a folder, not a file"},
    {"UsageError",
     {Link::Serial},
     {},
     [](Link link, SimProcess& sim) {
         // Bank 3 is outside the accepted range, so the run ends as a usage error, exit code 2.
         return linkArguments(link, sim) << "write"
                                         << "--bank"
                                         << "3";
     },
     2,
     "--bank takes 1 or 2"},
};

// One case on one of its links; a list of these is the suite's parameter.
struct ExitRun {
    ExitCase exitCase;
    Link link;
};

// googletest finds this PrintTo by argument-dependent lookup, so a failure names the case and link
// instead of printing raw bytes.
void PrintTo(const ExitRun& run, std::ostream* os)
{
    *os << run.exitCase.name << " over " << linkName(run.link);
}

// One run per case per link: the nine cases above give twelve runs.
std::vector<ExitRun> exitRuns()
{
    std::vector<ExitRun> runs;
    for (const ExitCase& c : exitCases)
        for (Link link : c.links)
            runs.push_back({c, link});
    return runs;
}

class ExitCodes : public ::testing::TestWithParam<ExitRun> {};

TEST_P(ExitCodes, TellHowTheRunEnded)
{
    const ExitCase& c = GetParam().exitCase;
    auto sim = startSim(c.simOptions);
    RunOptions options;
    // Full timings unless the case shortens them for a limit it waits out.
    options.environment = environmentWithTimings(c.timingsPercent);
    const ProcessResult run = runFlash(c.arguments(GetParam().link, *sim), options);
    // A run killed at the timeout or by a signal counts as crashed, so this also catches a case
    // that hangs.
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_TRUE(contains(run.err, c.message)) << run.err;
}

// Each name joins the case's name and its link's, keeping the twelve names unique, as googletest
// requires.
INSTANTIATE_TEST_SUITE_P(Cases, ExitCodes, ::testing::ValuesIn(exitRuns()), [](const auto& param) {
    return std::string(param.param.exitCase.name) + linkName(param.param.link);
});

// Another program holds the port: the system's reason is told and nothing is sent.
TEST(FlashExitCodes, APortInUseIsALinkFailure)
{
    auto sim = startSim();
    // Another SerialPort opens the port before the run and closes it only afterwards, so the port
    // is held for the whole run.
    SerialPort holder;
    holder.setPortName(sim->ptyPath());
    holder.open();
    const ProcessResult run = runFlash({"--port", sim->ptyPath(), "probe"});
    holder.close();
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_TRUE(contains(run.err, "cannot open " + sim->ptyPath())) << run.err;
    // No probe: nothing reached the simulator.
    EXPECT_EQ(sim->stop().probes, 0);
}

TEST(FlashExitCodes, AUsageErrorStillGivesAJsonVerdict)
{
    // No link is given, so the run must end as a usage error with exit code 2, yet in JSON mode
    // standard output still holds the verdict as a JSON object.
    const ProcessResult run = runFlash({"--json", "probe"});
    EXPECT_EQ(run.exitCode, 2);
    const Json verdict = jsonObject(run.out);
    EXPECT_EQ(jsonText(verdict, "event"), "verdict");
    EXPECT_EQ(jsonText(verdict, "result"), "usage");
    EXPECT_EQ(jsonNumber(verdict, "exit_code"), 2);
}

// The session log holds the link, every command and reply, each burst sent
// again with its cause, and the verdict, every line timestamped.
TEST(FlashSessionLog, TellsTheSessionForSupport)
{
    ScratchFolder directory;
    ASSERT_TRUE(directory.isValid());
    const std::string logPath = directory.filePath("board.log");
    const ImageFile image = writeHeadImage(directory, 40);
    // The simulator asks for bursts again and answers wrongly at intervals, so the log holds both
    // causes of a resend.
    auto sim = startSim({"--resend-every", "10", "--wrong-ack-every", "15"});
    RunOptions options;
    options.environment = environmentWithTimings(QuickTimingsPercent);
    const ProcessResult run = runFlash(linkArguments(Link::Network, *sim) << "write"
                                                                          << "--bank"
                                                                          << "1"
                                                                          << "--yes"
                                                                          << "--log" << logPath << "--json"
                                                                          << "--image" << image.path,
                                       options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(sim->stop().m1.lines, image.records);

    const std::string log = readText(logPath);
    ASSERT_FALSE(log.empty());
    // Each line must begin with a date, 'T', a time with milliseconds, an optional non-space
    // suffix such as a time zone, two spaces, and then text.
    const std::regex stamped(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\S*  \S)");
    for (const std::string& line : linesOf(log))
        EXPECT_TRUE(std::regex_search(line, stamped)) << line;
    // Each phrase may appear anywhere in the log. On failure the first 2000 characters are printed
    // with it, to keep the message short.
    for (const std::string phrase :
         {"ktr06-flash, " KTR_VERSION ", carried Firmware V5.6", "command: write bank 1 of the board on 127.0.0.1:",
          "link opened: 127.0.0.1:", "sent (%P75)", "reply (%FB5634", "sent (%F19C)", "reply (%E1)", "bank 1 erased",
          "reply (N) to record 16", "sent again: asked_again", "sent again: error_reply", "write ended: complete",
          "verdict: success (exit 0)", "duration: "})
        EXPECT_TRUE(contains(log, phrase)) << phrase << "\n" << log.substr(0, 2000);

    // The JSON lines tell the same repeats.
    int retries = 0;
    // contains returns a bool, which adds 1 for each line holding a retry event.
    for (const std::string& line : linesOf(run.out))
        retries += contains(line, "\"event\":\"retry\"");
    EXPECT_GT(retries, 0);
}

// A reader of the JSON lines that goes away mid-write does not stop the
// write: the bank is still written completely. The lines it did not get are
// output lost, so the run ends with 1 and says so on standard error.
TEST(FlashJson, AReaderThatGoesAwayDoesNotStopTheWrite)
{
    auto sim = startSim();
    RunOptions options;
    options.environment = environmentWithTimings(QuickTimingsPercent);
    // The whole image: the write outlasts the reader by far.
    options.stopReadingWhen = "\"event\":\"write\"";
    const ProcessResult run = runFlash(writeBank1(Link::Network, *sim) << "--json", options);
    // The spawn restores SIGPIPE's default action, so a run that did not crash shows the program
    // was not ended by that signal.
    EXPECT_FALSE(run.crashed) << "ended by a signal";
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "cannot write standard output: Broken pipe")) << run.err;
    const SimReport report = sim->stop();
    // The whole carried image still reaches bank 1 after the reader is gone.
    EXPECT_EQ(report.m1.lines, imageRecords());
    EXPECT_TRUE(report.m1.eofReceived);
}

// On a terminal: the question before the erase, then one progress line
// redrawn in place and the verdict.
TEST(FlashOnATerminal, AsksThenRedrawsOneProgressLine)
{
    auto sim = startSim();
    TestTerminal terminal;
    std::string shown;
    RunOptions options;
    options.environment = environmentWithTimings(QuickTimingsPercent);
    // The terminal takes standard input and error while standard output stays a pipe; "y\n" is
    // typed once "[y/N]" appears.
    options.terminal = &terminal;
    options.prompt = "[y/N]";
    options.answer = "y\n";
    options.terminalOutput = &shown;
    const ProcessResult run = runFlash(linkArguments(Link::Network, *sim) << "write"
                                                                          << "--bank"
                                                                          << "1",
                                       options);
    EXPECT_EQ(run.exitCode, 0) << shown;
    EXPECT_TRUE(contains(shown, "erase bank 1 of the board on 127.0.0.1:" + std::to_string(sim->tcpPort())
                                    + " and write carried firmware V5.6? [y/N]"))
        << shown;
    // The final redraw starts with '\r' and reaches 100%. At least two carriage returns show the
    // line was redrawn in place rather than printed once.
    EXPECT_TRUE(contains(shown, "\r100%  10419/10419 records")) << shown;
    EXPECT_GE(std::count(shown.begin(), shown.end(), '\r'), 2) << shown;
    EXPECT_EQ(sim->stop().m1.lines, imageRecords());
}

TEST(FlashOnATerminal, AnswerNoErasesNothing)
{
    // Full timings: the answer is no, so no write follows to slow the run.
    auto sim = startSim();
    TestTerminal terminal;
    RunOptions options;
    options.terminal = &terminal;
    options.prompt = "[y/N]";
    options.answer = "n\n";
    const ProcessResult run = runFlash(linkArguments(Link::Serial, *sim) << "write"
                                                                         << "--bank"
                                                                         << "2",
                                       options);
    EXPECT_EQ(run.exitCode, 8) << run.err;
    const SimReport report = sim->stop();
    // One probe and no erase: the board is read before the question is asked, and "n" stops the
    // run there.
    EXPECT_EQ(report.probes, 1);
    EXPECT_EQ(report.erases, 0);
}

// The erase question in the technician's language: the choices it shows and
// the words it takes for yes; "y" and "yes" are understood in any language.
struct AnswerCase {
    const char* name;
    const char* language;
    const char* answer;
    const char* choices;
    // Whether the answer must lead to an erase and a write; otherwise the run ends with exit code
    // 8.
    bool erased;
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class EraseQuestion : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(EraseQuestion, TakesYesInTheTechniciansLanguage)
{
    const AnswerCase& c = GetParam();
    auto sim = startSim();
    ScratchFolder folder;
    // A 3-burst image keeps each accepted case's write short.
    const ImageFile image = writeHeadImage(folder, 3);
    TestTerminal terminal;
    std::string shown;
    RunOptions options;
    options.environment = inLanguage(c.language);
    options.terminal = &terminal;
    // The choices serve as the prompt, so the answer is typed once they show.
    options.prompt = c.choices;
    options.answer = std::string(c.answer) + "\n";
    options.terminalOutput = &shown;
    const ProcessResult run = runFlash(linkArguments(Link::Network, *sim) << "write"
                                                                          << "--bank"
                                                                          << "1"
                                                                          << "--image" << image.path,
                                       options);
    // "? " before the choices checks that the question ends with them, e.g. "…? [s/N]" under
    // pt_BR.
    EXPECT_TRUE(contains(shown, std::string("? ") + c.choices)) << shown;
    EXPECT_EQ(run.exitCode, c.erased ? 0 : 8) << shown;
    const SimReport report = sim->stop();
    EXPECT_EQ(report.erases, c.erased ? 1 : 0);
    if (c.erased) {
        EXPECT_EQ(report.m1.lines, image.records);
    }
}

// "yes" and "y" are taken in either language, "s" and "Sim" (any case) under pt_BR, "n" is
// refused, and "s" under C is refused.
const AnswerCase AnswerCases[] = {
    {"EnglishYes", "C", "yes", "[y/N]", true},
    {"PortugueseS", "pt_BR.UTF-8", "s", "[s/N]", true},
    {"PortugueseSimInCapitals", "pt_BR.UTF-8", "Sim", "[s/N]", true},
    {"EnglishYInPortuguese", "pt_BR.UTF-8", "y", "[s/N]", true},
    {"PortugueseNao", "pt_BR.UTF-8", "n", "[s/N]", false},
    {"PortugueseWordInEnglish", "C", "s", "[y/N]", false},
};

INSTANTIATE_TEST_SUITE_P(Answers, EraseQuestion, ::testing::ValuesIn(AnswerCases),
                         [](const auto& run) { return std::string(run.param.name); });

// Standard error that is not a terminal gets one plain line per 10 %.
TEST(FlashProgress, PlainLinesEveryTenPercentWithoutATerminal)
{
    ScratchFolder folder;
    ASSERT_TRUE(folder.isValid());
    const ImageFile image = writeHeadImage(folder, 40);
    auto sim = startSim();
    RunOptions options;
    options.environment = environmentWithTimings(QuickTimingsPercent);
    const ProcessResult run = runFlash(writeBank1(Link::Network, *sim) << "--image" << image.path, options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // No carriage return: without a terminal, nothing is redrawn.
    EXPECT_EQ(run.err.find('\r'), std::string::npos);
    // Off a terminal every line names its board: many boards' lines may be collected together.
    const std::string board = targetOf(Link::Network, *sim) + ": ";
    for (const std::string& line : linesOf(run.err))
        EXPECT_EQ(line.rfind(board, 0), 0u) << line;
    std::vector<int> percents;
    for (const std::string& line : linesOf(run.err))
        if (contains(line, "% ") && contains(line, " records"))
            percents.push_back(std::stoi(line.substr(board.size())));
    // Exactly ten lines, one per 10 %, from 10 to 100, with none at 0.
    EXPECT_EQ(percents, (std::vector<int> {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
}

// --help and --version need no display, on both programs.
struct NoDisplayCase {
    const char* name;
    bool updater;
    Arguments arguments;
    int exitCode;
    const char* out;
    const char* err;
};

class WithoutDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(WithoutDisplay, AnswersWithoutAborting)
{
    const NoDisplayCase& c = GetParam();
    RunOptions options;
    options.environment = environmentWithoutDisplay();
    // Shorter than the default, since these runs answer at once.
    options.timeoutMs = 30000;
#ifdef KTR_UPDATER_EXECUTABLE
    const ProcessResult run = c.updater ? runUpdater(c.arguments, options) : runFlash(c.arguments, options);
#else
    // Without the updater, runUpdater is not declared, so its cases are skipped.
    if (c.updater)
        GTEST_SKIP() << "built without the window (KTR_GUI=OFF)";
    const ProcessResult run = runFlash(c.arguments, options);
#endif
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_TRUE(contains(run.out, c.out)) << run.out;
    // An empty expected text always matches, because finding "" returns 0, so "" leaves that
    // stream unchecked.
    EXPECT_TRUE(contains(run.err, c.err)) << run.err;
}

// With no arguments the updater opens its window, which must fail with exit code 1 when there is
// no display.
const NoDisplayCase noDisplayCases[] = {
    {"UpdaterVersion", true, {"--version"}, 0, "ktr06-updater " KTR_VERSION " (Firmware V5.6 M7.0)\n", ""},
    {"UpdaterHelp", true, {"--help"}, 0, "ktr06-flash", ""},
    {"UpdaterWindow", true, {}, 1, "", "there is no display to open the window on"},
    {"FlashHelp", false, {"--help"}, 0, "Exit codes:", ""},
    {"FlashVersion", false, {"--version"}, 0, "ktr06-flash " KTR_VERSION " (Firmware V5.6 M7.0)\n", ""},
};

INSTANTIATE_TEST_SUITE_P(Programs, WithoutDisplay, ::testing::ValuesIn(noDisplayCases),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace

namespace {

// Rewinds first, since writing left the position at the end, then reads until fread returns 0.
std::string readBack(std::FILE* file)
{
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    return text;
}

// A port reached through a by-id link is listed under its stable name, on the
// terminal and as JSON.
TEST(FlashPorts, APortIsListedWithItsStableName)
{
    // The pseudo-terminal's slave stands in for a serial device, and a symlink to it in a scratch
    // folder plays the by-id folder passed to availableSerialPorts.
    TestTerminal port;
    ScratchFolder byId;
    ASSERT_TRUE(byId.isValid());
    const std::string link = byId.filePath("usb-Test_Adapter_0001-if00-port0");
    ASSERT_EQ(::symlink(port.slavePath().c_str(), link.c_str()), 0);

    const std::vector<SerialPortDescription> ports = availableSerialPorts(byId.path());
    const auto found = std::find_if(ports.begin(), ports.end(),
                                    [&](const SerialPortDescription& p) { return p.path == port.slavePath(); });
    ASSERT_NE(found, ports.end());
    // The line must start with the device path, two spaces and the link.
    EXPECT_EQ(serialPortLine(*found).rfind(port.slavePath() + "  " + link, 0), 0u) << serialPortLine(*found);

    FlashRequest request;
    request.command = FlashCommand::Ports;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::FILE* json = std::tmpfile();
    ASSERT_TRUE(out && err && json);
    {
        OutputStream outStream(out, "out");
        OutputStream jsonStream(json, "json");
        ConsoleReport console({}, outStream, err);
        JsonReport jsonReport(jsonStream);
        FlashEventsFanOut events;
        events.add(console);
        events.add(jsonReport);
        EXPECT_EQ(listSerialPorts(request, events, {*found}), ExitCode::Success);
    }
    EXPECT_EQ(readBack(out), serialPortLine(*found) + "\n");
    EXPECT_EQ(readBack(err), "1 serial port\n");
    const std::vector<std::string> lines = linesOf(readBack(json));
    // Three JSON lines: start, the one port, then the verdict.
    ASSERT_EQ(lines.size(), 3u);
    const Json listed = jsonObject(lines[1]);
    EXPECT_EQ(jsonText(listed, "event"), "port");
    EXPECT_EQ(jsonText(listed, "path"), port.slavePath());
    EXPECT_EQ(jsonText(listed, "stable_name"), link);
    EXPECT_EQ(jsonText(jsonObject(lines[2]), "event"), "verdict");
    std::fclose(out);
    std::fclose(err);
    std::fclose(json);
}

// The executable lists what this machine has: device paths only on standard
// output, or JSON lines ending with the verdict.
TEST(FlashPorts, TheCommandListsDevicePathsOrJsonLines)
{
    // The listing shows this machine's own ports, so their number is not fixed; only the form of
    // each line is checked.
    const ProcessResult plain = runFlash({"ports"});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    for (const std::string& line : linesOf(plain.out))
        EXPECT_EQ(line.rfind("/dev/", 0), 0u) << line;
    EXPECT_TRUE(contains(plain.err, "serial port")) << plain.err;

    const ProcessResult json = runFlash({"ports", "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    const std::vector<std::string> lines = linesOf(json.out);
    ASSERT_FALSE(lines.empty());
    // Two more JSON lines than plain ones: start and verdict around one line per port.
    EXPECT_EQ(lines.size(), linesOf(plain.out).size() + 2) << "start, a line per port, verdict";
    for (const std::string& line : lines) {
        EXPECT_TRUE(isJson(line)) << line;
    }
    EXPECT_TRUE(contains(lines.back(), "\"event\":\"verdict\"")) << lines.back();
}

} // namespace
