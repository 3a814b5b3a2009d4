// Time on the links: --baud paces the pseudo-terminal like a serial line (every
// byte, in either direction, takes 10 bit times from when the line is free), the
// network link acknowledges at once what is sent byte by byte (or, with
// --delayed-ack, as slowly as the stock policy does), and --latency-ms stands in
// for a site network's round trip.
#include "tests/sim/board_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using namespace std::chrono_literals;
using std::chrono::duration_cast;
using std::chrono::microseconds;

// At 1200 baud a byte takes 10 / 1200 s.
constexpr auto byteAt1200 = microseconds(8333);

TEST(Pacing, BytesTakeTenBitTimesEachWayFromWhenTheLineIsFree)
{
    SimProcess sim({"--baud", "1200"});
    BoardClient client(sim, Transport::Pty);
    // Two probes written at once: 12 bytes in. The first reply (11 bytes) starts
    // when the first probe is in; the second waits for the line to be free.
    const auto sent = TestClock::now();
    client.send("(%P75)(%P75)");
    std::string replies;
    std::vector<BoardClient::Piece> pieces;
    while (replies.size() < 22) {
        const std::string more = client.readFor(200);
        if (more.empty())
            break;
        replies += more;
        pieces.insert(pieces.end(), client.pieces().begin(), client.pieces().end());
    }
    ASSERT_EQ(replies, "(%FB56347F)(%FB56347F)");
    const auto firstByte = pieces.front().at - sent;
    const auto lastByte = pieces.back().at - sent;
    EXPECT_GE(firstByte, 7 * byteAt1200);   // 6 bytes in, then 1 out
    EXPECT_GE(lastByte, 28 * byteAt1200);   // 6 in, then 22 out back to back
    EXPECT_LT(lastByte, 28 * byteAt1200 + 500ms);
    // Spread out, not written in one go.
    EXPECT_GE(pieces.size(), 5u);
}

TEST(Pacing, BurstIsAnsweredOnlyOnceItHasCrossedTheLine)
{
    SimProcess sim({"--baud", "9600", "--erase-ms", "10"});
    BoardClient client(sim, Transport::Pty);
    ASSERT_TRUE(eraseBank(client, 1));
    client.sendRecord(imageLines()[0]);
    ASSERT_EQ(client.readReply(), "(N)");
    // 16 records of 22 bytes, then 3 bytes back: 355 byte times of 1/960 s.
    const auto sent = TestClock::now();
    EXPECT_EQ(sendBurst(client, imageLines(), 1), "(N)");
    const auto took = TestClock::now() - sent;
    EXPECT_GE(took, microseconds(355 * 1'000'000 / 960));
    EXPECT_LT(took, 370ms + 500ms);
}

TEST(Pacing, TheNetworkLinkIsNotPaced)
{
    SimProcess sim({"--baud", "300"});
    BoardClient client(sim, Transport::Tcp);
    // At 300 baud the probe and its reply would take 17 x 33 ms on the line.
    const auto sent = TestClock::now();
    EXPECT_EQ(client.ask("(%P75)"), "(%FB56347F)");
    EXPECT_LT(TestClock::now() - sent, 300ms);
}

// Sends `bursts` bursts of the image byte by byte, each once the last was
// acknowledged, and returns how long that took. Nagle is on in the client and
// every byte is its own send: each waits for the board to acknowledge the last
// segment.
TestClock::duration timeBytewiseBursts(BoardClient& client, int bursts)
{
    const auto& image = imageLines();
    const auto started = TestClock::now();
    for (int n = 0; n < bursts; ++n) {
        std::string burst;
        for (int k = 1; k <= 16; ++k)
            burst += BoardClient::recordBytes(image[std::size_t(n * 16 + k)]);
        client.sendBytewise(burst);
        const std::string reply = client.readReply();
        if (reply != "(N)") {
            ADD_FAILURE() << "burst " << n << " answered \"" << reply << "\"";
            break;
        }
    }
    return TestClock::now() - started;
}

