// Every fault option does what it says, over both links.
#include "tests/sim/board_client.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;

// Long enough to tell "no reply" from a reply on a loaded machine.
constexpr int NoReplyMs = 300;

class Fault : public ::testing::TestWithParam<Transport> {
protected:
    Transport Link() const { return GetParam(); }
};

std::string NameOf(const ::testing::TestParamInfo<Transport>& info)
{
    return info.param == Transport::Pty ? "Pty" : "Tcp";
}

std::vector<std::string> ImageHead(std::size_t count)
{
    return {ImageLines().begin(), ImageLines().begin() + long(count)};
}

// Bank 1 erased and line 0 acknowledged: the start of every bank write.
void Begin(BoardClient& client)
{
    ASSERT_TRUE(Erase(client, 1));
    client.SendRecord(ImageLines()[0]);
    ASSERT_EQ(client.ReadReply(), "(N)");
}

// The burst of image lines n*16+1 .. n*16+16.
std::string Burst(BoardClient& client, int n, int timeoutMs = 2000)
{
    return SendBurst(client, ImageLines(), std::size_t(n * 16 + 1), timeoutMs);
}

TEST_P(Fault, DropEveryLeavesEveryNthBurstUnansweredButTakesIt)
{
    SimProcess sim({"--erase-ms", "10", "--drop-every", "2"});
    BoardClient client(sim, Link());
    Begin(client);
    EXPECT_EQ(Burst(client, 0), "(N)");
    EXPECT_EQ(Burst(client, 1, NoReplyMs), "");
    EXPECT_EQ(Burst(client, 1), "(N)");  // the repeat replaces the copy taken
    EXPECT_EQ(Burst(client, 2, NoReplyMs), "");

    const SimReport report = sim.Report();
    EXPECT_EQ(report.m1.lines, ImageHead(49));
    EXPECT_EQ(report.m1.Sends(1), 1);
    EXPECT_EQ(report.m1.Sends(17), 2);
    EXPECT_EQ(report.m1.Sends(48), 1);
    EXPECT_EQ(report.repliesWithheld, 2);
}

TEST_P(Fault, SilentAfterAnswersNothingOnceKAcknowledgementsWentOut)
{
    SimProcess sim({"--erase-ms", "10", "--silent-after", "1"});
    BoardClient client(sim, Link());
    Begin(client);  // line 0 is the one acknowledgement
    EXPECT_EQ(Burst(client, 0, NoReplyMs), "");
    EXPECT_EQ(Burst(client, 0, NoReplyMs), "");
    EXPECT_EQ(client.Ask("(%P75)", NoReplyMs), "");

    const SimReport report = sim.Report();
    EXPECT_EQ(report.acksSent, 1);
    EXPECT_EQ(report.repliesWithheld, 3);
    EXPECT_EQ(report.probes, 1);
    EXPECT_EQ(report.m1.Sends(1), 2);
    EXPECT_EQ(report.m1.Sends(17), 0);
}

TEST_P(Fault, ResendEveryAsksForEveryNthBurstAgain)
{
    SimProcess sim({"--erase-ms", "10", "--resend-every", "2"});
    BoardClient client(sim, Link());
    Begin(client);
    EXPECT_EQ(Burst(client, 0), "(N)");
    EXPECT_EQ(Burst(client, 1), "(S)");
    EXPECT_EQ(Burst(client, 1), "(N)");
    EXPECT_EQ(Burst(client, 2), "(S)");

    const SimReport report = sim.Report();
    EXPECT_EQ(report.m1.lines, ImageHead(33));
    EXPECT_EQ(report.m1.burstsAskedAgain, 2);
    EXPECT_EQ(report.m1.burstsAcked, 2);
    EXPECT_EQ(report.m1.badRecords, 0);
}

TEST_P(Fault, WrongAckReplacesEveryNthAcknowledgement)
{
    SimProcess sim({"--erase-ms", "10", "--wrong-ack-every", "2"});
    BoardClient client(sim, Link());
    Begin(client);
    EXPECT_EQ(Burst(client, 0), "(N)");
    EXPECT_EQ(Burst(client, 1), "(R)");
    EXPECT_EQ(Burst(client, 2), "(N)");
    EXPECT_EQ(sim.Report().m1.lines, ImageHead(49));

    SimProcess other({"--erase-ms", "10", "--wrong-ack-every", "1", "--wrong-ack", "[Q]"});
    BoardClient second(other, Link());
    Begin(second);
    EXPECT_EQ(Burst(second, 0), "[Q]");
}

