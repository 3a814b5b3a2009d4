// Every schedule of one and two faults, and a sample of three, on every
// sending of a short write, against a model board on the link's own clock,
// over a serial line and five networks: a board stack that sends at once,
// one with Nagle's algorithm on against an updater that acknowledges at
// once, the same against an updater whose acknowledgements wait for its
// next sending or the 200 ms delayed-ACK timer, a board that answers in
// 20 ms, and a fast board far away behind Nagle's algorithm, whose words
// come paced by the updater's acknowledgements. Then the families of a copy
// followed by a lost sending, or by an "(S)" whose burst's reply is lost, at
// every distance up to a stretch between periodic quiet checks, on a longer
// write, boards answering in 3, 8 and 20 ms. A write that ends complete has
// put every line into the bank, a single fault never keeps a write from
// completing, and every write that ends complete with lines missing belongs
// to the residual docs/pairing.md states (R1, R2): any other fails the check.
#include "loader/outcome.h"
#include "loader/board_session.h"
#include "sim/model_board_link.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Under AddressSanitizer every allocation keeps the stack that made it, for
// reports; tens of thousands of writes allocate millions of times. Where an
// allocation was made is not what this check looks for (the other tests run
// the same code with it), and without it the check takes a fifth less time.
// Every allocation and access is still checked.
extern "C" const char* __asan_default_options()
{
    return "malloc_context_size=0";
}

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
// The pairs whose first fault falls before this sending are about as many as the others.
constexpr int EarlySendings = 3;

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

