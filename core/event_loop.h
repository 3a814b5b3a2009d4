#pragma once
// The program's event loop as the loader, the serial port and the TCP client
// see it: work handed to the loop's thread from any thread, and a wait on
// that thread that runs that work as it comes. Plain C++: ktr06-flash runs
// the loop kept here on its main thread, the window on its session thread
// (loader/session_thread.h). "The loop's thread" below is that thread: the
// one that runs processUntil() and processPending().
//
// The loop is re-entrant: a job may itself wait through processUntil() or
// processPending(), and the jobs posted while it runs run inside that job,
// before it returns (those taken in the same round as it run after it).
// Every wait of a board link does so (loader/board_link.h), so a command that
// runs as one of the loop's jobs takes in, at each of its waits, the links'
// notifications and whatever else was posted to the thread in the meantime
// (a front end's call included).
#include <chrono>
#include <functional>

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;
    using Job = std::function<void()>;

    virtual ~EventLoop() = default;

    // From any thread: runs the job later on the loop's thread, when it
    // processes events, after the jobs posted before it.
    virtual void post(Job job) = 0;
    // Runs what is due now, without waiting.
    virtual void processPending() = 0;
    // Sleeps until work comes or the deadline passes, then runs what is due;
    // returns after the first work run, or at the deadline. Blocks: no CPU
    // while nothing comes.
    virtual void processUntil(Clock::time_point deadline) = 0;
    // From the loop's thread: runs the job on that thread once `when` has
    // come, from a later processUntil or processPending.
    virtual void postAt(Clock::time_point when, Job job) = 0;
};

// The loop the program runs on, one per process.
EventLoop& eventLoop();