TEST(TcpLink, OneByteSendsAreNotHeldBackByDelayedAcknowledgements)
{
    // A board that delayed its acknowledgements would cost some 40 ms per burst.
    SimProcess sim({"--erase-ms", "10"});
    BoardClient client(sim, Transport::Tcp);
    ASSERT_TRUE(eraseBank(client, 1));
    client.sendRecord(imageLines()[0]);
    ASSERT_EQ(client.readReply(), "(N)");
    constexpr int bursts = 40;
    EXPECT_LT(timeBytewiseBursts(client, bursts), bursts * 15ms);
}

TEST(TcpLink, DelayedAckHoldsEveryBytewiseBurstBack)
{
    // The stock policy delays the acknowledgement of a lone byte (40 ms at the
    // least on Linux) once the connection is interactive, and Nagle holds the
    // rest of the burst until it comes.
    SimProcess sim({"--erase-ms", "10", "--delayed-ack"});
    BoardClient client(sim, Transport::Tcp);
    ASSERT_TRUE(eraseBank(client, 1));
    client.sendRecord(imageLines()[0]);
    ASSERT_EQ(client.readReply(), "(N)");
    constexpr int bursts = 20;
    EXPECT_GE(timeBytewiseBursts(client, bursts), bursts * 25ms);
}

// --latency-ms delays every reply from the moment its request is complete, on
// both links, and adds to the other delays.
class Latency : public ::testing::TestWithParam<Transport> {};

// Loopback replies take a few milliseconds; a delay counted twice would not fit.
constexpr auto latencySlack = 200ms;

TEST_P(Latency, EveryReplyLeavesTheDelayAfterItsRequest)
{
    const struct {
        const char* name;
        std::vector<std::string> args;
        TestClock::duration probe;  // the least time each reply can take
        TestClock::duration erase;
        TestClock::duration record;
    } cases[] = {
        {"no latency", {}, 0ms, 100ms, 0ms},
        {"latency", {"--latency-ms", "250"}, 250ms, 350ms, 250ms},
        {"latency and late replies", {"--latency-ms", "250", "--late-ms", "100"}, 350ms, 450ms, 350ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args {"--erase-ms", "100"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SimProcess sim(args);
        BoardClient client(sim, GetParam());
        // Load on the machine can hold any one reply back, a delay counted
        // twice holds back every one: a reply over the bound is asked again,
        // up to three times, and the quickest counts.
        const auto timed = [](const std::function<void()>& prepare, const std::function<std::string()>& ask,
                              const std::string& expected, TestClock::duration least) {
            TestClock::duration quickest = TestClock::duration::max();
            for (int attempt = 0; attempt < 3 && quickest >= least + latencySlack; ++attempt) {
                prepare();
                const auto asked = TestClock::now();
                EXPECT_EQ(ask(), expected);
                const auto took = TestClock::now() - asked;
                EXPECT_GE(took, least);
                quickest = std::min(quickest, took);
            }
            EXPECT_LT(quickest, least + latencySlack);
        };
        const auto nothing = [] {};
        timed(nothing, [&] { return client.ask("(%P75)"); }, "(%FB56347F)", c.probe);
        timed(nothing, [&] { return client.ask("(%F19C)"); }, "(%E1)", c.erase);
        timed(nothing, [&] { client.sendRecord(imageLines()[0]); return client.readReply(); }, "(N)", c.record);
        // A burst's reply is timed from its last record.
        timed([&] {
            for (int k = 1; k < 16; ++k)
                client.sendRecord(imageLines()[std::size_t(k)]);
        }, [&] { client.sendRecord(imageLines()[16]); return client.readReply(); }, "(N)", c.record);
    }
}

std::string nameOf(const ::testing::TestParamInfo<Transport>& info)
{
    return info.param == Transport::Pty ? "Pty" : "Tcp";
}

INSTANTIATE_TEST_SUITE_P(BothLinks, Latency, ::testing::Values(Transport::Pty, Transport::Tcp), nameOf);

} // namespace
