// ktr06-flash.exe under Wine against the simulator, beside the Linux build in
// the same cases: whole writes over the mapped COM port and over TCP, the
// failures a link can produce with the same exit code and JSON verdict,
// Ctrl+C mid-write, --skip-current, and the Portuguese texts.
//
// What Wine cannot show is not tested here (see wine_links_test.cpp): DTR and
// RTS, a real line's pacing, Windows' exclusive open, and stop requests
// other than Ctrl+C.
#include "loader/firmware_image.h"
#include "tests/net/loopback_peer.h"
#include "tests/simsupport/short_images.h"
#include "tests/simsupport/sim_process.h"
#include "tests/windows/wine_session.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

namespace {

const std::string FlashExe = wine::programPath("ktr06-flash.exe");

enum class System { Linux, Windows };
enum class Link { Serial, Tcp };

// The JSON verdict: the fields both systems must agree on.
struct Verdict {
    int count = 0; // verdict lines seen
    std::string result;
    std::string bankState;
    int line = -1;
    int exitCode = -1;
    long long durationMs = -1; // the run's own account of its time: not compared

    bool operator==(const Verdict& other) const
    {
        return count == other.count && result == other.result && bankState == other.bankState && line == other.line
               && exitCode == other.exitCode;
    }
};

std::ostream& operator<<(std::ostream& os, const Verdict& v)
{
    return os << "{verdicts " << v.count << ", result " << v.result << ", bank_state " << v.bankState << ", line "
              << v.line << ", exit_code " << v.exitCode << "}";
}

Verdict verdictOf(const std::string& out)
{
    Verdict verdict;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        const auto event = nlohmann::json::parse(out.substr(start, end - start), nullptr, false);
        if (event.is_object() && event.value("event", "") == "verdict") {
            ++verdict.count;
            verdict.result = event.value("result", "");
            // Every verdict has every key; one that says nothing is null.
            const auto bankState = event.find("bank_state");
            verdict.bankState = bankState != event.end() && bankState->is_string() ? bankState->get<std::string>() : "";
            const auto line = event.find("line");
            verdict.line = line != event.end() && line->is_number() ? line->get<int>() : -1;
            verdict.exitCode = event.value("exit_code", -1);
            verdict.durationMs = event.value("duration_ms", -1LL);
        }
        start = end + 1;
    }
    return verdict;
}

// Standard output is a text stream on Windows: its lines end in CR LF.
std::string withoutCarriageReturns(std::string text)
{
    std::erase(text, '\r');
    return text;
}

// One ktr06-flash run on either system; the COM port is mapped for the
// Windows run while it lasts.
WineRun runFlash(System system, const std::vector<std::string>& args, std::vector<std::string> environment = {},
                 const std::function<bool(pid_t, const std::string&)>& whileRunning = {})
{
    if (system == System::Linux) {
        std::vector<std::string> all {KTR_LINUX_FLASH};
        all.insert(all.end(), args.begin(), args.end());
        return wine::runNative(all, environment, 240000, whileRunning);
    }
    std::vector<std::string> all {FlashExe};
    all.insert(all.end(), args.begin(), args.end());
    return wine::run(all, environment, 240000, whileRunning);
}

// The options that aim a run at the simulator: on Windows its pseudo-terminal
// is reached through a mapped COM port.
std::vector<std::string> linkOptions(System system, Link link, SimProcess& sim, std::unique_ptr<MappedComPort>& port)
{
    if (link == Link::Tcp)
        return {"--host", "127.0.0.1:" + std::to_string(sim.tcpPort())};
    if (system == System::Linux)
        return {"--port", sim.ptyPath()};
    port = std::make_unique<MappedComPort>(sim.ptyPath());
    return {"--port", port->name()};
}

struct WriteCase {
    Link link;
    int bank;
};

class WineFlashWrite : public testing::TestWithParam<WriteCase> {};

// A whole write of the carried image over either link leaves the bank equal
// to the image, on Windows as on Linux. How long each takes is bench/wine's
// to say: a speed comparison is no test.
TEST_P(WineFlashWrite, WholeImageOnBothSystems)
{
    const auto [link, bank] = GetParam();
    for (const System system : {System::Linux, System::Windows}) {
        SimProcess sim(withQuickErase(wine::boardOptions(link == Link::Tcp && system == System::Windows)),
                       link == Link::Serial, link == Link::Tcp);
        std::unique_ptr<MappedComPort> port;
        auto args = linkOptions(system, link, sim, port);
        args.insert(args.end(), {"write", "--bank", std::to_string(bank), "--yes", "--json"});
        const WineRun run = runFlash(system, args);
        ASSERT_EQ(run.exitCode, 0) << describe(run);
        const Verdict verdict = verdictOf(run.out);
        EXPECT_EQ(verdict.count, 1) << describe(run);
        EXPECT_EQ(verdict.bankState, "whole") << describe(run);
        const SimReport report = sim.stop();
        const SimBank& written = bank == 1 ? report.m1 : report.m2;
        EXPECT_TRUE(written.eofReceived);
        EXPECT_EQ(written.lines, recordLinesOf(loader::FirmwareImage::carried()));
    }
}

