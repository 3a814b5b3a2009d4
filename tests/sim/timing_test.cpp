// Time on the links: --baud paces the pseudo-terminal like a serial line (every
// byte, in either direction, takes 10 bit times from when the line is free), and
// the network link acknowledges at once what the updater sends byte by byte.
#include "tests/sim/board_client.h"

#include <gtest/gtest.h>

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

TEST(TcpLink, OneByteSendsAreNotHeldBackByDelayedAcknowledgements)
{
    // Nagle is on in the client (as in the updater) and every byte is its own
    // send: each waits for the board to acknowledge the last segment. A board
    // that delayed its acknowledgements would cost some 40 ms per burst.
    SimProcess sim({"--erase-ms", "10"});
    BoardClient client(sim, Transport::Tcp);
    ASSERT_TRUE(eraseBank(client, 1));
    const auto& image = imageLines();
    client.sendRecord(image[0]);
    ASSERT_EQ(client.readReply(), "(N)");
    constexpr int bursts = 40;
    const auto started = TestClock::now();
    for (int n = 0; n < bursts; ++n) {
        std::string burst;
        for (int k = 1; k <= 16; ++k)
            burst += BoardClient::recordBytes(image[std::size_t(n * 16 + k)]);
        client.sendBytewise(burst);
        ASSERT_EQ(client.readReply(), "(N)") << "burst " << n;
    }
    EXPECT_LT(TestClock::now() - started, bursts * 15ms);
}

} // namespace
