// The loader the simulator plays, over both links: probe, erase, a whole
// image taken line for line, and bursts that must be asked for again.
#include "tests/sim/board_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

class Loader : public ::testing::TestWithParam<Transport> {
protected:
    Transport link() const { return GetParam(); }
};

std::string nameOf(const ::testing::TestParamInfo<Transport>& info)
{
    return info.param == Transport::Pty ? "Pty" : "Tcp";
}

std::vector<std::string> slice(const std::vector<std::string>& lines, std::size_t from, std::size_t count)
{
    return {lines.begin() + long(from), lines.begin() + long(from + count)};
}

TEST_P(Loader, ProbeIsAnsweredWithTheVersionsAndTheirSum)
{
    SimProcess plain;
    BoardClient client(plain, link());
    EXPECT_EQ(client.ask("(%P75)"), "(%FB56347F)");

    // 0x25 + 0x46 + 0x42 + 'A' + '9' + 'x' + '0' = 0x1CF.
    SimProcess other({"--versions", "A9x0"});
    BoardClient second(other, link());
    EXPECT_EQ(second.ask("(%P75)"), "(%FBA9x0CF)");
    EXPECT_EQ(other.report().probes, 1);
}

TEST_P(Loader, EraseIsAnsweredAfterTheDelayAndOpensOnlyThatBank)
{
    // An erase of a second: far longer than a busy machine holds a reply up,
    // so an erase timed twice, or from a later moment, crosses twice it.
    constexpr auto erase = 1000ms;
    SimProcess sim({"--erase-ms", std::to_string(erase.count())});
    BoardClient client(sim, link());
    const auto asked = TestClock::now();
    client.send("(%F29D)");
    // A record sent while the bank is being erased finds no bank to go to.
    client.sendRecord(imageLines()[0]);
    EXPECT_EQ(client.readReply(5000), "(%E2)");
    const auto took = TestClock::now() - asked;
    EXPECT_GE(took, erase);
    EXPECT_LT(took, 2 * erase);

    client.sendRecord(imageLines()[0]);
    EXPECT_EQ(client.readReply(), "(N)");
    const SimReport report = sim.report();
    EXPECT_EQ(report.erases, 1);
    EXPECT_EQ(report.recordsWithoutBank, 1);
    EXPECT_EQ(report.m2.erases, 1);
    EXPECT_TRUE(report.m2.open);
    EXPECT_EQ(report.m2.lines, slice(imageLines(), 0, 1));
    EXPECT_EQ(report.m1.erases, 0);
    EXPECT_FALSE(report.m1.open);
}

TEST_P(Loader, WholeImageIsTakenLineForLine)
{
    SimProcess sim({"--erase-ms", "20"});
    BoardClient client(sim, link());
    ASSERT_TRUE(eraseBank(client, 2));
    const std::vector<std::string> replies = writeImage(client);

    // 3 address records and 651 bursts, each acknowledged at once; the
    // end-of-file record gets no reply.
    ASSERT_EQ(replies.size(), 3u + 651u + 1u);
    EXPECT_EQ(std::count(replies.begin(), replies.end(), "(N)"), 654);
    EXPECT_EQ(replies.back(), "");

    const SimReport report = sim.reportWhen([](const SimReport& r) { return r.m2.eofReceived; });
    const auto& image = imageLines();
    EXPECT_EQ(report.m2.lines, slice(image, 0, 10420));
    EXPECT_EQ(report.m2.lineSends, std::vector<int>(10420, 1));
    EXPECT_TRUE(report.m2.eofReceived);
    EXPECT_FALSE(report.m2.open);
    EXPECT_EQ(report.m2.recordsTaken, 10420);
    EXPECT_EQ(report.m2.burstsAcked, 651);
    EXPECT_EQ(report.m2.badRecords, 0);
    EXPECT_EQ(report.m2.burstsAskedAgain, 0);
    EXPECT_EQ(report.m1.recordsTaken, 0);
    // Without --version-after-write the board reports what it reported before.
    EXPECT_EQ(client.ask("(%P75)"), "(%FB56347F)");
}

