#pragma once
// Waits for a thread of this process to block in one of the given system
// calls (as /proc tells it): a test that must act while another thread sleeps
// in its wait acts once it does, instead of sleeping a guess.
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>

inline bool waitUntilBlockedIn(pid_t thread, std::initializer_list<long> calls, int timeoutMs)
{
    const std::string path = "/proc/self/task/" + std::to_string(thread) + "/syscall";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // "running", or the number of the call the thread is in and its arguments.
        std::ifstream file(path);
        long number = -1;
        if (file >> number)
            for (long call : calls)
                if (number == call)
                    return true;
        std::this_thread::yield();
    }
    return false;
}
