#include "cli/terminal.h"

#include "core/event_loop.h"

#include <QCoreApplication>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t signalled = 0;
struct sigaction previousInterrupt {};
struct sigaction previousTerminate {};

extern "C" void noteSignal(int)
{
    signalled = 1;
}

// How often a wait looks at the flag.
constexpr int CheckIntervalMs = 50;

std::string systemReason(int error)
{
    return std::strerror(error);
}

// Waits until `fd` has something to read (or has hung up); false when a signal
// came first.
bool waitReadable(int fd)
{
    for (;;) {
        if (signalled)
            return false;
        pollfd watched {fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, CheckIntervalMs);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return true;  // the read that follows tells what is wrong
    }
}
} // namespace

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

int standardErrorColumns()
{
    winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

namespace {

// "y" and "yes" in any language, and the words of the technician's own.
bool isYes(const std::string& word)
{
    if (word == "y" || word == "yes")
        return true;
    for (const char* english : {QT_TRANSLATE_NOOP("EraseQuestion", "y"), QT_TRANSLATE_NOOP("EraseQuestion", "yes")})
        if (word == QCoreApplication::translate("EraseQuestion", english).toLower().toStdString())
            return true;
    return false;
}

} // namespace

bool askYesNo(const std::string& question)
{
    const std::string choices = QCoreApplication::translate("EraseQuestion", "[y/N]").toStdString();
    std::fprintf(stderr, "%s %s ", question.c_str(), choices.c_str());
    std::fflush(stderr);
    // A terminal hands over a whole line at a time; the wait looks at the
    // signal flag between polls, so Ctrl+C ends the question at once.
    std::string answer;
    bool ended = false;
    while (answer.find('\n') == std::string::npos) {
        if (!waitReadable(STDIN_FILENO)) {
            ended = true;
            break;
        }
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            ended = true;
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    if (ended) {
        std::fprintf(stderr, "\n");
        return false;
    }
    std::string word;
    for (char c : answer.substr(0, answer.find('\n')))
        if (!std::isspace(static_cast<unsigned char>(c)))
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return isYes(word);
}

InterruptionWatch::InterruptionWatch()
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
    scheduleCheck();
}

InterruptionWatch::~InterruptionWatch()
{
    *m_alive = false;
    ::sigaction(SIGINT, &previousInterrupt, nullptr);
    ::sigaction(SIGTERM, &previousTerminate, nullptr);
}

bool InterruptionWatch::interrupted() const
{
    return signalled != 0;
}

void InterruptionWatch::scheduleCheck()
{
    eventLoop().postAt(std::chrono::steady_clock::now() + std::chrono::milliseconds(CheckIntervalMs),
                       [this, alive = m_alive] {
                           if (!*alive)
                               return;
                           check();
                           scheduleCheck();
                       });
}

void InterruptionWatch::check()
{
    if (!signalled || m_reported)
        return;
    m_reported = true;
    if (m_onInterrupted)
        m_onInterrupted();
}

FileContent readFileUnlessInterrupted(const std::string& path, std::size_t maxBytes)
{
    FileContent content;
    // Opened without waiting: a named pipe with no writer yet would otherwise
    // hold the open itself, where no signal flag can be looked at.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        content.error = systemReason(errno);
        return content;
    }
    // Until a writer comes, a named pipe is neither readable nor hung up, so
    // the wait goes on; a regular file is always readable.
    while (content.bytes.size() < maxBytes) {
        if (!waitReadable(fd)) {
            content.interrupted = true;
            break;
        }
        char buffer[65536];
        const std::size_t wanted = std::min(sizeof buffer, maxBytes - content.bytes.size());
        const ssize_t n = ::read(fd, buffer, wanted);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            content.error = systemReason(errno);
            break;
        }
        if (n == 0)
            break;
        content.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

int openForWritingWithoutWaiting(const std::string& path, bool& noReader, std::string& error)
{
    noReader = false;
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        noReader = errno == ENXIO;
        error = std::strerror(errno);
        return -1;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0)
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    return descriptor;
}
