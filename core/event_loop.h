#pragma once
// The program's event loop as the loader, the serial port and the TCP client
// see it: work handed to the core's thread from any thread, and a wait on
// that thread that runs that work as it comes. Plain C++: ktr06-flash runs
// the loop kept here on its main thread, the window on its session thread
// (loader/session_thread.h); "the main thread" below is that thread.
#include <chrono>
#include <functional>

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;
    using Job = std::function<void()>;

    virtual ~EventLoop() = default;

    // From any thread: runs the job later on the main thread, when it
    // processes events, after the jobs posted before it.
    virtual void post(Job job) = 0;
    // Runs what is due now, without waiting.
    virtual void processPending() = 0;
    // Sleeps until work comes or the deadline passes, then runs what is due;
    // returns after the first work run, or at the deadline. Blocks: no CPU
    // while nothing comes.
    virtual void processUntil(Clock::time_point deadline) = 0;
    // From the main thread: runs the job on the main thread once `when` has
    // come, from a later processUntil or processPending (or the window's own loop).
    virtual void postAt(Clock::time_point when, Job job) = 0;
};

// The loop the program runs on: the plain one unless the program installed
// its own. Install before anything posts, from the main thread.
EventLoop& eventLoop();
// nullptr puts the plain loop back.
void installEventLoop(EventLoop* loop);
