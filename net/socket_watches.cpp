#include "net/socket_watches.h"

#include "core/event_loop.h"

#include <algorithm>
#include <utility>

SocketWatches::SocketWatches(SocketEventSource::Handler handler, std::function<void()> collect)
    : m_handler(std::move(handler)), m_collect(std::move(collect))
{
}

// Also when one of the source's own handlers destroys it: the delivery loop
// that runs the handler looks at `alive` before it touches anything again.
SocketWatches::~SocketWatches()
{
    *m_alive = false;
}

void SocketWatches::add(SocketHandle socket, int connectTimeoutMs)
{
    Watch watch;
    if (connectTimeoutMs > 0)
        watch.deadline = Clock::now() + std::chrono::milliseconds(connectTimeoutMs);
    m_watches[socket] = watch;
    scheduleDeadline();
}

bool SocketWatches::remove(SocketHandle socket)
{
    if (m_watches.erase(socket) == 0)
        return false;
    std::erase_if(m_queue, [socket](const Pending& entry) { return entry.socket == socket; });
    return true;
}

SocketWatches::Watch* SocketWatches::find(SocketHandle socket)
{
    const auto found = m_watches.find(socket);
    return found == m_watches.end() ? nullptr : &found->second;
}

std::optional<SocketWatches::Clock::time_point> SocketWatches::connectDeadline(SocketHandle socket) const
{
    const auto found = m_watches.find(socket);
    if (found == m_watches.end() || !found->second.connecting || found->second.finished
        || found->second.deadline == Clock::time_point::max())
        return std::nullopt;
    return found->second.deadline;
}

bool SocketWatches::rearmRead(SocketHandle socket)
{
    Watch* watch = find(socket);
    if (!watch || !watch->readNotified)
        return false;
    watch->readNotified = false;
    return true;
}

bool SocketWatches::rearmWrite(SocketHandle socket)
{
    Watch* watch = find(socket);
    if (!watch || watch->connecting || watch->writeWanted)
        return false;
    watch->writeWanted = true;
    return true;
}

void SocketWatches::post(SocketHandle socket, SocketEvent event, int error)
{
    m_queue.push_back({socket, event, error});
}

void SocketWatches::deliver()
{
    if (m_delivering)
        return; // the handler that runs now returns to the loop below first
    const std::shared_ptr<bool> stillAlive = m_alive;
    m_delivering = true;
    while (!m_queue.empty()) {
        const Pending next = m_queue.front();
        m_queue.pop_front();
        try {
            m_handler(next.socket, next.event, next.error);
        } catch (...) {
            // The handler reports its own errors; nothing may reach the event loop.
        }
        if (!*stillAlive)
            return; // the handler destroyed this source
    }
    m_delivering = false;
}

// One timed job runs at the nearest deadline of an attempt still connecting;
// a job asked for earlier and now too late is followed by an earlier one, and
// one that finds nothing due does nothing.
void SocketWatches::scheduleDeadline()
{
    std::optional<Clock::time_point> nearest;
    for (const auto& [socket, watch] : m_watches) {
        if (watch.connecting && !watch.finished && watch.deadline != Clock::time_point::max()
            && (!nearest || watch.deadline < *nearest))
            nearest = watch.deadline;
    }
    if (!nearest || (m_deadlineJobAt && *m_deadlineJobAt <= *nearest))
        return;
    m_deadlineJobAt = *nearest;
    eventLoop().postAt(*nearest, [this, alive = m_alive, at = *nearest] {
        if (!*alive)
            return;
        if (m_deadlineJobAt == at)
            m_deadlineJobAt.reset();
        expireAttempts();
        deliver();
    });
}

// An attempt past its deadline ends like one the peer refused, with the code of
// a connection that timed out; its socket reports nothing more.
void SocketWatches::expireAttempts()
{
    m_collect(); // an outcome that came just in time still counts
    const auto now = Clock::now();
    for (auto& [socket, watch] : m_watches) {
        if (!watch.connecting || watch.finished || watch.deadline > now)
            continue;
        watch.connecting = false;
        watch.finished = true;
        post(socket, SocketEvent::Connect, SocketErrorTimedOut);
    }
    scheduleDeadline();
}
