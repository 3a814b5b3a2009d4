/*
 * Wraps a command body in parentheses with a two-digit hexadecimal checksum, and builds the probe
 * and erase commands from it.
 */
#include "loader/command_frames.h"

#include <cstdint>

namespace loader {

std::string commandFrame(std::string_view body)
{
    static const char digits[] = "0123456789ABCDEF";
    // The sum wraps modulo 256: for "%P", 0x25 + 0x50 gives 0x75.
    std::uint8_t sum = 0;
    for (char c : body)
        sum = static_cast<std::uint8_t>(sum + static_cast<unsigned char>(c));
    std::string frame = "(";
    frame += body;
    frame += digits[sum >> 4];
    frame += digits[sum & 0x0F];
    frame += ')';
    return frame;
}

std::string probeCommand()
{
    return commandFrame("%P");
}

std::string eraseCommand(Bank bank)
{
    return commandFrame(bank == Bank::M2 ? "%F2" : "%F1");
}

} // namespace loader
