#pragma once
// The one place where the simulator turns a failed system call's errno into a
// message: a link that cannot be set up ends the program with it.
#include <string>

namespace sim {

// Throws std::runtime_error "what: <text of error>". Closes fd first when it is
// not -1, so the caller leaks nothing.
[[noreturn]] void throwSystemError(const std::string& what, int error, int fd = -1);

} // namespace sim
