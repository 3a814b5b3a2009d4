#include "ui/gauge_arithmetic.h"

#include <climits>
#include <cstdint>

namespace {

__extension__ typedef unsigned __int128 UInt128;

constexpr int kSignificandBits = 64;

// A finite extended value: (-1)^Negative * Significand * 2^Exponent.
struct Extended {
    bool Negative;
    UInt128 Significand;
    int Exponent;
};

constexpr int BitLength(UInt128 value)
{
    int bits = 0;
    for (; value != 0; value >>= 1)
        ++bits;
    return bits;
}

// Rounds an exact magnitude to a 64-bit significand, to nearest, ties to even.
// A carry out of the top (2^64) is kept as it stands: it is the same value.
constexpr Extended RoundToExtended(bool negative, UInt128 exact, int exponent)
{
    const int excess = BitLength(exact) - kSignificandBits;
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
constexpr Extended NearestOneHundredth()
{
    const UInt128 scaled = UInt128(1) << 70;
    UInt128 quotient = scaled / 100;
    const UInt128 twiceRemainder = scaled % 100 * 2;
    if (twiceRemainder > 100 || (twiceRemainder == 100 && (quotient & 1) != 0))
        ++quotient;
    return {false, quotient, -70};
}
constexpr Extended kOneHundredth = NearestOneHundredth();
static_assert(BitLength(kOneHundredth.Significand) == kSignificandBits);

constexpr UInt128 Magnitude(int value)
{
    return value < 0 ? UInt128(-static_cast<std::int64_t>(value)) : UInt128(value);
}

// value * integer, rounded once, as one extended multiplication does.
constexpr Extended Multiply(const Extended& value, int integer)
{
    return RoundToExtended(value.Negative != (integer < 0), value.Significand * Magnitude(integer),
        value.Exponent);
}

constexpr int TruncateToInt(const Extended& value)
{
    UInt128 magnitude = 0;
    if (value.Exponent >= 0) {
        if (value.Significand != 0 && BitLength(value.Significand) + value.Exponent > 40)
            return value.Negative ? INT_MIN : INT_MAX;
        magnitude = value.Significand << value.Exponent;
    } else if (value.Exponent > -128) {
        magnitude = value.Significand >> -value.Exponent;
    }
    if (value.Negative)
        return magnitude > UInt128(INT_MAX) + 1 ? INT_MIN : static_cast<int>(-static_cast<std::int64_t>(magnitude));
    return magnitude > UInt128(INT_MAX) ? INT_MAX : static_cast<int>(magnitude);
}

} // namespace

int GaugePercentage(int progress, int minValue, int maxValue)
{
    const std::int64_t span = std::int64_t{maxValue} - minValue;
    if (span == 0)
        return 0;
    const std::int64_t quotient = (std::int64_t{progress} - minValue) * 100 / span;
    if (quotient > INT_MAX)
        return INT_MAX;
    if (quotient < INT_MIN)
        return INT_MIN;
    return static_cast<int>(quotient);
}

int GaugeFilledLength(int size, int percentage)
{
    return TruncateToInt(Multiply(Multiply(kOneHundredth, percentage), size));
}
