// The link fed from bytes given beforehand: one chunk per wait, silence that
// ends a wait at its deadline on the link's own clock, a link that breaks or
// never drains; and the loader's write over it, where no real time passes.
#include "loader/outcome.h"
#include "loader/board_session.h"
#include "loader/byte_stream_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace loader;
using namespace std::chrono_literals;

namespace {

// An address record, one burst of 16 data records, the end record.
const FirmwareImage& shortImage()
{
    static const FirmwareImage image([] {
        std::vector<std::string> lines = {":020000040000FA"};
        for (int k = 0; k < 16; ++k)
            lines.push_back(FirmwareImage::carried().line(1 + k));
        lines.push_back(":00000001FF");
        lines.push_back("");
        return lines;
    }());
    return image;
}

} // namespace

TEST(ByteStreamLink, EachWaitTakesOneChunkAndAReplySplitOverChunksComesWhole)
{
    // A chunk is one read: of the replies it completes only the last is kept.
    ByteStreamLink link({"xx(%F", "B01", "02)(R)(N", ")", "(S)"});
    const auto start = link.now();
    EXPECT_EQ(link.waitForReply(start + 1s), "(R)");
    EXPECT_EQ(link.chunksLeft(), 2u);
    EXPECT_EQ(link.now() - start, 3 * ByteStreamLink::ChunkInterval);
    EXPECT_EQ(link.waitForReply(start + 1s), "(N)");
    EXPECT_EQ(link.chunksLeft(), 1u);
}

TEST(ByteStreamLink, RepliesThatCameInSeparateReadsWaitTheirTurn)
{
    ByteStreamLink link({"(N)", "(S)"});
    link.pause(link.now() + 1s);
    EXPECT_EQ(link.chunksLeft(), 0u);
    // Already received: no time passes.
    const auto taken = link.now();
    EXPECT_EQ(link.waitForReply(taken + 1s), "(N)");
    EXPECT_EQ(link.waitForReply(taken + 1s), "(S)");
    EXPECT_EQ(link.now(), taken);
}

TEST(ByteStreamLink, SilenceEndsAWaitAtItsDeadlineWithoutRealTimePassing)
{
    const auto realStart = Clock::now();
    ByteStreamLink link({"", "(N)"});
    const auto deadline = link.now() + 10s;
    EXPECT_EQ(link.waitForReply(deadline), std::nullopt);
    EXPECT_EQ(link.now(), deadline);
    EXPECT_EQ(link.waitForReply(link.now() + 10s), "(N)");
    // With the chunks gone the board stays silent, however long the wait.
    const auto later = link.now() + 1h;
    EXPECT_EQ(link.waitForReply(later), std::nullopt);
    EXPECT_EQ(link.now(), later);
    link.pause(link.now() + 1h);
    EXPECT_EQ(link.now(), later + 1h);
    // Waited out in real time, the first wait alone would take 10 s.
    EXPECT_LT(Clock::now() - realStart, 5s);
}

TEST(ByteStreamLink, ABrokenLinkRefusesThatWriteAndEveryLaterOne)
{
    ByteStreamLink link({"(N)"});
    link.breakAtWrite(1);
    EXPECT_TRUE(link.write("first"));
    EXPECT_TRUE(link.isOpen());
    EXPECT_FALSE(link.write("second"));
    EXPECT_FALSE(link.isOpen());
    EXPECT_FALSE(link.write("third"));
    EXPECT_EQ(link.written(), std::vector<std::string> {"first"});
    EXPECT_EQ(link.waitForReply(link.now() + 1s), std::nullopt) << "a closed link has nothing more to say";
}

TEST(ByteStreamLink, DiscardingDropsWhatArrivedButNotWhatIsStillToCome)
{
    ByteStreamLink link({"(S)(N", "(R)"});
    EXPECT_EQ(link.waitForReply(link.now() + 1s), "(S)");
    link.discardInput();
    EXPECT_EQ(link.waitForReply(link.now() + 1s), "(R)");
}

