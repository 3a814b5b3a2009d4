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

// A byte takes 10 bit times on the line.
constexpr microseconds byteTimeAt(int baud)
{
    return microseconds(10'000'000 / baud);
}

// The times below are checked from both sides: at least the line time, and
// less than twice it, where a byte counted twice or a line paced from the
// wrong moment lands. The lines are slow enough that twice the time is far
// beyond what a busy machine adds to a reply (a few hundred milliseconds at
// worst), and the bytes are scheduled on the simulator's own clock, so such
// delays do not add up along the line.
TEST(Pacing, BytesTakeTenBitTimesEachWayFromWhenTheLineIsFree)
{
    constexpr auto byteTime = byteTimeAt(300);
    SimProcess sim({"--baud", "300"});
    BoardClient client(sim, Transport::Pty);
    // Two probes written at once: 12 bytes in. The first reply (11 bytes) starts
    // when the first probe is in; the second waits for the line to be free.
    const auto sent = TestClock::now();
    client.send("(%P75)(%P75)");
    ASSERT_EQ(client.readUntil("(%FB56347F)(%FB56347F)", 10000), "(%FB56347F)(%FB56347F)");
    const std::vector<BoardClient::Piece> pieces = client.pieces();
    const auto firstByte = pieces.front().at - sent;
    const auto lastByte = pieces.back().at - sent;
    EXPECT_GE(firstByte, 7 * byteTime); // 6 bytes in, then 1 out
    EXPECT_GE(lastByte, 28 * byteTime); // 6 in, then 22 out back to back
    EXPECT_LT(lastByte, 2 * 28 * byteTime);
    // Spread out, not written in one go.
    EXPECT_GE(pieces.size(), 5u);
}

TEST(Pacing, BurstIsAnsweredOnlyOnceItHasCrossedTheLine)
{
    constexpr auto byteTime = byteTimeAt(2400);
    SimProcess sim({"--baud", "2400", "--erase-ms", "10"});
    BoardClient client(sim, Transport::Pty);
    ASSERT_TRUE(eraseBank(client, 1));
    client.sendRecord(imageLines()[0]);
    ASSERT_EQ(client.readReply(), "(N)");
    // 16 records of 22 bytes, then 3 bytes back: 355 byte times.
    const auto sent = TestClock::now();
    EXPECT_EQ(sendBurst(client, imageLines(), 1, 10000), "(N)");
    const auto took = TestClock::now() - sent;
    EXPECT_GE(took, 355 * byteTime);
    EXPECT_LT(took, 2 * 355 * byteTime);
}

TEST(Pacing, TheNetworkLinkIsNotPaced)
{
    // At 30 baud the probe and its reply would take 17 x 333 ms on the line:
    // a network link paced like it would not answer within half of that.
    constexpr auto byteTime = byteTimeAt(30);
    SimProcess sim({"--baud", "30"});
    BoardClient client(sim, Transport::Tcp);
    const auto sent = TestClock::now();
    EXPECT_EQ(client.ask("(%P75)", 20000), "(%FB56347F)");
    EXPECT_LT(TestClock::now() - sent, 17 * byteTime / 2);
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

// A delayed acknowledgement comes 40 ms after its segment at the least, and
// the round trip the kernel measures over the bursts' segments shows it: tens
// of milliseconds. Acknowledged at once on loopback, a segment's round trip is
// microseconds; the kernel acknowledges on receipt, whether or not the board's
// process or this one gets the processor soon, so a busy machine leaves the
// figure far below the bound.
constexpr auto delayedRoundTripLeast = std::chrono::microseconds(10000);

TEST(TcpLink, OneByteSendsAreNotHeldBackByDelayedAcknowledgements)
{
    SimProcess sim({"--erase-ms", "10"});
    BoardClient client(sim, Transport::Tcp);
    ASSERT_TRUE(eraseBank(client, 1));
    client.sendRecord(imageLines()[0]);
    ASSERT_EQ(client.readReply(), "(N)");
    constexpr int bursts = 40;
    timeBytewiseBursts(client, bursts);
    const auto roundTrip = client.measuredRoundTrip();
    EXPECT_GE(roundTrip.count(), 0);
    EXPECT_LT(roundTrip, delayedRoundTripLeast) << roundTrip.count() << " us";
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
    const auto roundTrip = client.measuredRoundTrip();
    EXPECT_GE(roundTrip, delayedRoundTripLeast) << roundTrip.count() << " us";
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
        TestClock::duration probe; // the least time each reply can take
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
        timed(
            nothing, [&] { return client.ask("(%P75)"); }, "(%FB56347F)", c.probe);
        timed(
            nothing, [&] { return client.ask("(%F19C)"); }, "(%E1)", c.erase);
        timed(
            nothing,
            [&] {
                client.sendRecord(imageLines()[0]);
                return client.readReply();
            },
            "(N)", c.record);
        // A burst's reply is timed from its last record.
        timed(
            [&] {
                for (int k = 1; k < 16; ++k)
                    client.sendRecord(imageLines()[std::size_t(k)]);
            },
            [&] {
                client.sendRecord(imageLines()[16]);
                return client.readReply();
            },
            "(N)", c.record);
    }
}

// The report says when each reply was written, on the clock every process
// here shares: each one after its request went and before it was read, so a
// test can tell how late this computer let a reader take it.
TEST_P(Latency, TheReportSaysWhenEachReplyWasWritten)
{
    SimProcess sim({"--latency-ms", "20"});
    BoardClient client(sim, GetParam());
    const auto usOf
        = [](TestClock::time_point at) { return duration_cast<microseconds>(at.time_since_epoch()).count(); };
    std::vector<std::pair<long long, long long>> askedAndRead;
    for (int k = 0; k < 3; ++k) {
        const long long asked = usOf(TestClock::now());
        ASSERT_EQ(client.ask("(%P75)"), "(%FB56347F)");
        askedAndRead.emplace_back(asked, usOf(client.pieces().front().at));
    }
    const std::vector<long long> written = sim.report().outputWrittenAtUs;
    ASSERT_EQ(written.size(), askedAndRead.size());
    for (std::size_t k = 0; k < written.size(); ++k) {
        EXPECT_GE(written[k], askedAndRead[k].first + 20'000) << "reply " << k;
        EXPECT_LE(written[k], askedAndRead[k].second) << "reply " << k;
    }
}

std::string nameOf(const ::testing::TestParamInfo<Transport>& info)
{
    return info.param == Transport::Pty ? "Pty" : "Tcp";
}

INSTANTIATE_TEST_SUITE_P(BothLinks, Latency, ::testing::Values(Transport::Pty, Transport::Tcp), nameOf);

} // namespace
