#pragma once
// The one small door between the loader protocol and a transport: write bytes,
// wait for the next framed reply up to a deadline, know whether the link is
// open. A serial and a TCP implementation live beside it, and one fed from
// bytes given beforehand for tests.
#include "core/exception.h"
#include "loader/reply_framer.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace loader {

using Clock = std::chrono::steady_clock;

// How a link ended while the program still wanted it.
enum class LinkEnd {
    ClosedByBoard, // an orderly end from the board's side: TCP FIN, or the serial line hung up at the far end
    Reset,         // the board reset the connection (TCP RST)
    DeviceGone,    // the serial device itself went away (an adapter unplugged)
    ReadError,     // reading from the link failed
};

struct LinkEnding {
    LinkEnd kind = LinkEnd::ClosedByBoard;
    int systemCode = 0; // the system's code behind it (errno), 0 when none
};

// What a write on a link that has ended raises: the ending in words, and
// its kind for whoever keeps the account.
class LinkEndedError : public Exception {
public:
    explicit LinkEndedError(LinkEnding ending);
    const LinkEnding& ending() const { return m_ending; }

private:
    LinkEnding m_ending;
};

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
    // Whether the reply last returned was complete while bytes written before
    // it had not yet left (measured on the link): it cannot answer them.
    bool lastReplyCameBeforeOutputLeft() const { return m_framer.lastTakenCameBeforeOutputLeft(); }

    // The earliest moment the bytes of the last write can all have left the
    // computer: on a serial line, the line time of what was handed over
    // counted from the handing over (an adapter's queue reads empty while its
    // FIFO still holds bytes). Nothing earlier than the write itself elsewhere.
    virtual Clock::time_point lastWriteLeavesAt() const { return Clock::time_point {}; }
    // How long the link itself may hold a word of the board's past the moment
    // it would otherwise arrive: a TCP peer with Nagle's algorithm on holds a
    // word until our acknowledgement of the one before, which the stack
    // delays unless it acknowledges at once; a USB adapter hands received
    // bytes on at its latency timer.
    virtual Clock::duration deliveryHold() const { return Clock::duration::zero(); }
    // How much later than it came the link may hand a word of the board's on
    // in an ordinary exchange, so that answer times blur by it: a USB
    // adapter's latency timer. (A TCP peer's Nagle hold does not: in an
    // ordinary exchange our next sending acknowledges its last word.)
    virtual Clock::duration arrivalBlur() const { return Clock::duration::zero(); }
    // The network's round trip to the board, the least any answer of its can
    // take whatever the board does: over TCP, how long the connection took
    // to be made. Nothing on a line with no network on the way.
    virtual Clock::duration roundTrip() const { return Clock::duration::zero(); }

    // Waits until everything written has left (the transmit queue is empty),
    // bounded by the deadline. False when it did not drain in time.
    virtual bool waitUntilSent(Clock::time_point deadline) = 0;

    // Lets the time pass until the deadline while the loop's thread goes on
    // with its jobs (the links' notifications, calls posted to it); replies
    // arriving meanwhile are kept.
    void pause(Clock::time_point deadline);

    // Runs the jobs pending on the loop's thread (the links' notifications
    // among them) without waiting.
    virtual void serviceEvents() {}

    // The time every deadline on this link is set against: the steady clock,
    // or the link's own for a link that plays back bytes given beforehand.
    virtual Clock::time_point now() const { return Clock::now(); }

    // How the link ended without the program closing it; nothing while it is
    // open, or when the program closed it. Kept until the link opens again.
    const std::optional<LinkEnding>& ending() const { return m_ending; }

    // Ends any wait at once, now and until resetCancel(). From any thread:
    // a front end whose session runs on a thread of its own stops it so.
    void cancel() { m_cancelled = true; }
    void resetCancel() { m_cancelled = false; }
    bool cancelled() const { return m_cancelled; }

protected:
    // Sleeps until something may have arrived or the deadline passes.
    virtual void waitForInput(Clock::time_point deadline) = 0;

    // For links whose input arrives as notifications on the loop's thread:
    // sleeps until the next job or the deadline, running the jobs that come,
    // through the program's event loop. Re-entrant (core/event_loop.h): any
    // job posted to this thread meanwhile runs here, inside the caller's wait.
    static void processEventsUntil(Clock::time_point deadline);

    // The first ending noted is the one that counts: a reset seen after the
    // board's orderly close does not replace it.
    void noteEnding(LinkEnding ending);
    void forgetEnding() { m_ending.reset(); }
    // For write(): the link is closed; raises its ending when it has one.
    void throwIfEnded() const;

    ReplyFramer m_framer;

private:
    std::atomic<bool> m_cancelled {false};
    std::optional<LinkEnding> m_ending;
};

} // namespace loader
