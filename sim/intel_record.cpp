// A received record's checksum and its text form.
#include "sim/intel_record.h"

namespace sim {

bool IntelRecord::checksumOk() const
{
    // Wraps at 8 bits: an end-of-file record 00 00 00 01 FF sums to 0x100, which is zero.
    std::uint8_t sum = 0;
    for (const std::uint8_t b : bytes)
        sum = std::uint8_t(sum + b);
    return sum == 0;
}

std::string IntelRecord::hexLine() const
{
    static const char digits[] = "0123456789ABCDEF";
    // Filling with ":" sets the leading character; every later one is overwritten. No bytes gives
    // ":".
    std::string line(1 + 2 * bytes.size(), ':');
    std::size_t at = 1;
    for (const std::uint8_t b : bytes) {
        line[at++] = digits[b >> 4];
        line[at++] = digits[b & 0x0F];
    }
    return line;
}

} // namespace sim
