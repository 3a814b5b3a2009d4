// Every fault option does what it says, over both links.
#include "tests/sim/board_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Long enough to tell "no reply" from a reply on a loaded machine: the
// simulator answers within a few milliseconds, late or split replies aside.
constexpr int noReplyMs = 150;

// A reply held back by this much stands apart from any an on-time reply takes
// on a loaded machine (tens, at worst hundreds of milliseconds).
constexpr auto lateMs = std::chrono::milliseconds(2000);
constexpr int lateReplyTimeoutMs = int(3 * lateMs.count());

// Pieces of a split reply this far apart are read as two even when this side
// is held up (a pause of tens of milliseconds a busy machine can miss).
constexpr auto splitPause = std::chrono::milliseconds(500);

class Fault : public ::testing::TestWithParam<Transport> {
protected:
    Transport link() const { return GetParam(); }
};

std::string nameOf(const ::testing::TestParamInfo<Transport>& info)
{
    return info.param == Transport::Pty ? "Pty" : "Tcp";
}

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

// The same burst, without waiting for its reply.
void sendImageBurstRecords(BoardClient& client, int n)
{
    for (int k = 1; k <= 16; ++k)
        client.sendRecord(imageLines()[std::size_t(n * 16 + k)]);
}

// The request just sent goes unanswered: the simulator has counted the reply
// it withheld (`withheld` in all so far), and no byte has come by then nor in
// a short while after. Waiting for the board's count rather than for the
// clock proves the silence in a few milliseconds.
::testing::AssertionResult unanswered(BoardClient& client, SimProcess& sim, int withheld)
{
    const SimReport report
        = sim.reportWhen([withheld](const SimReport& r) { return r.repliesWithheld >= withheld; }, 2000);
    const std::string came = client.readFor(50);
    if (report.repliesWithheld != withheld)
        return ::testing::AssertionFailure()
               << "replies withheld: " << report.repliesWithheld << ", not " << withheld << "; came \"" << came << "\"";
    if (!came.empty())
        return ::testing::AssertionFailure() << "came \"" << came << "\"";
    return ::testing::AssertionSuccess();
}

TEST_P(Fault, DropEveryLeavesEveryNthBurstUnansweredButTakesIt)
{
    SimProcess sim({"--erase-ms", "10", "--drop-every", "2"});
    BoardClient client(sim, link());
    beginBankWrite(client);
    EXPECT_EQ(sendImageBurst(client, 0), "(N)");
    sendImageBurstRecords(client, 1);
    EXPECT_TRUE(unanswered(client, sim, 1));
    EXPECT_EQ(sendImageBurst(client, 1), "(N)"); // the repeat replaces the copy taken
    sendImageBurstRecords(client, 2);
    EXPECT_TRUE(unanswered(client, sim, 2));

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
    beginBankWrite(client); // line 0 is the one acknowledgement
    sendImageBurstRecords(client, 0);
    EXPECT_TRUE(unanswered(client, sim, 1));
    sendImageBurstRecords(client, 0);
    EXPECT_TRUE(unanswered(client, sim, 2));
    client.send("(%P75)");
    EXPECT_TRUE(unanswered(client, sim, 3));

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
    // A board answering for another command: an acknowledgement, or an erase
    // reply to the probe.
    for (const std::string text : {"(N)", "(%E1)"}) {
        SCOPED_TRACE(text);
        SimProcess sim({"--erase-ms", "100", "--reply-to-commands", text});
        BoardClient client(sim, link());
        EXPECT_EQ(client.ask("(%P75)"), text);
        const auto asked = TestClock::now();
        EXPECT_EQ(client.ask("(%F19C)"), text);
        EXPECT_GE(TestClock::now() - asked, 100ms);

        const SimReport report = sim.report();
        EXPECT_EQ(report.probes, 1);
        EXPECT_EQ(report.m1.erases, 1); // the erase still happened
        EXPECT_TRUE(report.m1.open);
    }
}

