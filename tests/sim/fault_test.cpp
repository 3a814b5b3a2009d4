// Every fault option does what it says, over both links.
#include "tests/sim/board_client.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;

// Long enough to tell "no reply" from a reply on a loaded machine.
constexpr int noReplyMs = 300;

// Each TEST_P below runs twice, once over the pseudo-terminal and once over TCP, with GetParam
// supplying the link (see the instantiation at the end).
class Fault : public ::testing::TestWithParam<Transport> {
protected:
    Transport link() const { return GetParam(); }
};

// Gives each instantiated test its suffix; any value other than Pty is named "Tcp".
std::string nameOf(const ::testing::TestParamInfo<Transport>& info)
{
    return info.param == Transport::Pty ? "Pty" : "Tcp";
}

// Copies the first count image lines, which is what the board's bank should hold after a write of
// that length; count must not exceed the number of image lines.
std::vector<std::string> imageHead(std::size_t count)
{
    return {imageLines().begin(), imageLines().begin() + long(count)};
}

// Bank 1 erased and line 0 acknowledged: the start of every bank write.
void beginBankWrite(BoardClient& client)
{
    ASSERT_TRUE(eraseBank(client, 1));
    client.sendRecord(imageLines()[0]);
    ASSERT_EQ(client.readReply(), "(N)");
}

// The burst of image lines n*16+1 .. n*16+16.
std::string sendImageBurst(BoardClient& client, int n, int timeoutMs = 2000)
{
    return sendBurst(client, imageLines(), std::size_t(n * 16 + 1), timeoutMs);
}

TEST_P(Fault, DropEveryLeavesEveryNthBurstUnansweredButTakesIt)
{
    SimProcess sim({"--erase-ms", "10", "--drop-every", "2"});
    BoardClient client(sim, link());
    beginBankWrite(client);
    EXPECT_EQ(sendImageBurst(client, 0), "(N)");
    // The short timeout turns silence into an empty reply instead of a two-second wait.
    EXPECT_EQ(sendImageBurst(client, 1, noReplyMs), "");
    EXPECT_EQ(sendImageBurst(client, 1), "(N)");  // the repeat replaces the copy taken
    EXPECT_EQ(sendImageBurst(client, 2, noReplyMs), "");

    const SimReport report = sim.report();
    EXPECT_EQ(report.m1.lines, imageHead(49));
    EXPECT_EQ(report.m1.sends(1), 1);
    EXPECT_EQ(report.m1.sends(17), 2);
    EXPECT_EQ(report.m1.sends(48), 1);
    EXPECT_EQ(report.repliesWithheld, 2);
}

TEST_P(Fault, SilentAfterAnswersNothingOnceKAcknowledgementsWentOut)
{
    SimProcess sim({"--erase-ms", "10", "--silent-after", "1"});
    BoardClient client(sim, link());
    beginBankWrite(client);  // line 0 is the one acknowledgement
    EXPECT_EQ(sendImageBurst(client, 0, noReplyMs), "");
    EXPECT_EQ(sendImageBurst(client, 0, noReplyMs), "");
    EXPECT_EQ(client.ask("(%P75)", noReplyMs), "");

    const SimReport report = sim.report();
    EXPECT_EQ(report.acksSent, 1);
    EXPECT_EQ(report.repliesWithheld, 3);
    EXPECT_EQ(report.probes, 1);
    EXPECT_EQ(report.m1.sends(1), 2);
    EXPECT_EQ(report.m1.sends(17), 0);
}

TEST_P(Fault, ResendEveryAsksForEveryNthBurstAgain)
{
    SimProcess sim({"--erase-ms", "10", "--resend-every", "2"});
    BoardClient client(sim, link());
    beginBankWrite(client);
    EXPECT_EQ(sendImageBurst(client, 0), "(N)");
    EXPECT_EQ(sendImageBurst(client, 1), "(S)");
    EXPECT_EQ(sendImageBurst(client, 1), "(N)");
    EXPECT_EQ(sendImageBurst(client, 2), "(S)");

    const SimReport report = sim.report();
    EXPECT_EQ(report.m1.lines, imageHead(33));
    EXPECT_EQ(report.m1.burstsAskedAgain, 2);
    EXPECT_EQ(report.m1.burstsAcked, 2);
    EXPECT_EQ(report.m1.badRecords, 0);
}