INSTANTIATE_TEST_SUITE_P(BothLinks, WineFlashWrite,
                         testing::Values(WriteCase {Link::Serial, 1}, WriteCase {Link::Tcp, 2}),
                         [](const testing::TestParamInfo<WriteCase>& param) {
                             return std::string(param.param.link == Link::Serial ? "Serial" : "Tcp") + "Bank"
                                    + std::to_string(param.param.bank);
                         });

// The failures a link can produce end with the same exit code and the same
// JSON verdict on both systems.
struct FailureCase {
    const char* name;
    std::vector<std::string> simOptions;
    bool pty;
    // The run's options on one system; the simulator is running.
    std::function<std::vector<std::string>(System, SimProcess&, std::unique_ptr<MappedComPort>&)> options;
    int exitCode;
    std::vector<std::string> environment;
};

std::string writeBadImage()
{
    static const std::string path = [] {
        char pattern[] = "/tmp/ktr06-bad-image-XXXXXX";
        const int fd = ::mkstemp(pattern);
        ::close(fd);
        std::ofstream(pattern) << ":020000040000FA\n:10000000GG\n:00000001FF\n";
        return std::string(pattern);
    }();
    return path;
}

const FailureCase failureCases[] = {
    {"NoReplyOverTcp",
     {"--mute"},
     false,
     [](System, SimProcess& sim, auto&) {
         return std::vector<std::string> {"--host", "127.0.0.1:" + std::to_string(sim.tcpPort()), "probe", "--json"};
     },
     4,
     {"KTR06_TIMINGS_PERCENT=6"}},
    {"NoReplyOverTheComPort",
     {"--mute"},
     true,
     [](System system, SimProcess& sim, auto& port) {
         auto options = linkOptions(system, Link::Serial, sim, port);
         options.insert(options.end(), {"probe", "--json"});
         return options;
     },
     4,
     {"KTR06_TIMINGS_PERCENT=6"}},
    {"RefusedConnection",
     {},
     false,
     [](System, SimProcess&, auto&) {
         const std::string target = "127.0.0.1:" + std::to_string(LoopbackPeer::closedPort());
         return std::vector<std::string> {"--host", target, "probe", "--json"};
     },
     3,
     {}},
    {"MissingComPort",
     {},
     true,
     [](System system, SimProcess&, auto&) {
         return std::vector<std::string> {"--port", system == System::Linux ? "/dev/ttyNoSuchDevice" : "COM249",
                                          "probe", "--json"};
     },
     3,
     {}},
    // The aliases file maps the name to one with an empty label, which no
    // resolver sends anywhere.
    {"NameThatDoesNotResolve",
     {},
     false,
     [](System, SimProcess&, auto&) {
         return std::vector<std::string> {"--host", "no-such-board", "probe", "--json"};
     },
     3,
     {"HOSTALIASES=" KTR_HOST_ALIASES_FILE}},
    {"BadImage",
     {},
     false,
     [](System, SimProcess& sim, auto&) {
         return std::vector<std::string> {"--host",
                                          "127.0.0.1:" + std::to_string(sim.tcpPort()),
                                          "write",
                                          "--bank",
                                          "1",
                                          "--yes",
                                          "--json",
                                          "--image",
                                          writeBadImage()};
     },
     6,
     {}},
    // At 10 %: the probe's reply gets 100 ms, which Wine's first round trip
    // on a busy machine can take more than half of.
    {"SilentAfterLineZero",
     {"--silent-after", "1"},
     false,
     [](System, SimProcess& sim, auto&) {
         return std::vector<std::string> {
             "--host", "127.0.0.1:" + std::to_string(sim.tcpPort()), "write", "--bank", "1", "--yes", "--json"};
     },
     7,
     {"KTR06_TIMINGS_PERCENT=10"}},
};

class WineFlashFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(WineFlashFailures, SameExitCodeAndVerdictAsOnLinux)
{
    const FailureCase& c = GetParam();
    Verdict verdicts[2];
    for (const System system : {System::Linux, System::Windows}) {
        SimProcess sim(withQuickErase(c.simOptions), c.pty, !c.pty);
        std::unique_ptr<MappedComPort> port;
        const WineRun run = runFlash(system, c.options(system, sim, port), c.environment);
        EXPECT_EQ(run.exitCode, c.exitCode) << describe(run);
        verdicts[system == System::Windows] = verdictOf(run.out);
        EXPECT_EQ(verdicts[system == System::Windows].count, 1) << describe(run);
        std::printf("%s %s: %s\n", c.name, system == System::Linux ? "Linux" : "Windows",
                    run.out
                        .substr(run.out.rfind("{\"event\":\"verdict\"") == std::string::npos
                                    ? 0
                                    : run.out.rfind("{\"event\":\"verdict\""))
                        .c_str());
    }
    EXPECT_EQ(verdicts[1], verdicts[0]);
}

INSTANTIATE_TEST_SUITE_P(Cases, WineFlashFailures, testing::ValuesIn(failureCases),
                         [](const testing::TestParamInfo<FailureCase>& param) {
                             return std::string(param.param.name);
                         });

// Ctrl+C mid-write: exit 9 and exactly one verdict, which says the bank may
// be partly written.
TEST(WineFlash, CtrlCMidWriteGivesExitNineAndOneVerdict)
{
    SimProcess sim(withQuickErase({}), false, true);
    const WineRun run
        = runFlash(System::Windows,
                   {"--host", "127.0.0.1:" + std::to_string(sim.tcpPort()), "write", "--bank", "1", "--yes", "--json"},
                   {}, [](pid_t pid, const std::string& out) {
                       // Some way into the bank: records acknowledged.
                       if (out.find("\"percent\":5,") == std::string::npos)
                           return true;
                       ::kill(pid, SIGINT);
                       return false;
                   });
    EXPECT_EQ(run.exitCode, 9) << describe(run);
    const Verdict verdict = verdictOf(run.out);
    EXPECT_EQ(verdict.count, 1) << describe(run);
    EXPECT_EQ(verdict.bankState, "partly_written") << describe(run);
    EXPECT_FALSE(sim.stop().m1.eofReceived);
}

// `ports` lists the COM ports the drivers registered: the prefix registers
// COM240 besides Wine's own COM1, in the order of their numbers.
TEST(WineFlash, PortsListsTheRegisteredComPorts)
{
    const WineRun run = runFlash(System::Windows, {"ports"});
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    const std::string out = withoutCarriageReturns(run.out);
    // One port a line: its name, then what the driver calls its device (COM1
    // may have a friendly name: WinePorts.FriendlyNamesFromTheDeviceClass).
    const std::string registered = "\n" + std::string(wine::RegisteredComPort) + "  -  \\Device\\Serial239\n";
    EXPECT_EQ(out.rfind("COM1  -  ", 0), 0u) << describe(run);
    EXPECT_NE(out.find(registered), std::string::npos) << describe(run);
}

// --skip-current on a bank that already reports the carried image's version
// writes nothing.
TEST(WineFlash, SkipCurrentWritesNothingOnACurrentBank)
{
    SimProcess sim(withQuickErase({"--versions", "5634"}), false, true);
    const WineRun run = runFlash(System::Windows, {"--host", "127.0.0.1:" + std::to_string(sim.tcpPort()), "write",
                                                   "--bank", "1", "--yes", "--skip-current", "--json"});
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_EQ(verdictOf(run.out).result, "unchanged") << describe(run);
    const SimReport report = sim.stop();
    EXPECT_EQ(report.m1.erases, 0);
    EXPECT_EQ(report.m1.recordsTaken, 0);
}

// The Portuguese texts with the interface language set (under Wine: LC_ALL),
// the English ones without; JSON values never change.
TEST(WineFlash, PortugueseFollowsTheInterfaceLanguage)
{
    SimProcess sim(withQuickErase({}), false, true);
    const std::vector<std::string> args {"--host", "127.0.0.1:" + std::to_string(sim.tcpPort()), "probe"};
    const WineRun portuguese = runFlash(System::Windows, args, {"LC_ALL=pt_BR.UTF-8"});
    const WineRun english = runFlash(System::Windows, args, {"LC_ALL=C"});
    const WineRun linuxPortuguese = runFlash(System::Linux, args, {"LC_ALL=pt_BR.UTF-8"});
    EXPECT_EQ(portuguese.exitCode, 0) << describe(portuguese);
    EXPECT_EQ(withoutCarriageReturns(portuguese.out), linuxPortuguese.out)
        << describe(portuguese) << describe(linuxPortuguese);
    EXPECT_NE(portuguese.out, english.out) << describe(english);
}

} // namespace
