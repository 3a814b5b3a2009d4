#include "ui/gauge_arithmetic.h"

#include <climits>
#include <cstdint>

namespace {

__extension__ typedef unsigned __int128 UInt128;

constexpr int kSignificandBits = 64;

// A finite extended value: (-1)^negative * significand * 2^exponent.
struct Extended {
    bool negative;
    UInt128 significand;
    int exponent;
};

constexpr int bitLength(UInt128 value)
{
    int bits = 0;
    for (; value != 0; value >>= 1)
        ++bits;
    return bits;
}

// Rounds an exact magnitude to a 64-bit significand, to nearest, ties to even.
// A carry out of the top (2^64) is kept as it stands: it is the same value.
constexpr Extended roundToExtended(bool negative, UInt128 exact, int exponent)
{
    const int excess = bitLength(exact) - kSignificandBits;
    if (excess <= 0)
        return {negative, exact, exponent};
    const UInt128 half = UInt128(1) << (excess - 1);
    const UInt128 dropped = exact & ((UInt128(1) << excess) - 1);
    UInt128 kept = exact >> excess;
    if (dropped > half || (dropped == half && (kept & 1) != 0))
        ++kept;
    return {negative, kept, exponent + excess};
}

// 0.01 lies in [2^-7, 2^-6), so its 64-bit significand is 2^70 / 100 rounded
// to nearest; the remainder (24) rounds it down, just below one hundredth.
constexpr Extended nearestOneHundredth()
{
    const UInt128 scaled = UInt128(1) << 70;
    UInt128 quotient = scaled / 100;
    const UInt128 twiceRemainder = scaled % 100 * 2;
    if (twiceRemainder > 100 || (twiceRemainder == 100 && (quotient & 1) != 0))
        ++quotient;
    return {false, quotient, -70};
}
constexpr Extended kOneHundredth = nearestOneHundredth();
static_assert(bitLength(kOneHundredth.significand) == kSignificandBits);

constexpr UInt128 magnitude(int value)
{
    return value < 0 ? UInt128(-static_cast<std::int64_t>(value)) : UInt128(value);
}

// value * integer, rounded once, as one extended multiplication does.
constexpr Extended multiply(const Extended& value, int integer)
{
    return roundToExtended(value.negative != (integer < 0), value.significand * magnitude(integer), value.exponent);
}

constexpr int truncateToInt(const Extended& value)
{
    UInt128 magnitude = 0;
    if (value.exponent >= 0) {
        if (value.significand != 0 && bitLength(value.significand) + value.exponent > 40)
            return value.negative ? INT_MIN : INT_MAX;
        magnitude = value.significand << value.exponent;
    } else if (value.exponent > -128) {
        magnitude = value.significand >> -value.exponent;
    }
    if (value.negative)
        return magnitude > UInt128(INT_MAX) + 1 ? INT_MIN : static_cast<int>(-static_cast<std::int64_t>(magnitude));
    return magnitude > UInt128(INT_MAX) ? INT_MAX : static_cast<int>(magnitude);
}

} // namespace

int gaugePercentage(int progress, int minValue, int maxValue)
{
    const std::int64_t span = std::int64_t {maxValue} - minValue;
    if (span == 0)
        return 0;
    const std::int64_t quotient = (std::int64_t {progress} - minValue) * 100 / span;
    if (quotient > INT_MAX)
        return INT_MAX;
    if (quotient < INT_MIN)
        return INT_MIN;
    return static_cast<int>(quotient);
}

int gaugeFilledLength(int size, int percentage)
{
    return truncateToInt(multiply(multiply(kOneHundredth, percentage), size));
}