// The replaced word does not stop the burst from being taken, since all 49 lines are stored.
TEST_P(Fault, WrongAckReplacesEveryNthAcknowledgement)
{
    SimProcess sim({"--erase-ms", "10", "--wrong-ack-every", "2"});
    BoardClient client(sim, link());
    beginBankWrite(client);
    EXPECT_EQ(sendImageBurst(client, 0), "(N)");
    EXPECT_EQ(sendImageBurst(client, 1), "(R)");
    EXPECT_EQ(sendImageBurst(client, 2), "(N)");
    EXPECT_EQ(sim.report().m1.lines, imageHead(49));

    SimProcess other({"--erase-ms", "10", "--wrong-ack-every", "1", "--wrong-ack", "[Q]"});
    BoardClient second(other, link());
    beginBankWrite(second);
    EXPECT_EQ(sendImageBurst(second, 0), "[Q]");
}

TEST_P(Fault, ReplyToCommandsAnswersProbeAndEraseWithTheText)
{
    // The erase gets its reply only after the 100 ms erase delay, even though the text is an
    // acknowledgement.
    SimProcess sim({"--erase-ms", "100", "--reply-to-commands", "(N)"});
    BoardClient client(sim, link());
    EXPECT_EQ(client.ask("(%P75)"), "(N)");
    const auto asked = TestClock::now();
    EXPECT_EQ(client.ask("(%F19C)"), "(N)");
    EXPECT_GE(TestClock::now() - asked, 100ms);

    const SimReport report = sim.report();
    EXPECT_EQ(report.probes, 1);
    EXPECT_EQ(report.m1.erases, 1);  // the erase still happened
    EXPECT_TRUE(report.m1.open);
}

TEST_P(Fault, LateMsHoldsRepliesBack)
{
    SimProcess allLate({"--late-ms", "300"});
    BoardClient client(allLate, link());
    auto asked = TestClock::now();
    EXPECT_EQ(client.ask("(%P75)"), "(%FB56347F)");
    EXPECT_GE(TestClock::now() - asked, 300ms);

    // Every 2nd burst is late: burst 0 must come within 300 ms, and burst 1 must take at least
    // that long.
    SimProcess someLate({"--erase-ms", "10", "--late-ms", "300", "--late-every", "2"});
    BoardClient second(someLate, link());
    beginBankWrite(second);
    asked = TestClock::now();
    EXPECT_EQ(sendImageBurst(second, 0), "(N)");
    EXPECT_LT(TestClock::now() - asked, 300ms);
    asked = TestClock::now();
    EXPECT_EQ(sendImageBurst(second, 1), "(N)");
    EXPECT_GE(TestClock::now() - asked, 300ms);
}

TEST_P(Fault, SplitRepliesArriveInTwoPiecesAPauseApart)
{
    SimProcess sim({"--split-replies"});
    BoardClient client(sim, link());
    EXPECT_EQ(client.ask("(%P75)"), "(%FB56347F)");
    const auto& pieces = client.pieces();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].bytes, "(%FB5");
    EXPECT_EQ(pieces[1].bytes, "6347F)");
    // The gap between the arrival times of the two pieces must be at least 20 ms.
    EXPECT_GE(pieces[1].at - pieces[0].at, 20ms);
}

