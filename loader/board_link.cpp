#include "loader/board_link.h"

#include "loader/outcome.h"

#include "core/event_loop.h"

namespace loader {

std::optional<std::string> BoardLink::waitForReply(Clock::time_point deadline)
{
    bool lookedAgain = false;
    for (;;) {
        if (auto reply = m_framer.takeReply())
            return reply;
        if (m_cancelled || !isOpen())
            return std::nullopt;
        if (now() >= deadline) {
            // What reached this computer by the deadline counts even when the
            // program itself was paused past it: a quiet check must not pass
            // on a reply already waiting to be read.
            if (lookedAgain)
                return std::nullopt;
            lookedAgain = true;
            serviceEvents();
            continue;
        }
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
