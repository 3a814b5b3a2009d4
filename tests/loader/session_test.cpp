// The loader against the simulated board, over both links: probe, erase and a
// full write of either bank, byte for byte.
#include "tests/loader/board_fixture.h"

#include <algorithm>
#include <ctime>

using namespace loader;

namespace {

double processCpuSeconds()
{
    timespec t {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

TEST_P(BoardTest, ProbeGivesBothBanksVersions)
{
    startSim({"--versions", "5634"});
    openLink(GetParam());
    const ProbeResult result = session().probe();
    EXPECT_EQ(result.outcome, ProbeOutcome::Versions);
    EXPECT_EQ(result.bank1Version, "56");
    EXPECT_EQ(result.bank2Version, "34");
    EXPECT_EQ(recorder.commands, std::vector<std::string> {"(%P75)"});
    EXPECT_EQ(sim().report().probes, 1);
}

TEST_P(BoardTest, EitherBankTakesTheWholeImageEachLineOnce)
{
    startSim();
    openLink(GetParam());
    for (Bank bank : {Bank::M1, Bank::M2}) {
        SCOPED_TRACE(bankNumber(bank));
        const WriteResult result = updateBank(bank);
        EXPECT_EQ(result.outcome, WriteOutcome::Complete);
        EXPECT_EQ(recorder.lastProgress, 100);
        EXPECT_TRUE(recorder.repeats.empty());
        EXPECT_EQ(static_cast<long>(recorder.resynchronisations.size()), recorder.timingTrips())
            << ::testing::PrintToString(recorder.resynchronisations);
        const SimReport report = sim().report();
        const SimBank& written = bank == Bank::M1 ? report.m1 : report.m2;
        expectComplete(written);
        EXPECT_EQ(written.badRecords, 0);
        EXPECT_EQ(recorder.steps.front(), WriteStep::Sending);
        EXPECT_EQ(recorder.steps.back(), WriteStep::Checking);
        if (recorder.timingTrips() == 0) {
            // Nothing went wrong: the write only sent and checked.
            EXPECT_EQ(recorder.maxAttempts, 1);
            const std::size_t recordLines = imageRecords().size();
            for (std::size_t line = 0; line < recordLines; ++line)
                ASSERT_EQ(written.sends(line), 1) << "line " << line;
            EXPECT_EQ(std::count(recorder.steps.begin(), recorder.steps.end(), WriteStep::LettingQuiet), 0);
        }
        recorder.steps.clear();
        recorder.resynchronisations.clear();
        recorder.maxAttempts = 0;
    }
    EXPECT_EQ(sim().report().erases, 2);
}

TEST_P(BoardTest, AnOldLoaderIsRecognised)
{
    for (const char* kind : {"I", "L", "FA"}) {
        SCOPED_TRACE(kind);
        startSim({"--old-loader", kind});
        openLink(GetParam());
        EXPECT_EQ(session().probe().outcome, ProbeOutcome::OldLoader);
        serialPort.close();
        tcpClient.close();
    }
}

TEST_P(BoardTest, ASilentBoardIsWaitedForWithoutBurningTheProcessor)
{
    // The board's own wait of a second: a wait that went on past it (counted
    // twice, or begun again) crosses twice it, which no busy machine adds.
    timings.probeWait = SessionTimings {}.probeWait;
    startSim({"--mute"});
    openLink(GetParam());
    Stopwatch timer;
    timer.start();
    const double before = processCpuSeconds();
    const ProbeResult result = session().probe();
    const double used = processCpuSeconds() - before;
    EXPECT_EQ(result.outcome, ProbeOutcome::NoReply);
    const long long wait = timings.probeWait.count();
    EXPECT_GE(timer.elapsed(), wait - 10);
    EXPECT_LT(timer.elapsed(), 2 * wait);
    // A quarter of the wait: a wait that spins takes all of it.
    EXPECT_LT(used, 0.25 * static_cast<double>(wait) / 1000) << "the reply wait spins";
}

// At 9600 baud the end-of-file record takes a while on the line: the verdict
// comes only once the board has it.
TEST(SerialDrain, TheVerdictWaitsUntilTheBoardHasTheLastRecord)
{
    BoardFixture board;
    board.startSim({"--baud", "9600"});
    board.openLink(Link::Serial);
    const SimBank before = board.sim().report().m1;
    EXPECT_FALSE(before.eofReceived);
    // Only the end of a write is of interest: a short image with the same layout
    // as the carried one (an address record, one burst, the end record).
    std::vector<std::string> lines = {":020000040000FA"};
    for (int k = 0; k < 16; ++k)
        lines.push_back(FirmwareImage::carried().line(1 + k));
    lines.push_back(":00000001FF");
    lines.push_back("");
    const FirmwareImage shortImage(lines);
    ASSERT_EQ(board.session().erase(Bank::M1).outcome, EraseOutcome::Erased);
    const WriteResult result = BoardSession(board.link(), shortImage, &board.recorder).writeBank();
    ASSERT_EQ(result.outcome, WriteOutcome::Complete);
    EXPECT_TRUE(board.sim().report().m1.eofReceived) << "the verdict came before the board had every byte";
}

INSTANTIATE_TEST_SUITE_P(BothLinks, BoardTest, ::testing::Values(Link::Serial, Link::Network), linkParamName);

} // namespace