// Two faults on one sending that come to what one of them does alone: a
// lost sending leaves nothing to spoil, a lost reply nothing but the verdict
// the board keeps, and of two copies only one is said.
bool sameAsOneFault(const ScheduledFault& a, const ScheduledFault& b)
{
    if (a.sending != b.sending)
        return false;
    const auto spoilsTheReply = [](Fault f) { return f != Fault::LostSending && f != Fault::AskAgain; };
    return a.fault == Fault::LostSending || b.fault == Fault::LostSending
           || (a.fault == Fault::LostReply && spoilsTheReply(b.fault))
           || (b.fault == Fault::LostReply && spoilsTheReply(a.fault))
           || (sim::isCopy(a.fault) && sim::isCopy(b.fault));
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

// R1: a copy of the reply to sending k that comes once sending k + 1 has
// gone, and passes for its answer, while sending k + 1 is lost on its way:
// the updater sees a clean exchange, and no updater could tell. A copy said
// right behind its reply comes with it, unless the board's stack holds it
// for our acknowledgement (Nagle's algorithm), which comes with sending k + 1.
bool isIndistinguishable(const std::vector<ScheduledFault>& schedule, bool heldForAcknowledgement)
{
    for (const ScheduledFault& copy : schedule)
        for (const ScheduledFault& lost : schedule)
            if (sim::isCopy(copy.fault) && (copy.fault != Fault::Duplicate || heldForAcknowledgement)
                && lost.fault == Fault::LostSending && lost.sending == copy.sending + 1)
                return true;
    return false;
}

// The sendings that await a reply between two quiet checks: the bursts of
// each segment (0 is line 0, 4 the second address record, 8 the end-of-file
// record's check).
int stretchOf(int sending)
{
    return sending >= 1 && sending <= 3 ? 1 : sending >= 5 && sending <= 7 ? 2 : 0;
}

// R2: a copy said about one answer time after its reply (within the
// board's jitter share of it, so its answer looks like any other) by a board
// busy while it says it, so that every later answer is delayed alike.
bool isCopyInTheBoardsOwnTime(Fault fault)
{
    return fault == Fault::CopyAfterOneAnswer;
}

// R2: a slip no answer time shows, made good by a sending lost later (or an
// "(S)" whose burst's reply is lost) before the next periodic check.
template <typename SameStretch>
bool isSlipNoAnswerShows(const std::vector<ScheduledFault>& schedule, SameStretch sameStretch)
{
    for (const ScheduledFault& copy : schedule) {
        if (!isCopyInTheBoardsOwnTime(copy.fault))
            continue;
        for (const ScheduledFault& repair : schedule)
            if ((repair.fault == Fault::LostSending || repair.fault == Fault::LostReply)
                && repair.sending > copy.sending && sameStretch(copy.sending, repair.sending))
                return true;
    }
    return false;
}

struct Tally {
    long schedules = 0, complete = 0, incomplete = 0, falseComplete = 0;
    long indistinguishable = 0, indistinguishableFalseComplete = 0;
    long hiddenSlips = 0, hiddenSlipFalseComplete = 0;
    std::vector<std::string> falseCompletes;
    std::vector<std::string> indistinguishableFalseCompletes;
    std::vector<std::string> hiddenSlipFalseCompletes;
    std::vector<std::string> singleFaultsNotComplete;
};

enum class LinkModel { Serial, Network, NetworkNagle, NetworkNagleDelayedAck, NetworkQuickBoard, NetworkNagleFarBoard };

// Whether the board answers slowly enough for answer times to judge a slip
// (R2 stands there); on the others every burst waits for a quiet check: the
// serial line's board answers within the computer's blur, and the far
// board's words, held by Nagle's algorithm for our acknowledgements, come a
// round trip apart whatever the board does.
bool answerTimesJudge(LinkModel link)
{
    return link != LinkModel::Serial && link != LinkModel::NetworkNagleFarBoard;
}

sim::LineModel lineOf(LinkModel link)
{
    switch (link) {
    case LinkModel::Serial: return sim::LineModel::serial9600();
    case LinkModel::Network: return sim::LineModel::network();
    case LinkModel::NetworkNagle: return sim::LineModel::networkNagle();
    case LinkModel::NetworkNagleDelayedAck: return sim::LineModel::networkNagleDelayedAck();
    case LinkModel::NetworkQuickBoard: return sim::LineModel::networkQuickBoard();
    case LinkModel::NetworkNagleFarBoard: return sim::LineModel::networkNagleFarBoard();
    }
    return {};
}

const char* nameOf(LinkModel link)
{
    switch (link) {
    case LinkModel::Serial: return "Serial";
    case LinkModel::Network: return "Network";
    case LinkModel::NetworkNagle: return "NetworkNagle";
    case LinkModel::NetworkNagleDelayedAck: return "NetworkNagleDelayedAck";
    case LinkModel::NetworkQuickBoard: return "NetworkQuickBoard";
    case LinkModel::NetworkNagleFarBoard: return "NetworkNagleFarBoard";
    }
    return "?";
}

// Runs one write under the schedule and tallies it; true when it completed.
bool run(LinkModel model, const std::vector<ScheduledFault>& schedule, Tally& tally, std::string* why = nullptr)
{
    const SessionTimings timings; // the board's real figures: the clock is the link's own
    sim::ModelBoardLink link(lineOf(model), schedule, timings.recordReplyWait, sim::ModelBoardLink::Writes::NotKept);
    const WriteResult result = BoardSession(link, twoSegmentImage(), nullptr, timings).writeBank();
    ++tally.schedules;
    const bool residual = isIndistinguishable(schedule, lineOf(model).nagle);
    const bool hiddenSlip = !residual && answerTimesJudge(model) && isSlipNoAnswerShows(schedule, [](int a, int b) {
        return stretchOf(a) != 0 && stretchOf(a) == stretchOf(b);
    });
    tally.indistinguishable += residual ? 1 : 0;
    tally.hiddenSlips += hiddenSlip ? 1 : 0;
    if (result.outcome != WriteOutcome::Complete) {
        ++tally.incomplete;
        if (why)
            *why = std::string(toString(result.outcome)) + ": " + reasonText(result.reason);
        return false;
    }
    ++tally.complete;
    static const std::vector<std::string> whole = recordLines(twoSegmentImage());
    if (!link.bank().holdsExactly(whole)) {
        if (residual) {
            ++tally.indistinguishableFalseComplete;
            if (tally.indistinguishableFalseCompletes.size() < 12)
                tally.indistinguishableFalseCompletes.push_back(describe(schedule));
        } else if (hiddenSlip) {
            ++tally.hiddenSlipFalseComplete;
            if (tally.hiddenSlipFalseCompletes.size() < 12)
                tally.hiddenSlipFalseCompletes.push_back(describe(schedule));
        } else {
            ++tally.falseComplete;
            if (tally.falseCompletes.size() < 10)
                tally.falseCompletes.push_back(describe(schedule));
        }
    }
    return true;
}

void print(LinkModel model, const std::string& what, const Tally& tally)
{
    std::printf("%s, %s: %ld schedules, %ld complete, %ld incomplete, %ld false complete; "
                "indistinguishable from a clean write: %ld schedules, %ld of them complete with lines missing\n",
                nameOf(model), what.c_str(), tally.schedules, tally.complete, tally.incomplete, tally.falseComplete,
                tally.indistinguishable, tally.indistinguishableFalseComplete);
    for (const std::string& schedule : tally.indistinguishableFalseCompletes)
        std::printf("  indistinguishable:%s\n", schedule.c_str());
    std::printf("  a slip no answer time shows: %ld schedules slip and lose a sending before the next quiet check, "
                "%ld of them complete with lines missing\n",
                tally.hiddenSlips, tally.hiddenSlipFalseComplete);
    for (const std::string& schedule : tally.hiddenSlipFalseCompletes)
        std::printf("  slip hidden until a quiet check:%s\n", schedule.c_str());
}

class ExhaustivePairing : public ::testing::TestWithParam<LinkModel> {};

TEST_P(ExhaustivePairing, NoFaultCompletesWithEveryLineSentOnce)
{
    const SessionTimings timings;
    sim::ModelBoardLink link(lineOf(GetParam()), {}, timings.recordReplyWait);
    const WriteResult result = BoardSession(link, twoSegmentImage(), nullptr, timings).writeBank();
    ASSERT_EQ(result.outcome, WriteOutcome::Complete) << reasonText(result.reason);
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
        std::string why;
        const bool complete = run(GetParam(), {fault}, tally, &why);
        if (!complete && fault.sending > 0)
            tally.singleFaultsNotComplete.push_back(describe({fault}) + " " + why);
    }
    print(GetParam(), "one fault", tally);
    EXPECT_EQ(tally.falseComplete, 0) << ::testing::PrintToString(tally.falseCompletes);
    EXPECT_TRUE(tally.singleFaultsNotComplete.empty()) << ::testing::PrintToString(tally.singleFaultsNotComplete);
}