TEST_P(Fault, LateMsHoldsRepliesBack)
{
    SimProcess allLate({"--late-ms", "300"});
    BoardClient client(allLate, link());
    auto asked = TestClock::now();
    EXPECT_EQ(client.ask("(%P75)"), "(%FB56347F)");
    EXPECT_GE(TestClock::now() - asked, 300ms);

    // Only the 2nd burst is late, and by far more than a busy machine holds
    // an on-time reply up: an on-time reply held back would take the whole
    // delay, so half of it tells the two apart.
    SimProcess someLate({"--erase-ms", "10", "--late-ms", std::to_string(lateMs.count()), "--late-every", "2"});
    BoardClient second(someLate, link());
    beginBankWrite(second);
    asked = TestClock::now();
    EXPECT_EQ(sendImageBurst(second, 0, lateReplyTimeoutMs), "(N)");
    EXPECT_LT(TestClock::now() - asked, lateMs / 2);
    asked = TestClock::now();
    EXPECT_EQ(sendImageBurst(second, 1, lateReplyTimeoutMs), "(N)");
    EXPECT_GE(TestClock::now() - asked, lateMs);
}

TEST_P(Fault, LateRepliesAreEveryReplyOrOnlyEveryNthBurst)
{
    // Replies are numbered in order: 0 the probe, 1 the erase, 2 line 0, then
    // 3 + n the burst n (counted from 0, so burst 49 is the 50th).
    // Where every reply is late, each is only shown to wait its delay, and a
    // short one keeps the case quick. Where some are on time, the late one is
    // held back far longer than load holds up any reply, and an on-time reply
    // must come within half of that: one wrongly held back takes all of it.
    const struct {
        const char* name;
        std::vector<std::string> args;
        TestClock::duration late;        // the delay injected
        int bursts;                      // how many bursts are sent
        int firstTimed;                  // the bursts before it are only checked for their reply
        std::function<bool(int)> isLate; // by reply number
    } cases[] = {
        {"every reply", {"--late-ms", "200"}, 200ms, 3, 0, [](int) { return true; }},
        {"every 50th burst",
         {"--late-ms", std::to_string(lateMs.count()), "--late-every", "50"},
         lateMs,
         51,
         48,
         [](int reply) { return reply == 3 + 49; }},
        {"only the 2nd burst",
         {"--late-ms", std::to_string(lateMs.count()), "--late-at", "2"},
         lateMs,
         4,
         0,
         [](int reply) { return reply == 3 + 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args {"--erase-ms", "10"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SimProcess sim(args);
        BoardClient client(sim, link());
        const auto expectTiming
            = [&c](int reply, const std::function<std::string()>& ask, const std::string& expected) {
                  const auto asked = TestClock::now();
                  EXPECT_EQ(ask(), expected) << "reply " << reply;
                  const auto took = TestClock::now() - asked;
                  if (c.isLate(reply))
                      EXPECT_GE(took, c.late) << "reply " << reply;
                  else
                      EXPECT_LT(took, c.late / 2) << "reply " << reply;
              };
        expectTiming(
            0, [&] { return client.ask("(%P75)"); }, "(%FB56347F)");
        expectTiming(
            1, [&] { return client.ask("(%F19C)"); }, "(%E1)");
        expectTiming(
            2,
            [&] {
                client.sendRecord(imageLines()[0]);
                return client.readReply();
            },
            "(N)");
        for (int n = 0; n < c.bursts; ++n) {
            if (n >= c.firstTimed)
                expectTiming(
                    3 + n, [&] { return sendImageBurst(client, n, lateReplyTimeoutMs); }, "(N)");
            else
                ASSERT_EQ(sendImageBurst(client, n), "(N)") << "burst " << n;
        }
        EXPECT_EQ(sim.report().m1.burstsAcked, c.bursts);
    }
}

TEST_P(Fault, DoubleAndSpareRepliesSayOneWordMoreThanAsked)
{
    SimProcess sim({"--erase-ms", "10", "--double-reply-every", "2", "--spare-reply-at", "3"});
    BoardClient client(sim, link());
    beginBankWrite(client);
    EXPECT_EQ(sendImageBurst(client, 0), "(N)");
    // The 2nd burst: an error word and the verdict behind it, in one write.
    std::string reply = sendImageBurst(client, 1);
    reply += client.readFor(noReplyMs);
    EXPECT_EQ(reply, "(R)(N)");
    // The 3rd: its verdict, then the same again once the next record comes.
    EXPECT_EQ(sendImageBurst(client, 2), "(N)");
    EXPECT_EQ(client.readFor(noReplyMs), "");
    client.sendRecord(imageLines()[1 + 3 * 16]);
    EXPECT_EQ(client.readReply(), "(N)");
    const SimReport report = sim.report();
    EXPECT_EQ(report.m1.burstsAcked, 3);
    EXPECT_EQ(report.m1.lines, imageHead(1 + 3 * 16));
    EXPECT_EQ(report.m1.recordsTaken, 1 + 3 * 16 + 1);
}

TEST_P(Fault, SilenceBeginsWhereItShould)
{
    // What the board answers to: the probe, erasing bank 1, line 0, the first
    // burst, and the first burst once more ("" for no reply).
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> replies;
    } cases[] = {
        {"never answers", {"--mute"}, {"", "", "", "", ""}},
        {"silent from the start", {"--silent-after", "0"}, {"", "", "", "", ""}},
        {"silent after the erase reply", {"--silent-after-erase"}, {"(%FB56347F)", "(%E1)", "", "", ""}},
        {"silent after line 0", {"--silent-after", "1"}, {"(%FB56347F)", "(%E1)", "(N)", "", ""}},
        {"silent after the erase reply for two replies",
         {"--silent-after-erase", "--silent-for", "2"},
         {"(%FB56347F)", "(%E1)", "", "", "(N)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args {"--erase-ms", "10"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SimProcess sim(args);
        BoardClient client(sim, link());
        int withheld = 0;
        const auto expectReply = [&](std::size_t step) {
            SCOPED_TRACE(step);
            if (c.replies[step].empty())
                EXPECT_TRUE(unanswered(client, sim, ++withheld));
            else
                EXPECT_EQ(client.readReply(), c.replies[step]);
        };
        client.send("(%P75)");
        expectReply(0);
        client.send("(%F19C)");
        expectReply(1);
        client.sendRecord(imageLines()[0]);
        expectReply(2);
        sendImageBurstRecords(client, 0);
        expectReply(3);
        sendImageBurstRecords(client, 0);
        expectReply(4);

        // Silent or not, the board erased and took every record.
        const SimReport report = sim.report();
        EXPECT_EQ(report.m1.erases, 1);
        EXPECT_EQ(report.m1.lines, imageHead(17));
        EXPECT_EQ(report.m1.sends(16), 2);
        EXPECT_EQ(report.acksSent, int(std::count(c.replies.begin(), c.replies.end(), "(N)")));
    }
}

TEST_P(Fault, SplitRepliesArriveInTwoPiecesAPauseApart)
{
    SimProcess sim({"--split-replies", "--split-pause-ms", std::to_string(splitPause.count())});
    BoardClient client(sim, link());
    EXPECT_EQ(client.ask("(%P75)"), "(%FB56347F)");
    const auto& pieces = client.pieces();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].bytes, "(%FB5");
    EXPECT_EQ(pieces[1].bytes, "6347F)");
    // Read late, the first piece can seem nearer the second, but not by half.
    EXPECT_GE(pieces[1].at - pieces[0].at, splitPause / 2);
}

TEST_P(Fault, NoisePutsStrayBytesAroundEveryReply)
{
    SimProcess sim({"--erase-ms", "10", "--noise"});
    BoardClient client(sim, link());
    const std::string before("\x00\x7E\xFF", 3);
    client.send("(%P75)");
    EXPECT_EQ(client.readUntil("\r\n"), before + "(%FB56347F)\r\n");
    client.send("(%F19C)");
    EXPECT_EQ(client.readUntil("\r\n"), before + "(%E1)\r\n");
    client.sendRecord(imageLines()[0]);
    EXPECT_EQ(client.readUntil("\r\n"), before + "(N)\r\n");
    EXPECT_EQ(client.readFor(noReplyMs), "");
}

TEST_P(Fault, SplitRepliesCarryTheNoiseInTheirPieces)
{
    // The cut falls in the middle of what goes out, noise included (the pause
    // between the pieces is checked above).
    SimProcess sim(
        {"--erase-ms", "10", "--split-replies", "--split-pause-ms", std::to_string(splitPause.count()), "--noise"});
    BoardClient client(sim, link());
    const std::string before("\x00\x7E\xFF", 3);
    const struct {
        std::function<void()> ask;
        std::string first, second;
    } cases[] = {
        {[&] { client.send("(%P75)"); }, before + "(%FB5", "6347F)\r\n"},
        {[&] { client.send("(%F19C)"); }, before + "(%", "E1)\r\n"},
        {[&] { client.sendRecord(imageLines()[0]); }, before + "(", "N)\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.substr(3));
        c.ask();
        EXPECT_EQ(client.readUntil("\r\n"), c.first + c.second);
        const auto& pieces = client.pieces();
        ASSERT_EQ(pieces.size(), 2u);
        EXPECT_EQ(pieces[0].bytes, c.first);
        EXPECT_EQ(pieces[1].bytes, c.second);
    }
}

TEST_P(Fault, MuteNeverAnswersButStillTakes)
{
    SimProcess sim({"--erase-ms", "10", "--mute"});
    BoardClient client(sim, link());
    client.send("(%P75)");
    EXPECT_TRUE(unanswered(client, sim, 1));
    client.send("(%F19C)");
    EXPECT_TRUE(unanswered(client, sim, 2));
    client.sendRecord(imageLines()[0]);
    EXPECT_TRUE(unanswered(client, sim, 3));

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
    const std::vector<std::pair<std::string, std::string>> cases = {{"I", "[I]"}, {"L", "[L]"}, {"FA", "(%FA56347E)"}};
    for (const auto& [kind, reply] : cases) {
        SCOPED_TRACE(kind);
        SimProcess sim({"--old-loader", kind});
        BoardClient client(sim, link());
        EXPECT_EQ(client.ask("(%P75)"), reply);
    }
}

TEST_P(Fault, HangupAfterDropsTheLinkWhenTheNthBurstCloses)
{
    SimProcess sim({"--erase-ms", "10", "--hangup-after", "2"});
    {
        BoardClient client(sim, link());
        beginBankWrite(client);
        EXPECT_EQ(sendImageBurst(client, 0), "(N)");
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
        EXPECT_TRUE(WIFEXITED(sim.exitStatus()) && WEXITSTATUS(sim.exitStatus()) == 0);
    }
    const SimReport report = sim.stop();
    EXPECT_EQ(report.hangups, 1);
    EXPECT_EQ(report.m1.burstsAcked, 2);
    EXPECT_EQ(report.m1.lines, imageHead(33));
}

TEST_P(Fault, CloseAfterEndsTheLinkInAnOrderlyWayAndServesTheNextHolder)
{
    if (link() == Transport::Pty && ::geteuid() != 0)
        GTEST_SKIP() << "hanging up a pseudo-terminal's line needs CAP_SYS_ADMIN";
    SimProcess sim({"--erase-ms", "10", "--close-after", "2"});
    {
        BoardClient client(sim, link());
        beginBankWrite(client);
        EXPECT_EQ(sendImageBurst(client, 0), "(N)");
        for (int k = 17; k <= 32; ++k)
            client.sendRecord(imageLines()[std::size_t(k)]);
        // An end of stream, not a reset nor an error.
        EXPECT_EQ(client.waitForHangUp(3000), 0);
        if (link() == Transport::Tcp) {
            // What still comes is read and dropped: no reset answers it (a
            // read would then fail with ECONNRESET instead of ending).
            for (int k = 33; k <= 40; ++k)
                client.sendRecord(imageLines()[std::size_t(k)]);
            ASSERT_TRUE(client.waitUntilAnswered(3000));
            EXPECT_EQ(client.waitForHangUp(100), 0);
        }
    }
    // The link stays where it was, and whoever comes next is served.
    if (link() == Transport::Pty) {
        EXPECT_EQ(::access(sim.ptyPath().c_str(), F_OK), 0) << "the pseudo-terminal's node went away";
    }
    BoardClient again(sim, link());
    EXPECT_EQ(again.ask("(%P75)"), "(%FB56347F)");
    const SimReport report = sim.stop();
    EXPECT_EQ(report.closes, 1);
    EXPECT_EQ(report.hangups, 0);
    EXPECT_EQ(report.m1.burstsAcked, 2);
    EXPECT_EQ(report.m1.lines, imageHead(33));
}

TEST(StopReading, TakesExactlyTheFirstRecordsWholeThenReadsNothingMore)
{
    SimProcess sim({"--erase-ms", "10", "--gap-ms", "100", "--stop-reading-after", "20"}, false, true);
    BoardClient client(sim, Transport::Tcp);
    ASSERT_TRUE(eraseBank(client, 1));
    // Lines 0 to 48 in one write, so the board reads past the 20th record (line
    // 19) at once: what follows it must never be framed, not even as a broken
    // record once the line has been quiet for longer than the gap (100 ms).
    std::string records;
    for (std::size_t line = 0; line <= 48; ++line)
        records += BoardClient::recordBytes(imageLines()[line]);
    client.send(records);
    // Line 0 and the first burst are acknowledged; the second burst never closes.
    std::string acks = client.readUntil("(N)(N)");
    acks += client.readFor(noReplyMs);
    EXPECT_EQ(acks, "(N)(N)");
    ASSERT_TRUE(sim.reportWhen([](const SimReport& r) { return r.readingStopped; }).readingStopped);
    std::this_thread::sleep_for(150ms); // the silence itself: longer than the gap of 100 ms

    const SimReport taken = sim.report();
    EXPECT_TRUE(taken.readingStopped);
    EXPECT_EQ(taken.m1.recordsTaken, 20);
    EXPECT_EQ(taken.m1.badRecords, 0);
    EXPECT_EQ(taken.m1.lines, imageHead(17));
    EXPECT_EQ(taken.m1.sends(19), 1);
    EXPECT_EQ(taken.m1.sends(20), 0);

    // The socket is no longer read: the sender's buffers fill and stay full.
    client.setSendBuffer(64 << 10);
    const std::string flood(1 << 20, ':');
    const std::size_t accepted = client.sendWithin(flood, 300);
    EXPECT_LT(accepted, flood.size());
    const SimReport later = sim.report();
    EXPECT_EQ(later.bytesReceived, taken.bytesReceived);
    EXPECT_EQ(later.m1.recordsTaken, 20);
    EXPECT_EQ(later.m1.badRecords, 0);
    EXPECT_EQ(later.noiseBytes, 0);
}

TEST(StopReading, OffUnlessAsked)
{
    SimProcess sim({"--erase-ms", "10"}, false, true);
    BoardClient client(sim, Transport::Tcp);
    ASSERT_TRUE(eraseBank(client, 1));
    client.sendRecord(imageLines()[0]);
    ASSERT_EQ(client.readReply(), "(N)");
    for (int n = 0; n < 4; ++n)
        ASSERT_EQ(sendImageBurst(client, n), "(N)");
    const SimReport report = sim.report();
    EXPECT_FALSE(report.readingStopped);
    EXPECT_EQ(report.m1.recordsTaken, 65);
}

INSTANTIATE_TEST_SUITE_P(BothLinks, Fault, ::testing::Values(Transport::Pty, Transport::Tcp), nameOf);

} // namespace