TEST(ByteStreamSession, ABurstNeverAcknowledgedGoesTenTimesOnTheLinksOwnClock)
{
    const auto realStart = Clock::now();
    ByteStreamLink link({"(N)"});
    const WriteResult result = BoardSession(link, shortImage()).writeBank();
    EXPECT_EQ(result.outcome, WriteOutcome::Incomplete);
    EXPECT_EQ(result.reason, IncompleteReason::BurstNotAcknowledged);
    EXPECT_EQ(link.written().size(), 1u + MaxBurstSendings * BurstLength);
    // The time the board was given, as the link counts it: the first reply
    // came after one chunk; the quiet check after the address record waited
    // twice that reply's time and its margin past the sending;
    // then every sending waited out its reply time, and the first sending the
    // grace on top for a reply just late.
    const SessionTimings board;
    const auto quietCheckEnds
        = 2 * std::chrono::duration_cast<Clock::duration>(ByteStreamLink::ChunkInterval) + board.clockBlur;
    EXPECT_EQ(result.duration, std::chrono::duration_cast<std::chrono::milliseconds>(
                                   quietCheckEnds + MaxBurstSendings * board.recordReplyWait + board.lateReplyGrace));
    // Waited out in real time, that would take all of it, not half.
    EXPECT_LT(Clock::now() - realStart, result.duration / 2);
}

namespace {

struct WriteCase {
    const char* name;
    std::vector<std::string> chunks;
    bool drains;
    int breakAtWrite; // -1: never
    WriteOutcome outcome;
    IncompleteReason reason;
    std::size_t writes;
    int errors;
};

std::vector<std::string> acknowledgedThenAskedAgain(int times, const char* last)
{
    std::vector<std::string> chunks {"(N)", ""};
    chunks.insert(chunks.end(), std::size_t(times), "(S)");
    chunks.emplace_back(last);
    return chunks;
}

// The image is line 0, one burst and the end-of-file record. Each chunk is
// what the board says during one wait: line 0's reply, the quiet check after
// the address record ("", nothing), then the burst's replies.
const WriteCase WriteCases[] = {
    {"EveryRecordAcknowledged", {"(N)", "", "(N)"}, true, -1, WriteOutcome::Complete, IncompleteReason::None, 18, 0},
    {"BurstAskedForAgain", {"(N)", "", "(S)", "(N)"}, true, -1, WriteOutcome::Complete, IncompleteReason::None, 34, 0},
    // An error report alone gets a moment for the verdict behind it ("").
    {"ErrorReportThenAcknowledged",
     {"(N)", "", "(R)", "", "(N)"},
     true,
     -1,
     WriteOutcome::Complete,
     IncompleteReason::None,
     34,
     1},
    {"ErrorReportWithItsVerdictRightBehind",
     {"(N)", "", "(R)", "(N)"},
     true,
     -1,
     WriteOutcome::Complete,
     IncompleteReason::None,
     18,
     1},
    {"StrayRepliesPassedOver",
     {"(N)", "", "(%E1)[I]", "(N)"},
     true,
     -1,
     WriteOutcome::Complete,
     IncompleteReason::None,
     18,
     0},
    {"OutputNeverDrains",
     {"(N)", "", "(N)"},
     false,
     -1,
     WriteOutcome::Incomplete,
     IncompleteReason::OutputNotDrained,
     18,
     0},
    {"FirstRecordRefused", {"(R)"}, true, -1, WriteOutcome::NotStarted, IncompleteReason::None, 1, 1},
    {"LinkBreaksMidBurst", {"(N)", ""}, true, 5, WriteOutcome::LinkFailed, IncompleteReason::None, 5, 0},
    // Pairing replies with sendings ("" is a wait the board leaves silent).
    {"ReplyJustLateIsTakenInTheGrace",
     {"(N)", "", "", "(N)"},
     true,
     -1,
     WriteOutcome::Complete,
     IncompleteReason::None,
     18,
     0},
    {"ReplyLostForGoodBurstSentAgain",
     {"(N)", "", "", "", "(N)"},
     true,
     -1,
     WriteOutcome::Complete,
     IncompleteReason::None,
     34,
     0},
    // The first sending's reply comes after all, while the line falls quiet
    // before the write moves on: it is dropped, and the write completes.
    {"ReplyGivenUpOnTurnsUpAfterAll",
     {"(N)", "", "", "", "(N)", "(N)"},
     true,
     -1,
     WriteOutcome::Complete,
     IncompleteReason::None,
     34,
     0},
    // Two different verdicts at once: the line falls quiet ("") and the burst
    // goes again from the last certain point.
    {"TwoVerdictsAtOnce",
     {"(N)", "", "(N)(S)", "", "(N)"},
     true,
     -1,
     WriteOutcome::Complete,
     IncompleteReason::None,
     34,
     0},
    // The same verdict twice in one read: one sending is never owed two, so
    // they are a copy or the replies of a pairing that slipped (read late,
    // the board's backlog comes together); either way the write goes back.
    {"TheSameVerdictTwiceInOneRead",
     {"(N)", "", "(N)(N)", "", "(N)"},
     true,
     -1,
     WriteOutcome::Complete,
     IncompleteReason::None,
     34,
     0},
    {"TwoRepliesInOneReadTheNewerCounts",
     {"(N)", "", "(R)(N)"},
     true,
     -1,
     WriteOutcome::Complete,
     IncompleteReason::None,
     18,
     1},
    {"AskedAgainAHundredTimesInARow", acknowledgedThenAskedAgain(100, "(N)"), true, -1, WriteOutcome::Complete,
     IncompleteReason::None, 1 + 101 * 16 + 1, 0},
    {"AskedAgainOnceTooOften", acknowledgedThenAskedAgain(101, "(N)"), true, -1, WriteOutcome::Incomplete,
     IncompleteReason::AskedAgainTooOften, 1 + 101 * 16, 0},
};

void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class ByteStreamWrite : public ::testing::TestWithParam<WriteCase> {};

struct ErrorCounter : SessionObserver {
    int errors = 0;
    void errorsChanged(int count) override { errors = count; }
};

} // namespace