// Every pair of single faults, and "(R)(N)" split at each of its bytes, which
// only two faults on one sending make; cut in two halves by the first fault's
// sending so that no case runs long. A pair whose later fault falls on a
// sending the write with the earlier fault alone never reached is that
// write again, and so is a pair that comes to one fault (sameAsOneFault):
// neither is run twice.
void runEveryTwoFaults(LinkModel model, bool firstHalf)
{
    Tally tally;
    long sameAsOne = 0;
    const std::vector<ScheduledFault> singles = everySingleFault();
    std::vector<int> reached;
    const SessionTimings timings;
    for (const ScheduledFault& fault : singles) {
        sim::ModelBoardLink link(lineOf(model), {fault}, timings.recordReplyWait, sim::ModelBoardLink::Writes::NotKept);
        BoardSession(link, twoSegmentImage(), nullptr, timings).writeBank();
        reached.push_back(link.sendings());
    }
    for (std::size_t i = 0; i < singles.size(); ++i) {
        if ((singles[i].sending < EarlySendings) != firstHalf)
            continue;
        for (std::size_t j = i + 1; j < singles.size(); ++j) {
            if (singles[j].sending >= reached[i] || sameAsOneFault(singles[i], singles[j]))
                ++sameAsOne;
            else
                run(model, {singles[i], singles[j]}, tally);
        }
    }
    for (int sending = 0; sending < SendingsWithFaults; ++sending)
        if ((sending < EarlySendings) == firstHalf)
            for (int at = 3; at <= 5; ++at)
                run(model, {{sending, Fault::ErrorFirst, 1}, {sending, Fault::Split, at}}, tally);
    print(model,
          std::string(firstHalf ? "two faults, the first early" : "two faults, the first late") + " ("
              + std::to_string(sameAsOne) + " more pairs come to one fault)",
          tally);
    EXPECT_EQ(tally.falseComplete, 0) << ::testing::PrintToString(tally.falseCompletes);
}

TEST_P(ExhaustivePairing, NoScheduleOfTwoFaultsFromAnEarlySendingEndsCompleteWithLinesMissing)
{
    runEveryTwoFaults(GetParam(), true);
}

TEST_P(ExhaustivePairing, NoScheduleOfTwoFaultsFromALateSendingEndsCompleteWithLinesMissing)
{
    runEveryTwoFaults(GetParam(), false);
}

TEST_P(ExhaustivePairing, NoSampledScheduleOfThreeFaultsEndsCompleteWithLinesMissing)
{
    Tally tally;
    const std::vector<ScheduledFault> singles = everySingleFault();
    std::mt19937 random(20261213);
    std::uniform_int_distribution<std::size_t> pick(0, singles.size() - 1);
    for (int k = 0; k < 1500; ++k)
        run(GetParam(), {singles[pick(random)], singles[pick(random)], singles[pick(random)]}, tally);
    print(GetParam(), "three faults, sampled", tally);
    EXPECT_EQ(tally.falseComplete, 0) << ::testing::PrintToString(tally.falseCompletes);
}

