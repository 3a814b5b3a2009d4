// The plain event loop: a queue under a lock, a condition variable to sleep
// on, and the jobs due at a time, ordered by that time.
#include "core/event_loop.h"

#include "core/exception.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace {

class PlainEventLoop final : public EventLoop {
public:
    void post(Job job) override
    {
        {
            std::lock_guard lock(m_lock);
            m_jobs.push_back(std::move(job));
        }
        m_changed.notify_all();
    }

    void postAt(Clock::time_point when, Job job) override
    {
        std::lock_guard lock(m_lock);
        m_timed.emplace(when, std::move(job));
    }

    void processPending() override { runDue(); }

    void processUntil(Clock::time_point deadline) override
    {
        {
            std::unique_lock lock(m_lock);
            for (;;) {
                if (!m_jobs.empty())
                    break;
                const Clock::time_point now = Clock::now();
                if (!m_timed.empty() && m_timed.begin()->first <= now)
                    break;
                if (now >= deadline)
                    return;
                Clock::time_point wake = deadline;
                if (!m_timed.empty() && m_timed.begin()->first < wake)
                    wake = m_timed.begin()->first;
                m_changed.wait_until(lock, wake);
            }
        }
        runDue();
    }

private:
    // Runs the jobs there are now, and the timed ones that are due; what the
    // jobs post meanwhile waits for the next round, so a job that posts
    // itself again cannot hold the caller for ever.
    void runDue()
    {
        std::deque<Job> due;
        {
            std::lock_guard lock(m_lock);
            due.swap(m_jobs);
            const Clock::time_point now = Clock::now();
            while (!m_timed.empty() && m_timed.begin()->first <= now) {
                due.push_back(std::move(m_timed.begin()->second));
                m_timed.erase(m_timed.begin());
            }
        }
        for (Job& job : due) {
            // A job reports its own errors; one that escapes must not lose the jobs after it.
            try {
                job();
            } catch (const std::exception& error) {
                reportUnhandledError(error);
            }
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    std::multimap<Clock::time_point, Job> m_timed;
};

} // namespace

EventLoop& eventLoop()
{
    // Never destroyed: a host lookup's thread, detached, may still post its
    // result while the process exits.
    static PlainEventLoop* const plain = new PlainEventLoop;
    return *plain;
}
