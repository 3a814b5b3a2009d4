#include "loader/board_link.h"

#include "core/event_loop.h"

namespace loader {

std::optional<std::string> BoardLink::waitForReply(Clock::time_point deadline)
{
    for (;;) {
        if (auto reply = m_framer.takeReply())
            return reply;
        if (m_cancelled || !isOpen() || now() >= deadline)
            return std::nullopt;
        waitForInput(deadline);
    }
}

void BoardLink::pause(Clock::time_point deadline)
{
    while (!m_cancelled && now() < deadline)
        waitForInput(deadline);
}

} // namespace loader

namespace loader {

void BoardLink::processEventsUntil(Clock::time_point deadline)
{
    eventLoop().processUntil(deadline);
}


} // namespace loader
