#include "cli/terminal.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>

void ignoreBrokenPipes()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

bool standardInputIsTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

bool standardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

bool askYesNo(const std::string& question)
{
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        std::fprintf(stderr, "\n");
        return false;
    }
    std::string word;
    for (char c : answer)
        if (!std::isspace(static_cast<unsigned char>(c)))
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word == "y" || word == "yes";
}

namespace {
volatile std::sig_atomic_t signalled = 0;
struct sigaction previousInterrupt {};
struct sigaction previousTerminate {};

extern "C" void noteSignal(int)
{
    signalled = 1;
}

// How often the event loop looks at the flag.
constexpr int CheckIntervalMs = 50;
} // namespace

InterruptionWatch::InterruptionWatch(std::function<void()> onInterrupted) : m_onInterrupted(std::move(onInterrupted))
{
    signalled = 0;
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read waiting for an answer ends at once. SA_RESETHAND:
    // a second signal ends the program even if the first one is not acted on.
    action.sa_flags = SA_RESETHAND;
    ::sigaction(SIGINT, &action, &previousInterrupt);
    ::sigaction(SIGTERM, &action, &previousTerminate);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { check(); });
    m_timer.start(CheckIntervalMs);
}

InterruptionWatch::~InterruptionWatch()
{
    ::sigaction(SIGINT, &previousInterrupt, nullptr);
    ::sigaction(SIGTERM, &previousTerminate, nullptr);
}

bool InterruptionWatch::interrupted() const
{
    return signalled != 0;
}

void InterruptionWatch::check()
{
    if (!signalled || m_reported)
        return;
    m_reported = true;
    if (m_onInterrupted)
        m_onInterrupted();
}
