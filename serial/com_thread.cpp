#include "serial/com_thread.h"

#include "core/exception.h"
#include "serial/com_error.h"
#include "serial/com_port.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace {

// One wake-up handed to the main thread.
struct THandOver {
    TComEvents Events;
    bool Done = false;                    // the dispatch has run (under the lock)
    std::atomic<bool> Abandoned = false;  // the port closed from inside this dispatch
    std::exception_ptr Error;             // what the dispatch raised
};

// Reports an error that ended the thread, on the main thread and only after the
// dispatch that raised it has unwound. Nothing of the port is needed for it, so
// a port closed or destroyed meanwhile does not matter.
void PostReport(std::exception_ptr error)
{
    auto report = [error] {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& raised) {
            ReportUnhandledError(raised);
        } catch (...) {
            ReportUnhandledError(Exception("Unknown error in a serial port event handler"));
        }
    };
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, report, Qt::QueuedConnection);
    else
        report();
}

} // namespace

// What the event thread and the port's thread share; it outlives whichever of
// them lets go last (a posted dispatch may still hold it).
struct TComThread::TShared {
    TCustomComPort* Port = nullptr;
    TComEvents Watched;
    TSyncMethod SyncMethod = smThreadSync;
    TComEventWaiter Waiter;
    std::atomic<std::uint32_t> LastEvents = 0;
    std::atomic<bool> StopRequested = false;

    std::mutex Lock;
    std::condition_variable Changed;           // a hand-over posted or done, the thread finished
    std::shared_ptr<THandOver> Pending;        // posted, not yet taken by the main thread
    std::shared_ptr<THandOver> Running;        // being dispatched on the main thread
    bool Finished = false;
};

TComThread::TComThread(TCustomComPort* port, TComHandle device, TComEvents events, TSyncMethod syncMethod)
    : FShared(std::make_shared<TShared>())
{
    FShared->Port = port;
    FShared->Watched = events;
    FShared->SyncMethod = syncMethod;
    // Only received characters can be watched on this system.
    if (FShared->Waiter.Create(device, events.Contains(evRxChar)) != 0)
        RaiseComError(CE_OpenFailed, ComLastError());
}

TComThread::~TComThread()
{
    Stop();
}

void TComThread::Start()
{
    FThread = std::thread(&TComThread::Body, FShared);
}

TComEvents TComThread::Events() const
{
    return TComEvents::FromBits(FShared->LastEvents.load());
}

void TComThread::Body(std::shared_ptr<TShared> shared)
{
    for (;;) {
        const TComEventWaiter::TWakeUp wakeUp = shared->Waiter.Wait();
        // A stop, a hang-up (the device is gone) or a failed wait ends the thread.
        if (shared->StopRequested.load() || wakeUp != TComEventWaiter::wkData)
            break;
        const TComEvents events = TComEvents {evRxChar} * shared->Watched;
        shared->LastEvents.store(events.Bits());
        if (!HandOver(shared, events))
            break;
    }
    {
        std::lock_guard lock(shared->Lock);
        shared->Finished = true;
    }
    shared->Changed.notify_all();
}

// Returns false when the dispatch raised: the thread then ends.
bool TComThread::HandOver(const std::shared_ptr<TShared>& shared, TComEvents events)
{
    TCustomComPort* port = shared->Port;
    switch (shared->SyncMethod) {
    case smNone:
        try {
            port->DispatchEvents(events, [&shared] { return shared->StopRequested.load(); });
            return true;
        } catch (...) {
            PostReport(std::current_exception());
            return false;
        }

    case smWindowSync:
        // Posted with the port as context: a port destroyed meanwhile drops them.
        for (int ordinal = 0; ordinal < 10; ++ordinal) {
            const auto event = static_cast<TComEvent>(ordinal);
            if (!events.Contains(event))
                continue;
            QMetaObject::invokeMethod(
                port,
                [shared, port, event] {
                    if (shared->StopRequested.load() || !port->Connected())
                        return;
                    try {
                        port->DispatchEvents(TComEvents {event}, [&shared] { return shared->StopRequested.load(); });
                    } catch (const std::exception& raised) {
                        ReportUnhandledError(raised);
                    } catch (...) {
                        ReportUnhandledError(Exception("Unknown error in a serial port event handler"));
                    }
                },
                Qt::QueuedConnection);
        }
        return true;

    case smThreadSync:
        break;
    }

    auto job = std::make_shared<THandOver>();
    job->Events = events;
    {
        std::lock_guard lock(shared->Lock);
        shared->Pending = job;
    }
    shared->Changed.notify_all();  // a Stop() already waiting serves it at once
    // The posted call wakes a main thread asleep in its event loop; a port
    // destroyed before it runs drops it (Stop() has served the job by then).
    QMetaObject::invokeMethod(port, [shared] { Serve(shared); }, Qt::QueuedConnection);

    std::unique_lock lock(shared->Lock);
    shared->Changed.wait(lock, [&job] { return job->Done || job->Abandoned.load(); });
    return !job->Error;
}

void TComThread::Serve(std::shared_ptr<TShared> shared)
{
    std::shared_ptr<THandOver> job;
    {
        std::lock_guard lock(shared->Lock);
        job = std::move(shared->Pending);
        shared->Pending.reset();
        if (!job)
            return;  // already served (by Stop(), or this is a late post)
        shared->Running = job;
    }

    std::exception_ptr error;
    try {
        shared->Port->DispatchEvents(job->Events, [&job] { return job->Abandoned.load(); });
    } catch (...) {
        error = std::current_exception();
    }

    {
        std::lock_guard lock(shared->Lock);
        job->Error = error;
        job->Done = true;
        if (shared->Running == job)
            shared->Running.reset();
    }
    shared->Changed.notify_all();
    if (error)
        PostReport(error);
}

void TComThread::Stop()
{
    if (!FThread.joinable())
        return;
    {
        std::lock_guard lock(FShared->Lock);
        FShared->StopRequested.store(true);
        // Called from inside the running dispatch (a handler closing its own
        // port): the thread waits for that dispatch, which cannot finish
        // before this returns, so release it.
        if (FShared->Running)
            FShared->Running->Abandoned.store(true);
    }
    FShared->Changed.notify_all();
    FShared->Waiter.SignalStop();

    if (FThread.get_id() == std::this_thread::get_id()) {
        // A handler on the event thread itself (smNone) closed the port: the
        // thread ends on its own once the handler returns.
        FThread.detach();
        return;
    }

    std::unique_lock lock(FShared->Lock);
    while (!FShared->Finished) {
        if (FShared->Pending) {
            lock.unlock();
            Serve(FShared);
            lock.lock();
            continue;
        }
        FShared->Changed.wait(lock);
    }
    lock.unlock();
    FThread.join();
}
