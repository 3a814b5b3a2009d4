#include "loader/board_link.h"

#include "loader/outcome.h"

#include <QCoreApplication>
#include <QTimer>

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
    : Exception(linkEndingText(ending).toStdString(), ending.systemCode), m_ending(ending)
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
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return;
    // The timer only wakes the event wait at the deadline.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(static_cast<int>(left));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace loader
