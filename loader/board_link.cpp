#include "loader/board_link.h"

#include "loader/outcome.h"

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

LinkEndedError::LinkEndedError(LinkEnding ending)
    : Exception(linkEndingText(ending), ending.systemCode), m_ending(ending)
{
}

void BoardLink::noteEnding(LinkEnding ending)
{
    if (!m_ending)
        m_ending = ending;
}

void BoardLink::throwIfEnded() const
{
    if (m_ending)
        throw LinkEndedError(*m_ending);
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