// --version-after-write: the board reports the new version for a bank only
// once a write into it has ended with its end-of-file record; an erase alone,
// or the other bank, keeps what it had.
TEST_P(Loader, ACompleteWriteChangesThatBanksReportedVersion)
{
    SimProcess sim({"--erase-ms", "20", "--version-after-write", "57"});
    BoardClient client(sim, link());
    ASSERT_TRUE(eraseBank(client, 2));
    EXPECT_EQ(client.ask("(%P75)"), "(%FB56347F)");
    ASSERT_TRUE(eraseBank(client, 2));
    writeImage(client);
    const SimReport report = sim.reportWhen([](const SimReport& r) { return r.m2.eofReceived; });
    EXPECT_EQ(report.versions, "5657");
    EXPECT_EQ(client.ask("(%P75)"), "(%FB565784)");
}

// How a burst of image lines 1..16 can go wrong on its way to the board.
struct SpoiledBurst {
    const char* name;
    std::function<std::vector<std::string>(std::vector<std::string>)> spoil;
};

TEST_P(Loader, SpoiledBurstIsAskedForAgainAndTheGoodRepeatTaken)
{
    const std::vector<SpoiledBurst> cases = {
        {"checksum of a middle record",
         [](auto b) {
             b[5] = withBadChecksum(b[5]);
             return b;
         }},
        {"checksum of the closing record",
         [](auto b) {
             b[15] = withBadChecksum(b[15]);
             return b;
         }},
        {"a data byte changed",
         [](auto b) {
             b[3][12] = b[3][12] == 'A' ? 'B' : 'A';
             return b;
         }},
        {"a record missing",
         [](auto b) {
             b.erase(b.begin() + 7);
             return b;
         }},
        {"two records swapped",
         [](auto b) {
             std::swap(b[2], b[3]);
             return b;
         }},
        {"a record of 15 bytes",
         [](auto b) {
             b[4] = makeRecord(0x00, 0x0040, std::vector<std::uint8_t>(15, 0x11));
             return b;
         }},
    };
    SimProcess sim({"--erase-ms", "10"});
    BoardClient client(sim, link());
    const auto& image = imageLines();
    const std::vector<std::string> burst = slice(image, 1, 16);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(eraseBank(client, 1));
        client.sendRecord(image[0]);
        ASSERT_EQ(client.readReply(), "(N)");
        const std::vector<std::string> spoiled = c.spoil(burst);
        for (const auto& line : spoiled)
            client.sendRecord(line);
        EXPECT_EQ(client.readReply(), "(S)");
        EXPECT_EQ(sendBurst(client, burst, 0), "(N)");

        const SimReport report = sim.report();
        EXPECT_EQ(report.m1.lines, slice(image, 0, 17));
        EXPECT_EQ(report.m1.burstsAskedAgain, 1);
        EXPECT_EQ(report.m1.burstsAcked, 1);
        EXPECT_GE(report.m1.badRecords, 1);
        EXPECT_EQ(report.m1.recordsTaken, 1 + int(spoiled.size()) + 16);
        EXPECT_EQ(report.m1.sends(0), 1);
        EXPECT_EQ(report.m1.sends(1), 2);
        EXPECT_EQ(report.m1.sends(16), 2);
    }
}

TEST_P(Loader, SegmentsOnlyGoForwardsAndBurstsMayComeAgain)
{
    SimProcess sim({"--erase-ms", "10"});
    BoardClient client(sim, link());
    const auto& image = imageLines();
    ASSERT_TRUE(eraseBank(client, 1));
    client.sendRecord(image[0]);
    ASSERT_EQ(client.readReply(), "(N)");
    // Blocks may leave gaps (the image does), and within a segment a sender
    // that went back to a point it is sure of sends earlier blocks again: the
    // bank keeps every record at its address.
    EXPECT_EQ(sendBurst(client, image, 17), "(N)");
    EXPECT_EQ(sendBurst(client, image, 1), "(N)");
    EXPECT_EQ(sendBurst(client, image, 17), "(N)");
    // An address record must raise the segment.
    client.sendRecord(makeRecord(0x04, 0x0000, {0x00, 0x00}));
    EXPECT_EQ(client.readReply(), "(S)");
    client.sendRecord(image[4049]);
    EXPECT_EQ(client.readReply(), "(N)");

    std::vector<std::string> expected = slice(image, 0, 33);
    expected.push_back(image[4049]);
    const SimReport report = sim.report();
    EXPECT_EQ(report.m1.lines, expected);
    EXPECT_EQ(report.m1.sends(1), 1);
    EXPECT_EQ(report.m1.sends(17), 2);
}

