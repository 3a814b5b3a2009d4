#pragma once
// A piece of start-up work done once, by whichever thread gets to it first:
// the start-up thread ahead of time, or the main thread itself when it needs
// the result before the start-up thread has begun on it. On a busy machine
// the start-up thread may wait a long while for a core; the main thread then
// does not wait for work nobody has started.
#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <utility>

template <typename Result>
class StartupTask {
public:
    explicit StartupTask(std::function<Result()> work) : m_work(std::move(work)), m_result(m_promise.get_future()) {}
    StartupTask(const StartupTask&) = delete;
    StartupTask& operator=(const StartupTask&) = delete;

    // Does the work unless a thread has begun it already. Any thread.
    void runUnlessClaimed()
    {
        if (m_claimed.exchange(true))
            return;
        try {
            m_promise.set_value(m_work());
        } catch (...) {
            m_promise.set_exception(std::current_exception());
        }
    }

    // The result, made here when no thread has begun the work, else waited
    // for; the work's error is rethrown. It is taken once: asked again, the
    // work is done anew. One thread only (the one that needs the result).
    Result take()
    {
        if (!m_result.valid())
            return m_work();
        runUnlessClaimed();
        return m_result.get();
    }

private:
    std::function<Result()> m_work;
    std::atomic<bool> m_claimed = false;
    std::promise<Result> m_promise;
    std::future<Result> m_result;
};
