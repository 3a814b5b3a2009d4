// The numbers on the progress line: share sent, rate over the link and time
// left, from the records' wire sizes and the time passed.
#include "cli/progress_meter.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// An address record (8 wire bytes), 32 data records (22 bytes each), the end
// record (6 bytes) and the empty last line: 718 bytes in all.
loader::FirmwareImage smallImage()
{
    std::vector<std::string> lines {":020000040000FA"};
    for (int i = 0; i < 32; ++i)
        lines.push_back(":10000000000102030405060708090A0B0C0D0E0F78");
    lines.push_back(":00000001FF");
    lines.emplace_back();
    return loader::FirmwareImage(lines);
}

TEST(ProgressMeter, FollowsTheRecordSentAgainstTheImagesRecordCount)
{
    const loader::FirmwareImage image = smallImage();
    ProgressMeter meter;
    const auto t0 = ProgressMeter::Clock::time_point {};
    meter.start(image, t0);
    // The share itself is the session's (progressChanged), not the meter's.
    for (const int index : {0, 1, 16, 17, 32, 33}) {
        meter.recordSent(index, t0);
        const ProgressSnapshot s = meter.snapshot(t0);
        EXPECT_EQ(s.percent, 0) << index;
        EXPECT_EQ(s.record, index);
        EXPECT_EQ(s.records, 33);
    }
}

TEST(ProgressMeter, RateCountsRepeatsAndTimeLeftIsWhatFollowsAtThatRate)
{
    const loader::FirmwareImage image = smallImage();
    ProgressMeter meter;
    const auto t0 = ProgressMeter::Clock::time_point {};
    meter.start(image, t0);
    meter.recordSent(0, t0);                  // 8 bytes
    for (int index = 1; index <= 16; ++index) // 16 × 22 = 352 bytes
        meter.recordSent(index, t0);
    for (int index = 1; index <= 16; ++index) // the burst again: 352 more
        meter.recordSent(index, t0);
    EXPECT_EQ(meter.snapshot(t0 + 400ms).bytesPerSecond, 0) << "no rate before half a second has passed";
    EXPECT_FALSE(meter.snapshot(t0 + 400ms).timeLeft);

    const ProgressSnapshot s = meter.snapshot(t0 + 2s);
    EXPECT_DOUBLE_EQ(s.bytesPerSecond, 712.0 / 2);
    // Left after line 16: 16 data records and the end record, 358 bytes at 356 B/s.
    ASSERT_TRUE(s.timeLeft);
    EXPECT_EQ(s.timeLeft->count(), 1);
}

TEST(ProgressMeter, AttemptsAndErrorsAreCarriedThrough)
{
    const loader::FirmwareImage image = smallImage();
    ProgressMeter meter;
    meter.start(image, {});
    meter.setAttempts(3);
    meter.setErrors(2);
    const ProgressSnapshot s = meter.snapshot({});
    EXPECT_EQ(s.attempts, 3);
    EXPECT_EQ(s.errors, 2);
    meter.start(image, {});
    EXPECT_EQ(meter.snapshot({}).attempts, 0) << "a new write starts afresh";
}

struct DurationCase {
    std::optional<std::chrono::seconds> duration;
    const char* text;
};

TEST(ProgressFormat, Durations)
{
    const DurationCase table[] = {
        {std::nullopt, "--:--"}, {0s, "0:00"}, {7s, "0:07"}, {151s, "2:31"}, {3599s, "59:59"}, {3723s, "1:02:03"},
    };
    for (const DurationCase& c : table)
        EXPECT_EQ(formatDuration(c.duration), c.text);
}

TEST(ProgressFormat, Rates)
{
    const std::pair<double, const char*> table[] = {
        {0, "0 B/s"}, {960, "960 B/s"}, {999.4, "999 B/s"}, {2345, "2.3 kB/s"}, {1'250'000, "1.2 MB/s"},
    };
    for (auto [rate, text] : table)
        EXPECT_EQ(formatRate(rate), text) << rate;
}

TEST(ProgressFormat, TheLineHoldsEveryFigureAndFitsATerminal)
{
    ProgressSnapshot s;
    s.percent = 42;
    s.record = 4376;
    s.records = 10419;
    s.attempts = 1;
    s.errors = 0;
    s.bytesPerSecond = 2345;
    s.timeLeft = 151s;
    EXPECT_EQ(formatProgressLine(s), " 42%  4376/10419 records  attempt 1  errors 0  2.3 kB/s  2:31 left");
    s.bytesPerSecond = 0;
    s.timeLeft.reset();
    EXPECT_EQ(formatProgressLine(s), " 42%  4376/10419 records  attempt 1  errors 0  --- B/s  --:-- left");
    s.percent = 100;
    s.record = 10419;
    s.attempts = 10;
    s.errors = 99;
    s.bytesPerSecond = 999'999;
    s.timeLeft = 86399s;
    EXPECT_LT(formatProgressLine(s).size(), 80u);
}

// A narrow terminal gets the line cut to its width: the rate goes first, then
// the words and the counters; the share stays while anything can.
TEST(ProgressFormat, TheRedrawnLineFitsTheWidthGiven)
{
    ProgressSnapshot s;
    s.percent = 42;
    s.record = 4376;
    s.records = 10419;
    s.attempts = 3;
    s.errors = 1;
    s.bytesPerSecond = 2345;
    s.timeLeft = 151s;
    const std::string full = formatProgressLine(s);
    const struct {
        std::size_t width;
        std::string line;
    } cases[] = {
        {0, full},
        {200, full},
        {full.size(), full},
        {full.size() - 1, " 42%  4376/10419 records  attempt 3  errors 1  2:31 left"},
        {50, " 42%  4376/10419  attempt 3  errors 1  2:31 left"},
        {30, " 42%  4376/10419  2:31 left"},
        {20, " 42%  2:31 left"},
        {10, " 42%"},
        {3, " 42"},
    };
    for (const auto& c : cases) {
        const std::string line = fitProgressLine(s, c.width);
        EXPECT_EQ(line, c.line) << c.width;
        if (c.width > 0) {
            EXPECT_LE(line.size(), c.width) << c.width;
        }
    }
}

} // namespace
