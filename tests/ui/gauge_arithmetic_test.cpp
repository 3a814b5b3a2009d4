// Percentage and filled length: exact integer percentage for every 32-bit
// input, and the bar length with the rounding of 80-bit extended arithmetic.
#include "ui/gauge_arithmetic.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

struct PercentageCase {
    int progress;
    int min;
    int max;
    int expected;
};

TEST(GaugePercentage, TruncatedQuotientForAllRanges)
{
    const PercentageCase cases[] = {
        {0, 0, 100, 0},
        {50, 0, 100, 50},
        {100, 0, 100, 100},
        {1, 0, 3, 33},
        {2, 0, 3, 66},
        {-1, -3, 0, 66},
        {11, 0, 1000, 1},
        {999, 0, 1000, 99},
        {7, 7, 7, 0},                     // empty range
        {INT_MAX, INT_MIN, INT_MAX, 100}, // differences beyond 32 bits
        {INT_MIN, INT_MIN, INT_MAX, 0},
        {0, INT_MIN, INT_MAX, 50},  // 2^31 * 100 / (2^32 - 1) = 50.00000001
        {-1, INT_MIN, INT_MAX, 49}, // (2^31 - 1) * 100 / (2^32 - 1) = 49.99999998
        {INT_MAX - 1, INT_MIN, INT_MAX, 99},
        {INT_MAX, INT_MAX - 1, INT_MAX, 100},
        {20, -50, -10, 175},       // a range left crossed by loading
        {INT_MAX, -1, 0, INT_MAX}, // saturates instead of wrapping
        {INT_MIN, 0, 1, INT_MIN},
    };
    for (const PercentageCase& c : cases)
        EXPECT_EQ(gaugePercentage(c.progress, c.min, c.max), c.expected)
            << "progress " << c.progress << " in " << c.min << " ... " << c.max;
}

TEST(GaugeFilledLength, HundredthHeldJustBelowOneHundredth)
{
    EXPECT_EQ(gaugeFilledLength(100, 5), 4);
    EXPECT_EQ(gaugeFilledLength(100, 10), 9);
    EXPECT_EQ(gaugeFilledLength(100, 50), 50);
    EXPECT_EQ(gaugeFilledLength(100, 0), 0);
    EXPECT_EQ(gaugeFilledLength(0, 50), 0);
}

TEST(GaugeFilledLength, MainWindowStripHasNoRoundingLoss)
{
    for (int percent = 0; percent <= 100; ++percent)
        EXPECT_EQ(gaugeFilledLength(386, percent), 386 * percent / 100) << percent << " %";
}

// On x86-64 `long double` is the 80-bit extended type itself: the emulation
// must agree with it everywhere, not only in the cases above.
TEST(GaugeFilledLength, AgreesWithHardwareExtendedArithmetic)
{
    if constexpr (std::numeric_limits<long double>::digits != 64) {
        GTEST_SKIP() << "long double is not the 80-bit extended type here";
    } else {
        const auto reference = [](int size, int percent) -> long double {
            const long double scaled = static_cast<long double>(percent) * 0.01L;
            return std::trunc(static_cast<long double>(size) * scaled);
        };
        const auto check = [&](int size, int percent) {
            const long double expected = reference(size, percent);
            const long double clamped = std::fmax(std::fmin(expected, INT_MAX), INT_MIN);
            ASSERT_EQ(gaugeFilledLength(size, percent), static_cast<std::int64_t>(clamped))
                << "size " << size << ", " << percent << " %";
        };
        int mismatchesWithExact = 0;
        for (int size = -3; size <= 1200; ++size) {
            for (int percent = -5; percent <= 205; ++percent) {
                check(size, percent);
                if (percent >= 0 && size >= 0 && gaugeFilledLength(size, percent) != size * percent / 100)
                    ++mismatchesWithExact;
            }
        }
        // The quirk is real: many lengths fall one short of the exact quotient.
        EXPECT_GT(mismatchesWithExact, 0);

        std::mt19937 random(20240607);
        std::uniform_int_distribution<int> any(INT_MIN, INT_MAX);
        std::uniform_int_distribution<int> moderate(-100000, 100000);
        for (int i = 0; i < 200000; ++i) {
            check(moderate(random), moderate(random));
            check(any(random), moderate(random));
            check(moderate(random), any(random));
        }
    }
}

} // namespace