TEST_P(Loader, RecordLengthComesFromTheByteCountNotFromColons)
{
    // A record that stops coming is given up after 100 ms of silence.
    SimProcess sim({"--erase-ms", "10", "--gap-ms", "100"});
    BoardClient client(sim, link());
    // Data bytes that look like frame characters: ":" (0x3A), "(" and ")".
    std::vector<std::string> lines {makeRecord(0x04, 0x0000, {0x00, 0x00})};
    for (std::uint16_t k = 0; k < 16; ++k) {
        std::vector<std::uint8_t> data(16, 0x3A);
        data[1] = '(';
        data[2] = ')';
        data[3] = std::uint8_t(k);
        lines.push_back(makeRecord(0x00, std::uint16_t(0x0100 + k * 16), data));
    }
    ASSERT_TRUE(eraseBank(client, 1));
    client.send("zz"); // stray bytes between frames are passed over
    client.sendRecord(lines[0]);
    EXPECT_EQ(client.readReply(), "(N)");
    EXPECT_EQ(sendBurst(client, lines, 1), "(N)");

    // A record that breaks off is given up after the gap of silence; the
    // burst sent again afterwards is framed afresh. The silence is counted
    // from when the board has the broken record's bytes.
    const long long before = sim.report().bytesReceived;
    client.send(std::string(":\x10\x02\x00\x00:::", 8));
    ASSERT_EQ(sim.reportWhen([&](const SimReport& r) { return r.bytesReceived == before + 8; }).bytesReceived,
              before + 8);
    std::this_thread::sleep_for(150ms); // the silence itself: longer than the gap of 100 ms
    EXPECT_EQ(sendBurst(client, lines, 1), "(N)");

    const SimReport report = sim.report();
    EXPECT_EQ(report.m1.lines, lines);
    EXPECT_EQ(report.noiseBytes, 2);
    EXPECT_EQ(report.m1.badRecords, 1);
    EXPECT_EQ(report.m1.sends(1), 2);
}

TEST_P(Loader, ServesTheLinkAgainAfterTheFarEndCloses)
{
    SimProcess sim;
    // The second round comes back at once; the third once the board has seen
    // the line drop.
    int endsSeen = 0;
    for (int round = 0; round < 3; ++round) {
        if (round == 2) {
            const SimReport seen = sim.reportWhen([&](const SimReport& r) { return r.linksEnded > endsSeen; });
            ASSERT_GT(seen.linksEnded, endsSeen) << "the board never saw the line drop";
        }
        BoardClient client(sim, link());
        EXPECT_EQ(client.ask("(%P75)"), "(%FB56347F)") << "round " << round;
        endsSeen = sim.report().linksEnded;
    }
    EXPECT_EQ(sim.report().probes, 3);
}

TEST(TcpLink, ServesOneConnectionAtATime)
{
    SimProcess sim({}, false, true);
    auto first = std::make_unique<BoardClient>(sim, Transport::Tcp);
    // A record cut off when its connection ends is not completed by the next one.
    first->send(std::string(":\x10\x00", 3));
    BoardClient second(sim, Transport::Tcp);
    EXPECT_EQ(second.ask("(%P75)", 300), "");
    first.reset();
    EXPECT_EQ(second.readReply(), "(%FB56347F)");
}

INSTANTIATE_TEST_SUITE_P(BothLinks, Loader, ::testing::Values(Transport::Pty, Transport::Tcp), nameOf);

} // namespace
