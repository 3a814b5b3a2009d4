// Every schedule of one and two faults, and a sample of three, on every
// sending of a short write, over a serial line and a network, against a model
// board on the link's own clock: a write that ends complete has put every line
// into the bank, and a single fault never keeps a write from completing.
#include "loader/board_session.h"
#include "sim/model_board_link.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace loader;
using sim::Fault;
using sim::ScheduledFault;

namespace {

// Two segments of three bursts each: line 0, three bursts, the second address
// record, three bursts, the end-of-file record. Eight sendings await a reply
// when nothing goes wrong.
const FirmwareImage& twoSegmentImage()
{
    static const FirmwareImage image = [] {
        const std::vector<std::string>& carried = FirmwareImage::carried().lines();
        const std::size_t secondAddress = 1 + 253 * BurstLength;
        std::vector<std::string> lines(carried.begin(), carried.begin() + 1 + 3 * BurstLength);
        lines.insert(lines.end(), carried.begin() + secondAddress,
                     carried.begin() + secondAddress + 1 + 3 * BurstLength);
        lines.push_back(":00000001FF");
        lines.push_back("");
        return FirmwareImage(lines);
    }();
    return image;
}

std::vector<std::string> recordLines(const FirmwareImage& image)
{
    std::vector<std::string> records;
    for (const std::string& line : image.lines())
        if (!line.empty())
            records.push_back(line);
    return records;
}

// Faults may fall on any of the first sendings, repeats included: the eight
// of a clean write and the repeats a fault or two bring.
constexpr int SendingsWithFaults = 10;

// Every fault one sending can have, "(N)" split at each of its bytes.
std::vector<ScheduledFault> everySingleFault()
{
    std::vector<ScheduledFault> faults;
    for (int sending = 0; sending < SendingsWithFaults; ++sending) {
        for (Fault fault : sim::AllFaults) {
            if (fault == Fault::Split) {
                faults.push_back({sending, fault, 1});
                faults.push_back({sending, fault, 2});
            } else {
                faults.push_back({sending, fault, 1});
            }
        }
    }
    return faults;
}

// Every pair of those; and "(R)(N)" split at each of its bytes, which only
// two faults on one sending make.
std::vector<std::vector<ScheduledFault>> everyTwoFaults()
{
    const std::vector<ScheduledFault> singles = everySingleFault();
    std::vector<std::vector<ScheduledFault>> schedules;
    for (std::size_t i = 0; i < singles.size(); ++i)
        for (std::size_t j = i + 1; j < singles.size(); ++j)
            schedules.push_back({singles[i], singles[j]});
    for (int sending = 0; sending < SendingsWithFaults; ++sending)
        for (int at = 3; at <= 5; ++at)
            schedules.push_back({{sending, Fault::ErrorFirst, 1}, {sending, Fault::Split, at}});
    return schedules;
}

std::string describe(const std::vector<ScheduledFault>& schedule)
{
    std::ostringstream text;
    for (const ScheduledFault& fault : schedule) {
        text << " [sending " << fault.sending << ": " << sim::faultName(fault.fault);
        if (fault.fault == Fault::Split)
            text << " at " << fault.splitAt;
        text << "]";
    }
    return text.str();
}

struct Tally {
    long schedules = 0, complete = 0, incomplete = 0, falseComplete = 0;
    std::vector<std::string> falseCompletes;
    std::vector<std::string> singleFaultsNotComplete;
};

class ExhaustivePairing : public ::testing::TestWithParam<bool> {
protected:
    sim::LineModel line() const { return GetParam() ? sim::LineModel::serial9600() : sim::LineModel::network(); }
    const char* linkName() const { return GetParam() ? "serial 9600" : "network"; }

    // Runs one write under the schedule and tallies it; true when it completed.
    bool run(const std::vector<ScheduledFault>& schedule, Tally& tally) const
    {
        const SessionTimings timings;  // the board's real figures: the clock is the link's own
        sim::ModelBoardLink link(line(), schedule, timings.recordReplyWait);
        const WriteResult result = BoardSession(link, twoSegmentImage(), nullptr, timings).writeBank();
        ++tally.schedules;
        const bool whole = link.bank().lines() == recordLines(twoSegmentImage());
        if (result.outcome != WriteOutcome::Complete) {
            ++tally.incomplete;
            return false;
        }
        ++tally.complete;
        if (!whole) {
            ++tally.falseComplete;
            if (tally.falseCompletes.size() < 10)
                tally.falseCompletes.push_back(describe(schedule));
        }
        return true;
    }

    void print(const char* what, const Tally& tally) const
    {
        std::printf("%s, %s: %ld schedules, %ld complete, %ld incomplete, %ld false complete\n", linkName(), what,
                    tally.schedules, tally.complete, tally.incomplete, tally.falseComplete);
    }
};

TEST_P(ExhaustivePairing, NoFaultCompletesWithEveryLineSentOnce)
{
    const SessionTimings timings;
    sim::ModelBoardLink link(line(), {}, timings.recordReplyWait);
    const WriteResult result = BoardSession(link, twoSegmentImage(), nullptr, timings).writeBank();
    ASSERT_EQ(result.outcome, WriteOutcome::Complete) << toString(result.reason);
    EXPECT_EQ(link.bank().lines(), recordLines(twoSegmentImage()));
    EXPECT_EQ(link.sendings(), 8);
    EXPECT_EQ(result.resynchronisations, 0);
}

// One fault anywhere: the write completes with the whole image (only line 0,
// which the write sends once and gives up on when it is not taken, may end it
// "not started").
TEST_P(ExhaustivePairing, EverySingleFaultCompletesWithTheWholeImage)
{
    Tally tally;
    for (const ScheduledFault& fault : everySingleFault()) {
        const bool complete = run({fault}, tally);
        if (!complete && fault.sending > 0)
            tally.singleFaultsNotComplete.push_back(describe({fault}));
    }
    print("one fault", tally);
    EXPECT_EQ(tally.falseComplete, 0) << ::testing::PrintToString(tally.falseCompletes);
    EXPECT_TRUE(tally.singleFaultsNotComplete.empty()) << ::testing::PrintToString(tally.singleFaultsNotComplete);
}

TEST_P(ExhaustivePairing, NoScheduleOfTwoFaultsEndsCompleteWithLinesMissing)
{
    Tally tally;
    for (const std::vector<ScheduledFault>& schedule : everyTwoFaults())
        run(schedule, tally);
    print("two faults", tally);
    EXPECT_EQ(tally.falseComplete, 0) << ::testing::PrintToString(tally.falseCompletes);
}

TEST_P(ExhaustivePairing, NoSampledScheduleOfThreeFaultsEndsCompleteWithLinesMissing)
{
    Tally tally;
    const std::vector<ScheduledFault> singles = everySingleFault();
    std::mt19937 random(20261213);
    std::uniform_int_distribution<std::size_t> pick(0, singles.size() - 1);
    for (int k = 0; k < 3000; ++k)
        run({singles[pick(random)], singles[pick(random)], singles[pick(random)]}, tally);
    print("three faults, sampled", tally);
    EXPECT_EQ(tally.falseComplete, 0) << ::testing::PrintToString(tally.falseCompletes);
}

INSTANTIATE_TEST_SUITE_P(Links, ExhaustivePairing, ::testing::Values(true, false),
                         [](const auto& run) { return std::string(run.param ? "Serial" : "Network"); });

} // namespace