TEST_P(Fault, NoisePutsStrayBytesAroundEveryReply)
{
    SimProcess sim({"--erase-ms", "10", "--noise"});
    BoardClient client(sim, link());
    // The length argument is needed because the leading NUL would otherwise end the string at zero
    // bytes.
    const std::string before("\x00\x7E\xFF", 3);
    client.send("(%P75)");
    // readFor collects everything that arrives within the window, so the expected string covers
    // the noise, the reply and its CRLF ending.
    EXPECT_EQ(client.readFor(noReplyMs), before + "(%FB56347F)\r\n");
    client.send("(%F19C)");
    EXPECT_EQ(client.readFor(noReplyMs), before + "(%E1)\r\n");
    client.sendRecord(imageLines()[0]);
    EXPECT_EQ(client.readFor(noReplyMs), before + "(N)\r\n");
}

TEST_P(Fault, MuteNeverAnswersButStillTakes)
{
    SimProcess sim({"--erase-ms", "10", "--mute"});
    BoardClient client(sim, link());
    EXPECT_EQ(client.ask("(%P75)", noReplyMs), "");
    EXPECT_EQ(client.ask("(%F19C)", noReplyMs), "");
    client.sendRecord(imageLines()[0]);
    EXPECT_EQ(client.readReply(noReplyMs), "");

    const SimReport report = sim.report();
    EXPECT_EQ(report.probes, 1);
    EXPECT_EQ(report.erases, 1);
    EXPECT_EQ(report.m1.lines, imageHead(1));
    EXPECT_EQ(report.repliesSent, 0);
    EXPECT_EQ(report.repliesWithheld, 3);
}

TEST_P(Fault, OldLoaderAnswersTheProbeItsOwnWay)
{
    // "%FA5634" sums to 0x17E.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"I", "[I]"}, {"L", "[L]"}, {"FA", "(%FA56347E)"}};
    for (const auto& [kind, reply] : cases) {
        SCOPED_TRACE(kind);
        SimProcess sim({"--old-loader", kind});
        BoardClient client(sim, link());
        // The "FA" reply carries only the low byte of 0x17E, so it ends in "7E".
        EXPECT_EQ(client.ask("(%P75)"), reply);
    }
}

TEST_P(Fault, HangupAfterDropsTheLinkWhenTheNthBurstCloses)
{
    SimProcess sim({"--erase-ms", "10", "--hangup-after", "2"});
    {
        // The client lives in an inner scope so that it is closed before the reconnect or the wait
        // for exit.
        BoardClient client(sim, link());
        beginBankWrite(client);
        EXPECT_EQ(sendImageBurst(client, 0), "(N)");
        // These lines are burst 1, the 2nd burst; the link drops once it closes, so no reply is
        // read.
        for (int k = 17; k <= 32; ++k)
            client.sendRecord(imageLines()[std::size_t(k)]);
        const int seen = client.waitForHangUp(3000);
        if (link() == Transport::Tcp)
            EXPECT_EQ(seen, ECONNRESET);
        else
            EXPECT_TRUE(seen == EIO || seen == 0) << seen;
    }
    if (link() == Transport::Tcp) {
        // The listener serves the next connection.
        BoardClient again(sim, link());
        EXPECT_EQ(again.ask("(%P75)"), "(%FB56347F)");
    } else {
        // The pseudo-terminal is gone: the simulator has ended, report written.
        ASSERT_TRUE(sim.waitForExit(3000));
        // A zero exit status means the pseudo-terminal case ended the simulator normally, not
        // through a signal.
        EXPECT_TRUE(WIFEXITED(sim.exitStatus()) && WEXITSTATUS(sim.exitStatus()) == 0);
    }
    // stop still returns the final report after the pseudo-terminal run has exited. Burst 1 counts
    // as acknowledged and its lines as taken, even though the link dropped.
    const SimReport report = sim.stop();
    EXPECT_EQ(report.hangups, 1);
    EXPECT_EQ(report.m1.burstsAcked, 2);
    EXPECT_EQ(report.m1.lines, imageHead(33));
}

INSTANTIATE_TEST_SUITE_P(BothLinks, Fault, ::testing::Values(Transport::Pty, Transport::Tcp), nameOf);

} // namespace
