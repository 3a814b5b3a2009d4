// The Windows serial, sockets and console layers under Wine, against the board
// simulator: a COM port that is the prefix's link to the simulator's
// pseudo-terminal, and TCP on 127.0.0.1.
//
// What Wine cannot show, and these tests therefore do not claim: the DTR and
// RTS lines (a pseudo-terminal has none), a real line's pacing, Windows'
// exclusive open of a COM port (Wine opens the device file like any other),
// and how a termination request other than Ctrl+C reaches a program.
#include "loader/firmware_image.h"
#include "tests/net/loopback_peer.h"
#include "tests/simsupport/short_images.h"
#include "tests/simsupport/sim_process.h"
#include "tests/windows/wine_session.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

const std::string LinkCheck = wine::programPath("link-check.exe");

// The value after `key` on its line of the program's output ("probe (%FB..) 3").
std::string field(const std::string& out, const std::string& key, int index = 1)
{
    const std::regex line("(^|\n)" + key + " ([^\n]*)");
    std::smatch found;
    if (!std::regex_search(out, found, line))
        return "<no " + key + " line>";
    std::istringstream words(key + " " + found[2].str());
    std::string word;
    for (int i = 0; i <= index && (words >> word); ++i) {
    }
    return word;
}

enum class Link { Serial, Tcp };

struct LinkCase {
    Link link;
    int bank;
};

class WineLinks : public testing::TestWithParam<LinkCase> {};

