// A bank written over TCP to boards whose network side is not the quick one:
// the stock delayed acknowledgements, a round trip on every reply, and a board
// that stops reading its socket in the middle of a write. The image must arrive
// whole, and a stalled board must end the write without a record cut in two.
#include "loader/outcome.h"
#include "tests/loader/board_fixture.h"

using namespace loader;

namespace {

std::vector<std::string> imageHead(std::size_t count)
{
    const std::vector<std::string> records = BoardFixture::imageRecords();
    return {records.begin(), records.begin() + static_cast<long>(count)};
}

struct NetworkCase {
    const char* name;
    std::vector<std::string> options;
};

void PrintTo(const NetworkCase& networkCase, std::ostream* os)
{
    *os << networkCase.name;
}

std::string caseName(const ::testing::TestParamInfo<NetworkCase>& info)
{
    return info.param.name;
}

class NetworkWrite : public ::testing::TestWithParam<NetworkCase>, public BoardFixture {};

TEST_P(NetworkWrite, TheBankEqualsTheImageWithEveryLineSentOnce)
{
    startSim(GetParam().options);
    openLink(Link::Network);
    const WriteResult result = updateBank(Bank::M1);
    EXPECT_EQ(result.outcome, WriteOutcome::Complete)
        << toString(result.outcome) << ": " << reasonText(result.reason) << " at line " << result.lastLine;
    EXPECT_TRUE(recorder.repeats.empty());
    const SimReport report = sim().report();
    expectComplete(report.m1);
    EXPECT_EQ(report.m1.badRecords, 0);
    EXPECT_EQ(static_cast<long>(recorder.resynchronisations.size()), recorder.timingTrips());
    if (recorder.timingTrips() > 0)
        return; // a busy computer's trip back sent some lines again
    const std::size_t recordLines = imageRecords().size();
    for (std::size_t line = 0; line < recordLines; ++line)
        ASSERT_EQ(report.m1.sends(line), 1) << "line " << line;
}

const NetworkCase NetworkCases[] = {
    {"DelayedAcknowledgements", {"--delayed-ack"}},
    {"DelayedAcknowledgementsAndARoundTrip", {"--delayed-ack", "--latency-ms", "3"}},
};

INSTANTIATE_TEST_SUITE_P(Boards, NetworkWrite, ::testing::ValuesIn(NetworkCases), caseName);

class StalledBoard : public ::testing::Test, public BoardFixture {};

// Record 200 is the eighth of the thirteenth burst (line 0, then twelve bursts
// of 16): the board stops reading in the middle of a burst and never answers
// it. Every sending of that burst is small enough for the kernel's buffers, so
// the write gives the burst up; what the board took must be whole records.
TEST_F(StalledBoard, AWriteToABoardThatStopsReadingEndsWithoutADamagedRecord)
{
    constexpr int StopAfter = 200;
    constexpr int StalledBurstStart = 1 + 12 * BurstLength;
    // Ten sendings of the stalled burst are waited out: a tenth of the board's figures.
    timings = SessionTimings {}.scaled(10);
    startSim({"--stop-reading-after", std::to_string(StopAfter)});
    openLink(Link::Network);
    const WriteResult result = updateBank(Bank::M1);

    ASSERT_TRUE(result.outcome == WriteOutcome::Incomplete || result.outcome == WriteOutcome::LinkFailed)
        << toString(result.outcome);
    if (result.outcome == WriteOutcome::Incomplete) {
        EXPECT_EQ(result.reason, IncompleteReason::BurstNotAcknowledged);
        EXPECT_EQ(result.lastLine, StalledBurstStart);
        EXPECT_EQ(recorder.maxAttempts, MaxBurstSendings);
    } else {
        // A send cut short closes the link: nothing may follow part of a record.
        EXPECT_FALSE(link().isOpen());
    }
    // Nothing past the stalled burst was sent.
    ASSERT_FALSE(recorder.records.empty());
    EXPECT_LT(*std::max_element(recorder.records.begin(), recorder.records.end()), StalledBurstStart + BurstLength);

    const SimReport report = sim().report();
    EXPECT_TRUE(report.readingStopped);
    EXPECT_EQ(report.m1.recordsTaken, StopAfter);
    EXPECT_EQ(report.m1.badRecords, 0);
    EXPECT_EQ(report.m1.lines, imageHead(StalledBurstStart));
    EXPECT_FALSE(report.m1.eofReceived);
}

// A stalled board whose buffers fill: the link is handed more than the kernel
// can take, takes part of it and then no more. The board now holds the start of
// a record and would read whatever came next as its rest, so the link must end
// the connection instead of staying open for the next command.
TEST_F(StalledBoard, ASendTheKernelTakesOnlyInPartClosesTheConnection)
{
    // The send limit is waited out: a second, less than half the board's own,
    // and twice it is far more than a busy machine adds to the one wait.
    timings.sendLimit = std::chrono::milliseconds(1000);
    startSim({"--stop-reading-after", "1"});
    // The system's own send buffer on loopback grows to megabytes; a small one
    // makes the kernel refuse the rest of this write within a few kilobytes.
    tcpClient.connection()->setSendBufferSize(4096);
    openLink(Link::Network);
    ASSERT_EQ(session().probe().outcome, ProbeOutcome::Versions);
    ASSERT_EQ(session().erase(Bank::M1).outcome, EraseOutcome::Erased);

    // Line 0 is the last record the board reads; then the rest of the image at once.
    const std::vector<std::string> records = imageRecords();
    ASSERT_TRUE(link().write(recordWireBytes(records[0])));
    std::string rest;
    for (std::size_t line = 1; line < records.size(); ++line)
        rest += recordWireBytes(records[line]);

    Stopwatch timer;
    timer.start();
    EXPECT_FALSE(link().write(rest));
    EXPECT_GE(timer.elapsed(), timings.sendLimit.count() - 50);
    EXPECT_LT(timer.elapsed(), 2 * timings.sendLimit.count());
    EXPECT_FALSE(link().isOpen());
    EXPECT_FALSE(tcpClient.isActive());

    // The next command finds no link instead of following the cut record.
    EXPECT_EQ(session().probe().outcome, ProbeOutcome::LinkFailed);
    const SimReport report = sim().report();
    EXPECT_EQ(report.probes, 1);
    EXPECT_EQ(report.m1.recordsTaken, 1);
    EXPECT_EQ(report.m1.badRecords, 0);
}

} // namespace