TEST_P(Fault, ReplyToCommandsAnswersProbeAndEraseWithTheText)
{
    SimProcess sim({"--erase-ms", "100", "--reply-to-commands", "(N)"});
    BoardClient client(sim, Link());
    EXPECT_EQ(client.Ask("(%P75)"), "(N)");
    const auto asked = TestClock::now();
    EXPECT_EQ(client.Ask("(%F19C)"), "(N)");
    EXPECT_GE(TestClock::now() - asked, 100ms);

    const SimReport report = sim.Report();
    EXPECT_EQ(report.probes, 1);
    EXPECT_EQ(report.m1.erases, 1);  // the erase still happened
    EXPECT_TRUE(report.m1.open);
}

TEST_P(Fault, LateMsHoldsRepliesBack)
{
    SimProcess allLate({"--late-ms", "300"});
    BoardClient client(allLate, Link());
    auto asked = TestClock::now();
    EXPECT_EQ(client.Ask("(%P75)"), "(%FB56347F)");
    EXPECT_GE(TestClock::now() - asked, 300ms);

    SimProcess someLate({"--erase-ms", "10", "--late-ms", "300", "--late-every", "2"});
    BoardClient second(someLate, Link());
    Begin(second);
    asked = TestClock::now();
    EXPECT_EQ(Burst(second, 0), "(N)");
    EXPECT_LT(TestClock::now() - asked, 300ms);
    asked = TestClock::now();
    EXPECT_EQ(Burst(second, 1), "(N)");
    EXPECT_GE(TestClock::now() - asked, 300ms);
}

TEST_P(Fault, SplitRepliesArriveInTwoPiecesAPauseApart)
{
    SimProcess sim({"--split-replies"});
    BoardClient client(sim, Link());
    EXPECT_EQ(client.Ask("(%P75)"), "(%FB56347F)");
    const auto& pieces = client.Pieces();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].Bytes, "(%FB5");
    EXPECT_EQ(pieces[1].Bytes, "6347F)");
    EXPECT_GE(pieces[1].At - pieces[0].At, 20ms);
}

TEST_P(Fault, NoisePutsStrayBytesAroundEveryReply)
{
    SimProcess sim({"--erase-ms", "10", "--noise"});
    BoardClient client(sim, Link());
    const std::string before("\x00\x7E\xFF", 3);
    client.Send("(%P75)");
    EXPECT_EQ(client.ReadFor(NoReplyMs), before + "(%FB56347F)\r\n");
    client.Send("(%F19C)");
    EXPECT_EQ(client.ReadFor(NoReplyMs), before + "(%E1)\r\n");
    client.SendRecord(ImageLines()[0]);
    EXPECT_EQ(client.ReadFor(NoReplyMs), before + "(N)\r\n");
}

TEST_P(Fault, MuteNeverAnswersButStillTakes)
{
    SimProcess sim({"--erase-ms", "10", "--mute"});
    BoardClient client(sim, Link());
    EXPECT_EQ(client.Ask("(%P75)", NoReplyMs), "");
    EXPECT_EQ(client.Ask("(%F19C)", NoReplyMs), "");
    client.SendRecord(ImageLines()[0]);
    EXPECT_EQ(client.ReadReply(NoReplyMs), "");

    const SimReport report = sim.Report();
    EXPECT_EQ(report.probes, 1);
    EXPECT_EQ(report.erases, 1);
    EXPECT_EQ(report.m1.lines, ImageHead(1));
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
        BoardClient client(sim, Link());
        EXPECT_EQ(client.Ask("(%P75)"), reply);
    }
}

TEST_P(Fault, HangupAfterDropsTheLinkWhenTheNthBurstCloses)
{
    SimProcess sim({"--erase-ms", "10", "--hangup-after", "2"});
    {
        BoardClient client(sim, Link());
        Begin(client);
        EXPECT_EQ(Burst(client, 0), "(N)");
        for (int k = 17; k <= 32; ++k)
            client.SendRecord(ImageLines()[std::size_t(k)]);
        const int seen = client.WaitForHangUp(3000);
        if (Link() == Transport::Tcp)
            EXPECT_EQ(seen, ECONNRESET);
        else
            EXPECT_TRUE(seen == EIO || seen == 0) << seen;
    }
    if (Link() == Transport::Tcp) {
        // The listener serves the next connection.
        BoardClient again(sim, Link());
        EXPECT_EQ(again.Ask("(%P75)"), "(%FB56347F)");
    } else {
        // The pseudo-terminal is gone: the simulator has ended, report written.
        ASSERT_TRUE(sim.WaitForExit(3000));
        EXPECT_TRUE(WIFEXITED(sim.ExitStatus()) && WEXITSTATUS(sim.ExitStatus()) == 0);
    }
    const SimReport report = sim.Stop();
    EXPECT_EQ(report.hangups, 1);
    EXPECT_EQ(report.m1.burstsAcked, 2);
    EXPECT_EQ(report.m1.lines, ImageHead(33));
}

INSTANTIATE_TEST_SUITE_P(BothLinks, Fault, ::testing::Values(Transport::Pty, Transport::Tcp), NameOf);

} // namespace