// link-check's arguments: `command` ("" for none) over the link, then `extra`.
// A serial link is a COM port mapped to the simulator's pseudo-terminal.
std::vector<std::string> linkCheckArgs(const std::string& command, Link link, SimProcess& sim,
                                       std::unique_ptr<MappedComPort>& port, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> args {LinkCheck};
    if (!command.empty())
        args.push_back(command);
    if (link == Link::Serial) {
        port = std::make_unique<MappedComPort>(sim.ptyPath());
        args.insert(args.end(), {"serial", port->name()});
    } else {
        args.insert(args.end(), {"tcp", "127.0.0.1", std::to_string(sim.tcpPort())});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Probe and erase go out through the layer and the replies come back framed;
// the wait after them, with nothing asked, sleeps (the process uses no
// processor time worth counting) and ends at its deadline: not before it,
// and not after a second deadline's worth, as a wait that starts over when it
// wakes for nothing would.
TEST_P(WineLinks, ProbeEraseAndAnIdleWait)
{
    const auto [link, bank] = GetParam();
    SimProcess sim(withQuickErase({}), link == Link::Serial, link == Link::Tcp);
    std::unique_ptr<MappedComPort> port;
    const auto args = linkCheckArgs("", link, sim, port, {std::to_string(bank)});
    const WineRun run = wine::run(args, {}, 60000);
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_EQ(field(run.out, "probe"), "(%FB56347F)") << describe(run);
    EXPECT_EQ(field(run.out, "erase"), bank == 1 ? "(%E1)" : "(%E2)") << describe(run);
    EXPECT_EQ(field(run.out, "idle"), "-");
    const int idleMs = std::stoi(field(run.out, "idle", 2));
    EXPECT_GE(idleMs, 1450); // the system's timer ticks
    EXPECT_LT(idleMs, 2 * 1500) << describe(run);
    EXPECT_LE(std::stoi(field(run.out, "idle", 4)), 60) << "processor time during a 1.5 s wait\n" << describe(run);

    const SimReport report = sim.stop();
    EXPECT_EQ(report.probes, 1);
    EXPECT_EQ((bank == 1 ? report.m1 : report.m2).erases, 1);
    EXPECT_EQ((bank == 1 ? report.m2 : report.m1).erases, 0);
}

// Ctrl+C (Wine turns SIGINT into the console's Ctrl+C) ends a wait for a reply
// that never comes, through the console handler, with exit 9: the wait ends
// then, not at its own 20 s deadline (after which the program would still
// see the Ctrl+C and end the same way).
constexpr int HoldDeadlineMs = 20000;
TEST_P(WineLinks, CtrlCEndsAWaitAtOnce)
{
    const Link link = GetParam().link;
    SimProcess sim({"--mute"}, link == Link::Serial, link == Link::Tcp);
    std::unique_ptr<MappedComPort> port;
    const auto args = linkCheckArgs("hold", link, sim, port);
    const WineRun run = wine::run(args, {}, 60000, [](pid_t pid, const std::string& out) {
        if (out.find("holding") == std::string::npos)
            return true;
        ::kill(pid, SIGINT);
        return false;
    });
    EXPECT_EQ(run.exitCode, 9) << describe(run);
    EXPECT_EQ(field(run.out, "hold-ended", 4), "1") << describe(run);
    // The wait's own account of how long it lasted.
    EXPECT_LT(std::stoi(field(run.out, "hold-ended", 2)), HoldDeadlineMs) << describe(run);
}

// A board that goes away mid-wait (the simulator ends: its pseudo-terminal
// hangs up, its socket closes) ends the wait then, reported as such, not at
// its deadline.
TEST_P(WineLinks, BoardGoneEndsAWait)
{
    const Link link = GetParam().link;
    auto sim
        = std::make_unique<SimProcess>(std::vector<std::string> {"--mute"}, link == Link::Serial, link == Link::Tcp);
    std::unique_ptr<MappedComPort> port;
    const auto args = linkCheckArgs("hold", link, *sim, port);
    const WineRun run = wine::run(args, {}, 60000, [&](pid_t, const std::string& out) {
        if (out.find("holding") == std::string::npos)
            return true;
        sim->stop();
        return false;
    });
    EXPECT_EQ(run.exitCode, 1) << describe(run);
    // The line hangs up during the wait (WakeUp::HangUp), or before the wait
    // began, when the read ahead of it fails.
    if (link == Link::Serial)
        EXPECT_TRUE(field(run.out, "serial-wait-ended") == "2"
                    || run.out.find("serial-read-failed") != std::string::npos)
            << describe(run);
    else
        EXPECT_EQ(field(run.out, "tcp-read-ended"), "0") << describe(run); // closed by the peer
    EXPECT_EQ(field(run.out, "hold-ended", 4), "0") << describe(run);
    EXPECT_LT(std::stoi(field(run.out, "hold-ended", 2)), HoldDeadlineMs) << describe(run);
}

// A whole write of the carried image through the loader, its serial port
// component and its TCP client, on the Windows layers: the bank then holds
// the image.
TEST_P(WineLinks, WholeWriteThroughTheLoader)
{
    const auto [link, bank] = GetParam();
    SimProcess sim(withQuickErase(wine::boardOptions(link == Link::Tcp)), link == Link::Serial, link == Link::Tcp);
    std::unique_ptr<MappedComPort> port;
    const auto args = linkCheckArgs("write", link, sim, port, {std::to_string(bank)});
    const WineRun run = wine::run(args, {}, 120000);
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_EQ(field(run.out, "loader-write"), "0") << describe(run); // WriteOutcome::Complete
    EXPECT_EQ(field(run.out, "loader-write", 3), "10419") << describe(run);
    const SimReport report = sim.stop();
    const SimBank& written = bank == 1 ? report.m1 : report.m2;
    EXPECT_TRUE(written.eofReceived);
    EXPECT_EQ(written.lines, recordLinesOf(loader::FirmwareImage::carried()));
    std::printf("whole write under Wine: %s ms through the loader, %lld ms with Wine's start\n",
                field(run.out, "loader-elapsed").c_str(), run.elapsedMs);
}

// Ctrl+C during the bank write cancels it at once through the link: exit 9,
// the write cancelled with at most the burst then going out sent after it,
// and the board never gets the end of the image.
TEST_P(WineLinks, CtrlCCancelsAWriteThroughTheLoader)
{
    const auto [link, bank] = GetParam();
    SimProcess sim(withQuickErase(wine::boardOptions(link == Link::Tcp)), link == Link::Serial, link == Link::Tcp);
    std::unique_ptr<MappedComPort> port;
    const auto args = linkCheckArgs("write", link, sim, port, {std::to_string(bank)});
    const WineRun run = wine::run(args, {}, 120000, [](pid_t pid, const std::string& out) {
        // Some way into the bank: 5 % of the image sent.
        const auto last = out.rfind("\nprogress ");
        if (last == std::string::npos || std::atoi(out.c_str() + last + 10) < 5)
            return true;
        ::kill(pid, SIGINT);
        return false;
    });
    EXPECT_EQ(run.exitCode, 9) << describe(run);
    EXPECT_EQ(field(run.out, "loader-write"), "4") << describe(run); // WriteOutcome::Cancelled
    const std::string after = field(run.out, "sent-after-interruption");
    ASSERT_NE(after.front(), '<') << describe(run);
    EXPECT_LE(std::stoi(after), 16) << "records sent after the Ctrl+C\n" << describe(run); // one burst
    std::printf("records sent after the Ctrl+C: %s\n", after.c_str());
    const SimReport report = sim.stop();
    const SimBank& written = bank == 1 ? report.m1 : report.m2;
    EXPECT_GT(written.recordsTaken, 0);
    EXPECT_FALSE(written.eofReceived);
}

INSTANTIATE_TEST_SUITE_P(BothLinks, WineLinks, testing::Values(LinkCase {Link::Serial, 1}, LinkCase {Link::Tcp, 2}),
                         [](const testing::TestParamInfo<LinkCase>& param) {
                             return std::string(param.param.link == Link::Serial ? "Serial" : "Tcp") + "Bank"
                                    + std::to_string(param.param.bank);
                         });

// Tests that run at once map their own COM ports in the one prefix. A port
// whose device went away (a simulator stopped before its port was let go)
// is not another test's to take: when its owner lets it go, it must remove
// its own mapping, never the one a newer test made under the same name.
TEST(MappedComPorts, APortIsItsOwnersUntilLetGo)
{
    char directory[] = "/tmp/ktr06-com-test-XXXXXX";
    ASSERT_NE(::mkdtemp(directory), nullptr);
    const std::string gone = std::string(directory) + "/gone";
    const std::string kept = std::string(directory) + "/kept";
    for (const auto& device : {gone, kept})
        std::ofstream(device).put('\n');

    auto first = std::make_unique<MappedComPort>(gone);
    ::unlink(gone.c_str());
    MappedComPort second(kept);
    EXPECT_NE(second.name(), first->name());
    first.reset();

    std::string lower = second.name();
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    char target[4096] = {};
    const ssize_t length = ::readlink((wine::prefix() + "/dosdevices/" + lower).c_str(), target, sizeof target - 1);
    EXPECT_EQ(length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "<no mapping>", kept)
        << second.name() << " no longer leads to its device";
    ::unlink(kept.c_str());
    ::rmdir(directory);
}

// The failures a link can meet, with the system's codes as Windows gives them;
// a refused connection ends the attempt, which does not wait out its deadline.
TEST(WineLinkFailures, RefusedConnectionAndMissingComPort)
{
    const WineRun refused = wine::run(
        {LinkCheck, "connect", "127.0.0.1", std::to_string(LoopbackPeer::closedPort()), "20000"}, {}, 60000);
    EXPECT_EQ(field(refused.out, "connect"), "10061") << describe(refused); // WSAECONNREFUSED
    EXPECT_LT(std::stoi(field(refused.out, "connect", 2)), 20000) << describe(refused);

    const WineRun missing = wine::run({LinkCheck, "open", "COM249"}, {}, 60000);
    EXPECT_EQ(field(missing.out, "open"), "2") << describe(missing); // ERROR_FILE_NOT_FOUND
}

// The loader's connect deadline (the board's 20 s at 5 %) ends an attempt
// nobody answers, with Windows' timed-out code: at that deadline, by the
// attempt's own account, not at the whole 20 s nor at the system's own
// connect time-out.
TEST(WineLinkFailures, AnUnansweredConnectionEndsAtItsDeadline)
{
    UnansweringListener listener;
    const WineRun run = wine::run({LinkCheck, "write", "tcp", "127.0.0.1", std::to_string(listener.port()), "1"},
                                  {"KTR06_TIMINGS_PERCENT=5"}, 60000);
    EXPECT_EQ(run.exitCode, 2) << describe(run);
    EXPECT_NE(run.out.find("connect-failed"), std::string::npos) << describe(run);
    EXPECT_EQ(field(run.out, "connect-failed"), "10060") << describe(run); // WSAETIMEDOUT
    EXPECT_EQ(field(run.out, "connect-elapsed", 3), "1000") << describe(run);
    const int elapsedMs = std::stoi(field(run.out, "connect-elapsed"));
    EXPECT_GE(elapsedMs, 1000) << describe(run);
    EXPECT_LT(elapsedMs, 20000) << describe(run);
}

// What the board sees of a connection's acknowledgements: a board with
// Nagle's algorithm on (as small stacks ship) holds its next word until its
// last one is acknowledged. link-check.exe takes PAIRS pairs of words without
// sending anything until both came, and answers each pair; each pair's time
// is from the board's first word sent until that answer, which holds the
// wait of its second word.
struct HeldWords {
    WineRun run;
    std::vector<long long> pairUs;
};

constexpr int HeldWordPairs = 11;

HeldWords heldWords(const char* mode)
{
    LoopbackPeer board;
    HeldWords result;
    std::atomic<bool> programEnded {false};
    std::thread boardSide([&] {
        while (!board.accept(100))
            if (programEnded)
                return;
        // A program that refused the request has closed the connection:
        // the pairs then end at the first send that fails.
        try {
            for (int pair = 0; pair < HeldWordPairs; ++pair) {
                const auto sent = std::chrono::steady_clock::now();
                board.send("A");
                board.send("B"); // held until "A" is acknowledged
                if (board.receive(1, 10000) != "n")
                    return;
                result.pairUs.push_back(
                    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - sent)
                        .count());
            }
        } catch (const std::runtime_error&) {
        }
    });
    result.run = wine::run(
        {LinkCheck, "held-words", "127.0.0.1", std::to_string(board.port()), mode, std::to_string(HeldWordPairs)}, {},
        120000);
    programEnded = true;
    boardSide.join();
    return result;
}

long long medianOf(std::vector<long long> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

// Where the system lets the updater acknowledge every segment at once
// (SIO_TCP_SET_ACK_FREQUENCY, where Windows has it), the loader waits
// no delivery hold in its quiet checks, so the request must take effect: the
// board's held words come at once, not after the stock delayed
// acknowledgement. Compared in the same run, as medians: a busy machine adds
// to both. Wine refuses the request (it has no such control over its host's
// stack), which this test says, skipping: there the loader waits out the
// hold (README, bench/wine).
TEST(WineLinkAcknowledgements, AtOnceReleasesTheBoardsHeldWords)
{
    const HeldWords stock = heldWords("stock");
    ASSERT_EQ(stock.run.exitCode, 0) << describe(stock.run);
    ASSERT_EQ(stock.pairUs.size(), static_cast<std::size_t>(HeldWordPairs)) << describe(stock.run);
    const HeldWords atOnce = heldWords("at-once");
    if (atOnce.run.exitCode == 3)
        GTEST_SKIP() << "this system refuses to acknowledge every segment at once (Winsock error "
                     << field(atOnce.run.out, "acknowledge-at-once", 2)
                     << "), as Wine does: the updater then waits out the board's held words in every quiet check "
                        "(here the stock acknowledgement held a word "
                     << medianOf(stock.pairUs) / 1000 << " ms, median of " << HeldWordPairs << " pairs)";
    ASSERT_EQ(atOnce.run.exitCode, 0) << describe(atOnce.run);
    EXPECT_NE(atOnce.run.out.find("acknowledge-at-once set"), std::string::npos) << describe(atOnce.run);
    ASSERT_EQ(atOnce.pairUs.size(), static_cast<std::size_t>(HeldWordPairs)) << describe(atOnce.run);
    std::printf("held words, median of %d pairs: %lld us acknowledged at once, %lld us stock\n", HeldWordPairs,
                medianOf(atOnce.pairUs), medianOf(stock.pairUs));
    if (medianOf(stock.pairUs) < 20000)
        GTEST_SKIP() << "this system's stock acknowledgements are not delayed here (median " << medianOf(stock.pairUs)
                     << " us): nothing held to release";
    EXPECT_LT(medianOf(atOnce.pairUs) * 4, medianOf(stock.pairUs))
        << "the request was accepted, yet the board's held words still wait for a delayed acknowledgement";
}

// A run is started again when Wine's client met its server ending, which it
// tells by what happened, however long the start took on a busy machine: a
// program that ran, or a client that failed another way, is not run twice.
TEST(WineSession, StartedAgainOnlyWhenWinesClientMetItsServerEnding)
{
    const std::string clientError = "wine client error:0: recvmsg: Connection reset by peer\n";
    struct Case {
        const char* what;
        int exitCode;
        bool timedOut;
        long long elapsedMs;
        std::string out;
        std::string err;
        bool again;
    };
    const Case cases[] = {
        {"at once", 1, false, 300, "", clientError, true},
        {"a slow start on a busy machine", 1, false, 6500, "", clientError, true},
        {"on a terminal, where the message is shown", 1, false, 4000, clientError + "\r\n", "", true},
        {"the program ran before the server ended", 1, false, 900, "language other\n", clientError, false},
        {"another failure of the client", 1, false, 300, "", "wine: could not load kernel32.dll\n", false},
        {"the program's own exit 1, silent", 1, false, 300, "", "", false},
        {"another exit status", 3, false, 300, "", clientError, false},
        {"killed at its time limit", -1, true, 60000, "", clientError, false},
    };
    for (const Case& c : cases) {
        WineRun run;
        run.exitCode = c.exitCode;
        run.timedOut = c.timedOut;
        run.elapsedMs = c.elapsedMs;
        run.out = c.out;
        run.err = c.err;
        EXPECT_EQ(wine::startedAsTheServerEnded(run), c.again) << c.what << "\n" << describe(run);
    }
}

// The interface language Wine gives the program follows the Unix locale named
// by LC_ALL (LANG alone is not enough where the locale is not installed);
// Portuguese is recognised from it.
TEST(WineConsole, InterfaceLanguage)
{
    const struct {
        const char* lang;
        const char* expected;
    } cases[] = {{"LC_ALL=pt_BR.UTF-8", "pt"}, {"LC_ALL=en_US.UTF-8", "other"}, {"LC_ALL=C", "other"}};
    for (const auto& c : cases) {
        const WineRun run
            = wine::run({LinkCheck, "usage"}, {c.lang, "LANG=C.UTF-8", "LC_MESSAGES=", "LANGUAGE="}, 60000);
        EXPECT_EQ(run.exitCode, 64) << describe(run);
        EXPECT_EQ(field(run.out, "language"), c.expected) << c.lang << "\n" << describe(run);
    }
}

// The port list is what the drivers registered. Wine registers the COM ports
// named in the prefix's registry when its server starts: the prefix has one,
// a link this test aims at the simulator.
TEST(WinePorts, RegisteredPortIsListedAndOpens)
{
    SimProcess sim(withQuickErase({}), true, false);
    wine::pointRegisteredComPortAt(sim.ptyPath());
    const WineRun listed = wine::run({LinkCheck, "ports"}, {}, 60000);
    const WineRun used = wine::run({LinkCheck, "serial", wine::RegisteredComPort, "1"}, {}, 60000);

    EXPECT_EQ(listed.exitCode, 0) << describe(listed);
    // Standard output is a text stream on Windows: its lines end in CR LF.
    EXPECT_NE(listed.out.find("port COM240 \\Device\\Serial239\r\n"), std::string::npos) << describe(listed);
    // By number: COM1 (Wine's default first port) before COM240.
    EXPECT_LT(listed.out.find("port COM1 "), listed.out.find("port COM240 ")) << describe(listed);
    EXPECT_EQ(field(used.out, "erase"), "(%E1)") << describe(used);
}

} // namespace

// Makes the prefix, for the fixture that runs before every Wine test.
TEST(WinePrefix, Boots)
{
    ASSERT_NO_THROW(wine::prefix());
    const WineRun run = wine::run({LinkCheck}, {}, 120000);
    EXPECT_EQ(run.exitCode, 64) << describe(run);
}
