/*
 * Sets a nice value of -10, a higher priority: the scope does it for the calling thread and puts
 * back the value read before, while raiseUpdaterPriority does it once for a given process id.
 */
#include "tests/simsupport/updater_priority.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
constexpr int UpdaterNice = -10;

// On Linux a thread's niceness is its own, named by its thread id.
id_t thisThread()
{
    return static_cast<id_t>(::syscall(SYS_gettid));
}
} // namespace

UpdaterPriorityScope::UpdaterPriorityScope()
{
    // Minus one is a valid nice value, so only errno tells a failed read apart. On failure nothing
    // is raised and the destructor changes nothing.
    errno = 0;
    const int before = ::getpriority(PRIO_PROCESS, thisThread());
    if (errno != 0)
        return;
    m_niceBefore = before;
    m_raised = ::setpriority(PRIO_PROCESS, thisThread(), UpdaterNice) == 0;
}

UpdaterPriorityScope::~UpdaterPriorityScope()
{
    if (m_raised)
        ::setpriority(PRIO_PROCESS, thisThread(), m_niceBefore);
}

void raiseUpdaterPriority(pid_t process)
{
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(process), UpdaterNice);
}
