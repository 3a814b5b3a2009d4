#pragma once
// The event thread of an open serial port. It waits for received bytes (or
// its stop signal, or a hang-up of the device) and hands each wake-up to the
// port's dispatch:
//   BlockingQueued  the dispatch runs on the port's thread (the event loop's,
//                   core/event_loop.h), which is woken by a posted job; the
//                   event thread blocks until it has run. The port's thread
//                   runs it whenever it runs the loop (between jobs, or in a
//                   link's wait inside one) and while stop() waits for the
//                   thread to end.
//   Queued          one posted dispatch per event; the thread goes on waiting.
//   Direct          the event thread runs the dispatch itself.
// A hang-up of the device ends the thread and is handed to the port's thread,
// which closes the port and runs its onDeviceLost handler.
// An error raised by a dispatch ends the thread (no further events until the
// port is opened again) and is reported once, on the port's thread, through
// reportUnhandledError after the dispatch has unwound.
#include "serial/serial_platform.h"
#include "serial/serial_types.h"

#include <memory>
#include <thread>

class SerialPort;

class SerialEventThread {
public:
    // Prepares the wait on the device; throws SerialPortError (error 1, with
    // the system's code) when the wait cannot be set up. start() runs the thread.
    SerialEventThread(SerialPort* port, SerialDevice::Handle device, SerialEvents events, EventDelivery delivery);
    ~SerialEventThread(); // stops the thread
    SerialEventThread(const SerialEventThread&) = delete;
    SerialEventThread& operator=(const SerialEventThread&) = delete;

    void start();
    // Signals the thread to stop and waits until it has ended, serving its
    // pending hand-over meanwhile. Called from a handler the thread is
    // waiting on, it releases the thread instead of waiting for it.
    void stop();

    // The events of the latest wake-up.
    SerialEvents lastEvents() const;

private:
    struct Shared;
    static void run(std::shared_ptr<Shared> shared);
    static bool handOver(const std::shared_ptr<Shared>& shared, SerialEvents events);
    static void postDeviceLost(const std::shared_ptr<Shared>& shared);
    static void serve(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
