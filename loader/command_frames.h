#pragma once
// The board's commands: "(" + body + the two upper-case hexadecimal digits of
// the 8-bit sum of the body's characters + ")".
#include <string>
#include <string_view>

#include "loader/replies.h"

namespace loader {

std::string commandFrame(std::string_view body);

// "(%P75)": report the firmware versions of both banks.
std::string probeCommand();
// "(%F19C)" / "(%F29D)": erase bank 1 or 2.
std::string eraseCommand(Bank bank);

} // namespace loader
