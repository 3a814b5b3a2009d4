#pragma once
// The event thread of an open serial port. It waits for received bytes (or
// its stop signal, or a hang-up of the device) and hands each wake-up to the
// port's dispatch:
//   smThreadSync  the dispatch runs on the port's (main) thread, which is woken
//                 by a posted event; the event thread blocks until it has run.
//                 The main thread runs it whenever it processes events (idle
//                 loop, a nested processEvents, a modal box) and while Stop()
//                 waits for the thread to end.
//   smWindowSync  one posted dispatch per event; the thread goes on waiting.
//   smNone        the event thread runs the dispatch itself.
// An error raised by a dispatch ends the thread (no further events until the
// port is opened again) and is reported once, on the main thread, through
// ReportUnhandledError after the dispatch has unwound.
#include "serial/com_types.h"
#include "serial/serial_platform_posix.h"

#include <memory>
#include <thread>

class TCustomComPort;

class TComThread {
public:
    // Prepares the wait on the device; raises EComPort (error 1, with the
    // system's code) when the wait cannot be set up. Start() runs the thread.
    TComThread(TCustomComPort* port, TComHandle device, TComEvents events, TSyncMethod syncMethod);
    ~TComThread();  // stops the thread
    TComThread(const TComThread&) = delete;
    TComThread& operator=(const TComThread&) = delete;

    void Start();
    // Signals the thread to stop and waits until it has ended, serving its
    // pending hand-over meanwhile. Called from a handler the thread is
    // waiting on, it releases the thread instead of waiting for it.
    void Stop();

    // The events of the latest wake-up.
    TComEvents Events() const;

private:
    struct TShared;
    static void Body(std::shared_ptr<TShared> shared);
    static bool HandOver(const std::shared_ptr<TShared>& shared, TComEvents events);
    static void Serve(std::shared_ptr<TShared> shared);

    std::shared_ptr<TShared> FShared;
    std::thread FThread;
};
