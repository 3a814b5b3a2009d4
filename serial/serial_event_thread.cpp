// The serial port's event thread and its hand-over of wake-ups to the port's thread.
#include "serial/serial_event_thread.h"

#include "core/event_loop.h"
#include "core/exception.h"
#include "serial/serial_port.h"
#include "serial/serial_port_error.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace {

// One wake-up handed to the port's thread.
struct HandOverJob {
    SerialEvents events;
    bool done = false;                   // the dispatch has run (under the lock)
    std::atomic<bool> abandoned = false; // the port closed from inside this dispatch
    std::exception_ptr error;            // what the dispatch raised
};

// Reports an error that ended the thread, on the port's thread and only after the
// dispatch that raised it has unwound. Nothing of the port is needed for it, so
// a port closed or destroyed meanwhile does not matter.
void postReport(std::exception_ptr error)
{
    auto report = [error] {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& raised) {
            reportUnhandledError(raised);
        } catch (...) {
            reportUnhandledError(Exception("Unknown error in a serial port event handler"));
        }
    };
    eventLoop().post(report);
}

} // namespace

// What the event thread and the port's thread share; it outlives whichever of
// them lets go last (a posted dispatch may still hold it).
struct SerialEventThread::Shared {
    SerialPort* port = nullptr;
    std::shared_ptr<bool> portAlive; // false once the port is gone
    SerialEvents watched;
    EventDelivery delivery = EventDelivery::BlockingQueued;
    SerialDevice::EventWaiter waiter;
    std::atomic<std::uint32_t> lastEvents = 0;
    std::atomic<bool> stopRequested = false;

    std::mutex lock;
    std::condition_variable changed;      // a hand-over posted or done, the thread finished
    std::shared_ptr<HandOverJob> pending; // posted, not yet taken by the port's thread
    std::shared_ptr<HandOverJob> running; // being dispatched on the port's thread
    bool finished = false;
};

SerialEventThread::SerialEventThread(SerialPort* port, SerialDevice::Handle device, SerialEvents events,
                                     EventDelivery delivery)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->port = port;
    m_shared->portAlive = port->m_alive;
    m_shared->watched = events;
    m_shared->delivery = delivery;
    // Only received characters can be watched on this system.
    if (m_shared->waiter.create(device, events.contains(SerialEvent::RxChar)) != 0)
        throwSerialError(SerialErrorCode::OpenFailed, SerialDevice::lastError());
}

SerialEventThread::~SerialEventThread()
{
    stop();
}

void SerialEventThread::start()
{
    m_thread = std::thread(&SerialEventThread::run, m_shared);
}

SerialEvents SerialEventThread::lastEvents() const
{
    return SerialEvents::fromBits(m_shared->lastEvents.load());
}

void SerialEventThread::run(std::shared_ptr<Shared> shared)
{
    for (;;) {
        const SerialDevice::EventWaiter::WakeUp wakeUp = shared->waiter.wait();
        // A stop, a hang-up (the device is gone) or a failed wait ends the thread.
        if (shared->stopRequested.load())
            break;
        if (wakeUp == SerialDevice::EventWaiter::WakeUp::HangUp) {
            postDeviceLost(shared);
            break;
        }
        if (wakeUp != SerialDevice::EventWaiter::WakeUp::Data)
            break;
        const SerialEvents events = SerialEvents {SerialEvent::RxChar} * shared->watched;
        shared->lastEvents.store(events.bits());
        if (!handOver(shared, events))
            break;
    }
    {
        std::lock_guard lock(shared->lock);
        shared->finished = true;
    }
    shared->changed.notify_all();
}

// The device hung up while the port was open (an adapter unplugged): the port's
// own thread closes it and tells its owner. A port destroyed meanwhile drops
// it; a port closed meanwhile has asked this thread to stop, and then there is
// nothing left to do.
void SerialEventThread::postDeviceLost(const std::shared_ptr<Shared>& shared)
{
    eventLoop().post([shared] {
        if (*shared->portAlive && !shared->stopRequested.load())
            shared->port->handleDeviceLost();
    });
}

// Returns false when the dispatch raised: the thread then ends.
bool SerialEventThread::handOver(const std::shared_ptr<Shared>& shared, SerialEvents events)
{
    SerialPort* port = shared->port;
    switch (shared->delivery) {
    case EventDelivery::Direct:
        try {
            port->dispatchEvents(events, [&shared] { return shared->stopRequested.load(); });
            return true;
        } catch (...) {
            postReport(std::current_exception());
            return false;
        }

    case EventDelivery::Queued:
        // A port destroyed meanwhile drops them.
        for (int ordinal = 0; ordinal < 10; ++ordinal) {
            const auto event = static_cast<SerialEvent>(ordinal);
            if (!events.contains(event))
                continue;
            eventLoop().post([shared, port, event] {
                if (!*shared->portAlive || shared->stopRequested.load() || !port->isOpen())
                    return;
                try {
                    port->dispatchEvents(SerialEvents {event}, [&shared] { return shared->stopRequested.load(); });
                } catch (const std::exception& raised) {
                    reportUnhandledError(raised);
                } catch (...) {
                    reportUnhandledError(Exception("Unknown error in a serial port event handler"));
                }
            });
        }
        return true;

    case EventDelivery::BlockingQueued: break;
    }

    auto job = std::make_shared<HandOverJob>();
    job->events = events;
    {
        std::lock_guard lock(shared->lock);
        shared->pending = job;
    }
    shared->changed.notify_all(); // a stop() already waiting serves it at once
    // The posted call wakes the port's thread asleep in its event loop; a port
    // destroyed before it runs drops it (stop() has served the job by then).
    eventLoop().post([shared] {
        if (*shared->portAlive)
            serve(shared);
    });

    std::unique_lock lock(shared->lock);
    shared->changed.wait(lock, [&job] { return job->done || job->abandoned.load(); });
    return !job->error;
}

void SerialEventThread::serve(std::shared_ptr<Shared> shared)
{
    std::shared_ptr<HandOverJob> job;
    {
        std::lock_guard lock(shared->lock);
        job = std::move(shared->pending);
        shared->pending.reset();
        if (!job)
            return; // already served (by stop(), or this is a late post)
        shared->running = job;
    }

    std::exception_ptr error;
    try {
        shared->port->dispatchEvents(job->events, [&job] { return job->abandoned.load(); });
    } catch (...) {
        error = std::current_exception();
    }

    {
        std::lock_guard lock(shared->lock);
        job->error = error;
        job->done = true;
        if (shared->running == job)
            shared->running.reset();
    }
    shared->changed.notify_all();
    if (error)
        postReport(error);
}

void SerialEventThread::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_shared->lock);
        m_shared->stopRequested.store(true);
        // Called from inside the running dispatch (a handler closing its own
        // port): the thread waits for that dispatch, which cannot finish
        // before this returns, so release it.
        if (m_shared->running)
            m_shared->running->abandoned.store(true);
    }
    m_shared->changed.notify_all();
    m_shared->waiter.signalStop();

    if (m_thread.get_id() == std::this_thread::get_id()) {
        // A handler on the event thread itself (Direct delivery) closed the port: the
        // thread ends on its own once the handler returns.
        m_thread.detach();
        return;
    }

    std::unique_lock lock(m_shared->lock);
    while (!m_shared->finished) {
        if (m_shared->pending) {
            lock.unlock();
            serve(m_shared);
            lock.lock();
            continue;
        }
        m_shared->changed.wait(lock);
    }
    lock.unlock();
    m_thread.join();
}