INSTANTIATE_TEST_SUITE_P(Links, ExhaustivePairing,
                         ::testing::Values(LinkModel::Serial, LinkModel::Network, LinkModel::NetworkNagle,
                                           LinkModel::NetworkNagleDelayedAck, LinkModel::NetworkQuickBoard,
                                           LinkModel::NetworkNagleFarBoard),
                         [](const auto& run) { return std::string(nameOf(run.param)); });

} // namespace

namespace {

// One segment of 40 bursts: room for a copy and a repair up to a whole
// stretch between periodic checks after it.
const FirmwareImage& fortyBurstImage()
{
    static const FirmwareImage image = [] {
        const std::vector<std::string>& carried = FirmwareImage::carried().lines();
        std::vector<std::string> lines(carried.begin(), carried.begin() + 1 + 40 * BurstLength);
        lines.push_back(":00000001FF");
        lines.push_back("");
        return FirmwareImage(lines);
    }();
    return image;
}

struct FamilyLink {
    const char* name;
    sim::LineModel line;
};

// A copy of the reply to burst 20, then a sending lost 1 to 16 bursts later,
// or an "(S)" for burst 21 and the reply to its sending again lost; boards
// answering in 3, 8 and 20 ms over TCP (the board's stack sending at once,
// with Nagle's algorithm on, and with Nagle's algorithm on 10 ms away, so
// that its words come a round trip apart once the pairing slips) and a
// 9600-baud line. What ends complete with lines missing must be R1 (the copy
// standing in for the very next sending's reply) or R2 (a copy in the
// board's own answer time, where answer times judge).
TEST(PairingFamilies, ACopyThenARepairWithinAStretchEndsCompleteWithLinesMissingOnlyInTheResidual)
{
    constexpr int CopyAt = 20;
    const SessionTimings timings;
    const std::vector<std::string> whole = recordLines(fortyBurstImage());
    std::vector<std::string> unexplained;
    long runs = 0, complete = 0, residual = 0;
    for (const int boardMs : {3, 8, 20}) {
        const auto latency = std::chrono::microseconds(boardMs * 1000);
        sim::LineModel network = sim::LineModel::network(), nagle = sim::LineModel::networkNagle(),
                       far = sim::LineModel::networkNagleFarBoard(), serial = sim::LineModel::serial9600();
        network.boardLatency = nagle.boardLatency = far.boardLatency = serial.boardLatency = latency;
        for (const FamilyLink& link : {FamilyLink {"Network", network}, FamilyLink {"NetworkNagle", nagle},
                                       FamilyLink {"NetworkNagleFar", far}, FamilyLink {"Serial", serial}}) {
            // Answer times judge a slip on a board answering in more than
            // four blurs, whose own share of its answer, over the round
            // trip, is more than its jitter share.
            const auto answer = link.line.answerTime();
            const auto own = answer - 2 * link.line.oneWay;
            const bool judged = answer > JudgeableAnswerInBlurs * timings.clockBlur
                                && own > std::max<std::chrono::microseconds>(answer / 4, timings.clockBlur);
            for (const Fault copy : sim::AllFaults) {
                if (!sim::isCopy(copy))
                    continue;
                std::vector<std::vector<ScheduledFault>> schedules;
                for (int distance = 1; distance <= QuietCheckEvery; ++distance)
                    schedules.push_back({{CopyAt, copy, 1}, {CopyAt + distance, Fault::LostSending, 1}});
                schedules.push_back(
                    {{CopyAt, copy, 1}, {CopyAt + 1, Fault::AskAgain, 1}, {CopyAt + 2, Fault::LostReply, 1}});
                for (const auto& schedule : schedules) {
                    sim::ModelBoardLink board(link.line, schedule, timings.recordReplyWait,
                                              sim::ModelBoardLink::Writes::NotKept);
                    const WriteResult result = BoardSession(board, fortyBurstImage(), nullptr, timings).writeBank();
                    ++runs;
                    if (result.outcome != WriteOutcome::Complete)
                        continue;
                    ++complete;
                    if (board.bank().holdsExactly(whole))
                        continue;
                    const bool r1 = isIndistinguishable(schedule, link.line.nagle);
                    const bool r2 = judged && isCopyInTheBoardsOwnTime(copy);
                    if (r1 || r2) {
                        ++residual;
                        continue;
                    }
                    unexplained.push_back(std::to_string(boardMs) + " ms " + link.name + ":" + describe(schedule));
                }
            }
        }
    }
    std::printf("families: %ld writes, %ld complete, %ld complete with lines missing in the residual\n", runs, complete,
                residual);
    EXPECT_TRUE(unexplained.empty()) << ::testing::PrintToString(unexplained);
}

} // namespace
