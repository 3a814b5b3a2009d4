#pragma once
// A session's events as they reach a front end: what the session announces
// once its link has died never happens (a burst said to go out again goes
// nowhere), so it is not passed on. Every front end hears the session
// through this one filter.
#include "loader/board_session.h"

namespace loader {

class LinkedObserver : public SessionObserver {
public:
    LinkedObserver(SessionObserver& next, const BoardLink& link) : m_next(next), m_link(link) {}

    void commandSent(std::string_view command) override { m_next.commandSent(command); }
    void replyReceived(std::string_view reply) override { m_next.replyReceived(reply); }
    void replyIgnored(std::string_view reply) override { m_next.replyIgnored(reply); }
    void recordSent(int index) override { m_next.recordSent(index); }
    void progressChanged(int percent) override { m_next.progressChanged(percent); }
    void attemptsChanged(int attempts) override
    {
        if (m_link.isOpen())
            m_next.attemptsChanged(attempts);
    }
    void errorsChanged(int errors) override { m_next.errorsChanged(errors); }
    void recordsRepeated(int firstLine, RepeatCause cause) override
    {
        if (m_link.isOpen())
            m_next.recordsRepeated(firstLine, cause);
    }
    void repliesResynchronised(int fromLine, PairingAnomaly cause) override
    {
        if (m_link.isOpen())
            m_next.repliesResynchronised(fromLine, cause);
    }

    void writeStepChanged(WriteStep step) override
    {
        if (m_link.isOpen())
            m_next.writeStepChanged(step);
    }

private:
    SessionObserver& m_next;
    const BoardLink& m_link;
};

} // namespace loader