TEST_P(ByteStreamWrite, EndsAsTheBoardsRepliesAndTheLinkDecide)
{
    const WriteCase& c = GetParam();
    ByteStreamLink link(c.chunks);
    link.setDrains(c.drains);
    if (c.breakAtWrite >= 0)
        link.breakAtWrite(c.breakAtWrite);
    ErrorCounter counter;
    const WriteResult result = BoardSession(link, shortImage(), &counter).writeBank();
    EXPECT_EQ(result.outcome, c.outcome) << toString(result.outcome);
    EXPECT_EQ(result.reason, c.reason) << reasonText(result.reason);
    EXPECT_EQ(link.written().size(), c.writes);
    EXPECT_EQ(counter.errors, c.errors);
    // Whatever the end, each write is one image record, whole.
    for (const std::string& bytes : link.written())
        EXPECT_EQ(bytes.front(), ':');
    if (c.outcome == WriteOutcome::Complete) {
        EXPECT_EQ(link.written().back(), recordWireBytes(":00000001FF"));
    }
}

std::string writeCaseName(const ::testing::TestParamInfo<WriteCase>& param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Table, ByteStreamWrite, ::testing::ValuesIn(WriteCases), writeCaseName);

TEST(ByteStreamProbe, AnOldLoaderIsBelievedOnlyWhenItsReplyStandsWhole)
{
    const struct {
        const char* bytes;
        ProbeOutcome outcome;
    } cases[] = {
        {"[I]", ProbeOutcome::OldLoader},        {"(N)[K]", ProbeOutcome::OldLoader}, // after a whole frame of its own
        {"zz[I]", ProbeOutcome::NoReply},                                             // the same bytes in line noise
        {"(%FB5[J]", ProbeOutcome::NoReply},                                          // breaking into another frame
        {"zz(%FB5634)", ProbeOutcome::Versions},
    };
    for (const auto& c : cases) {
        ByteStreamLink link({c.bytes});
        EXPECT_EQ(BoardSession(link, shortImage()).probe().outcome, c.outcome) << c.bytes;
    }
}
