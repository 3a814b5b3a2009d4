// Failed system calls as messages.
#include "sim/system_error.h"

#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace sim {

void throwSystemError(const std::string& what, int error, int fd)
{
    if (fd >= 0)
        ::close(fd);
    throw std::runtime_error(what + ": " + std::strerror(error));
}

} // namespace sim
