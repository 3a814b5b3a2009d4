#pragma once
// The one small door between the loader protocol and a transport: write bytes,
// wait for the next framed reply up to a deadline, know whether the link is
// open. A serial and a TCP implementation live beside it, and one fed from
// bytes given beforehand for tests.
#include "loader/reply_framer.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace loader {

using Clock = std::chrono::steady_clock;

class BoardLink {
public:
    virtual ~BoardLink() = default;

    virtual bool isOpen() const = 0;
    // For logs: the device or address and its settings.
    virtual std::string description() const = 0;

    // Hands the bytes to the transport whole. False when the link failed under
    // it (nothing is then known of what the board received); a failure the
    // transport raises as an error propagates.
    virtual bool write(std::string_view bytes) = 0;

    // Drops whatever arrived and was not taken yet (received bytes, a partial
    // frame, complete replies): before a command, nothing on the link can be
    // its answer.
    virtual void discardInput() = 0;

    // The next complete reply, or nothing when the deadline passes, the link
    // closes or the wait is cancelled.
    std::optional<std::string> waitForReply(Clock::time_point deadline);
    // Whether the reply last returned began cleanly, with no line noise or
    // broken-off frame right before its opening character.
    bool lastReplyStoodAlone() const { return m_framer.lastTakenStoodAlone(); }
    // The replies that came in the same read before the one last returned,
    // which it replaced.
    const std::vector<std::string>& repliesReplacedByLast() const { return m_framer.lastTakenReplaced(); }

    // Waits until everything written has left (the transmit queue is empty),
    // bounded by the deadline. False when it did not drain in time.
    virtual bool waitUntilSent(Clock::time_point deadline) = 0;

    // Lets the time pass until the deadline while the program stays alive
    // (window events, link events); replies arriving meanwhile are kept.
    void pause(Clock::time_point deadline);

    // Runs what is pending for the program (window and link events) without waiting.
    virtual void serviceEvents() {}

    // The time every deadline on this link is set against: the steady clock,
    // or the link's own for a link that plays back bytes given beforehand.
    virtual Clock::time_point now() const { return Clock::now(); }

    // Ends any wait at once, now and until resetCancel().
    void cancel() { m_cancelled = true; }
    void resetCancel() { m_cancelled = false; }
    bool cancelled() const { return m_cancelled; }

protected:
    // Sleeps until something may have arrived or the deadline passes.
    virtual void waitForInput(Clock::time_point deadline) = 0;

    // For links whose input arrives as program events: sleeps until the next
    // event or the deadline, running the events that come (the window stays
    // alive), through the program's event loop (core/event_loop.h).
    static void processEventsUntil(Clock::time_point deadline);

    ReplyFramer m_framer;

private:
    bool m_cancelled = false;
};

} // namespace loader
