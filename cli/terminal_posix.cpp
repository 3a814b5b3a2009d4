// The command line's platform calls on Linux: terminals, signals, reads a
// signal can end, files written without waiting, the local time.
#include "cli/terminal.h"

#include "core/event_loop.h"
#include "core/translation.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// Set by the signal handlers and read on the main thread and the watch's
// thread: lock-free atomics, which a handler may write and another thread
// read (a volatile sig_atomic_t is safe for the handler's own thread only).
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> signalled {0};
std::atomic<int> hungUp {0};
// Set once the bank is being erased or written: a hang-up then no longer interrupts.
std::atomic<int> hangUpsDeferred {0};
// The self-pipe a signal writes to: a wait on it (the watch's thread, a read
// of standard input or of a named pipe) wakes at once. -1 without a watch.
int signalPipe[2] = {-1, -1};
struct sigaction previousInterrupt {};
struct sigaction previousTerminate {};
struct sigaction previousHangUp {};

extern "C" void noteSignal(int)
{
    const int savedErrno = errno;
    signalled = 1;
    if (signalPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    }
    errno = savedErrno;
}

extern "C" void noteHangUp(int)
{
    const int savedErrno = errno;
    hungUp = 1;
    if (!hangUpsDeferred)
        signalled = 1;
    if (signalPipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    }
    errno = savedErrno;
}

std::string systemReason(int error)
{
    return std::strerror(error);
}

// Waits until `fd` has something to read (or has hung up); false when a signal
// came first. The byte a signal wrote stays in the pipe: every later wait
// sees it too.
bool waitReadable(int fd)
{
    for (;;) {
        if (signalled)
            return false;
        pollfd watched[2] = {{fd, POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
        const int ready = ::poll(watched, signalPipe[0] >= 0 ? 2 : 1, -1);
        if (signalled)
            return false;
        if (ready > 0 && watched[0].revents != 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return true; // the read that follows tells what is wrong
    }
}
} // namespace

ClosedStandardStreams reopenClosedStandardStreams()
{
    ClosedStandardStreams closed;
    bool* const flags[] = {&closed.input, &closed.output, &closed.error};
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        *flags[descriptor] = true;
        // The lowest free number is this one: the ones below it are open by now.
        const int opened = ::open("/dev/null", (descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_NOCTTY);
        if (opened >= 0 && opened != descriptor) {
            ::dup2(opened, descriptor);
            ::close(opened);
        }
    }
    return closed;
}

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

// A terminal hands over a whole line at a time; a signal ends the wait at once.
bool readAnswerLine(std::string& answer)
{
    while (answer.find('\n') == std::string::npos) {
        if (!waitReadable(STDIN_FILENO))
            return false;
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

// A thread sleeps in poll() on the self-pipe and hands the first signal to
// the event loop; the loop's own wait needs no timer.
struct InterruptionWatch::State {
    int stopPipe[2] = {-1, -1};
    std::thread waiter;
};

InterruptionWatch::InterruptionWatch() : m_state(std::make_unique<State>())
{
    signalled = 0;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        signalPipe[0] = signalPipe[1] = -1;
    if (::pipe2(m_state->stopPipe, O_CLOEXEC) != 0)
        m_state->stopPipe[0] = m_state->stopPipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read waiting for an answer ends at once. SA_RESETHAND:
    // a second signal ends the program even if the first one is not acted on.
    action.sa_flags = SA_RESETHAND;
    ::sigaction(SIGINT, &action, &previousInterrupt);
    ::sigaction(SIGTERM, &action, &previousTerminate);
    // A hang-up (the SSH session of a fleet job dropping) is caught for the
    // whole run: it interrupts like SIGTERM until the bank is touched, and
    // after that every one of them is only noted.
    hungUp = 0;
    hangUpsDeferred = 0;
    struct sigaction hangUpAction {};
    hangUpAction.sa_handler = noteHangUp;
    sigemptyset(&hangUpAction.sa_mask);
    ::sigaction(SIGHUP, &hangUpAction, &previousHangUp);
    if (signalPipe[0] < 0 || m_state->stopPipe[0] < 0)
        return;
    m_state->waiter = std::thread([stop = m_state->stopPipe[0], alive = m_alive, this] {
        for (;;) {
            pollfd watched[2] = {{signalPipe[0], POLLIN, 0}, {stop, POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0 && errno == EINTR)
                continue;
            if (watched[1].revents != 0 || watched[0].revents == 0)
                return;
            if (!signalled) {
                // A hang-up that is only noted: its byte is taken out (no
                // other wait is to wake for it) and the watch goes on.
                char bytes[16];
                while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
                }
                if (signalled) {
                    // A real interruption came meanwhile: its byte goes back for the other waits.
                    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], bytes, 1);
                    continue;
                }
                eventLoop().post([alive, this] {
                    if (*alive)
                        reportHangUp();
                });
                continue;
            }
            // `alive` is read on the main thread only, where the watch lives.
            eventLoop().post([alive, this] {
                if (*alive)
                    report();
            });
            return;
        }
    });
}

InterruptionWatch::~InterruptionWatch()
{
    *m_alive = false;
    ::sigaction(SIGINT, &previousInterrupt, nullptr);
    ::sigaction(SIGTERM, &previousTerminate, nullptr);
    ::sigaction(SIGHUP, &previousHangUp, nullptr);
    if (m_state->waiter.joinable()) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_state->stopPipe[1], &byte, 1);
        m_state->waiter.join();
    }
    for (int& fd : m_state->stopPipe)
        if (fd >= 0)
            ::close(fd);
    const int readEnd = signalPipe[0];
    const int writeEnd = signalPipe[1];
    signalPipe[0] = signalPipe[1] = -1;
    if (readEnd >= 0)
        ::close(readEnd);
    if (writeEnd >= 0)
        ::close(writeEnd);
}

bool InterruptionWatch::interrupted() const
{
    return signalled != 0;
}

void InterruptionWatch::deferHangUps()
{
    hangUpsDeferred = 1;
}

bool InterruptionWatch::hangUpDeferred() const
{
    return hungUp != 0 && hangUpsDeferred != 0;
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
    struct stat status {};
    const bool statusKnown = ::fstat(fd, &status) == 0;
    if (statusKnown && S_ISDIR(status.st_mode)) {
        content.error = folderNotFileText();
        ::close(fd);
        return content;
    }
    if (statusKnown && S_ISREG(status.st_mode))
        content.fileSize = static_cast<long long>(status.st_size);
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

std::FILE* openForWritingWithoutWaiting(const std::string& path, bool& noReader, std::string& error)
{
    noReader = false;
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        noReader = errno == ENXIO;
        error = systemReason(errno);
        return nullptr;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0)
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* stream = ::fdopen(descriptor, "w");
    if (!stream) {
        error = systemReason(errno);
        ::close(descriptor);
    }
    return stream;
}

std::string localTimestamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto milliseconds
        = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local {};
    ::localtime_r(&seconds, &local);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    std::snprintf(text + length, sizeof text - length, ".%03d", static_cast<int>(milliseconds));
    return text;
}

std::vector<std::string> commandLineArguments(int argc, char** argv)
{
    // A Linux program's arguments are bytes as they were typed: UTF-8.
    return std::vector<std::string>(argv, argv + argc);
}

bool writeText(std::FILE* stream, std::string_view text)
{
    return writeBytes(stream, text);
}

// A terminal window on Linux stays open after the program: nothing to wait for.
bool startedOnOwnConsole()
{
    return false;
}

void waitForKey() {}

std::string typicalSerialPort()
{
    return "/dev/ttyUSB0";
}

std::string serialPortForms()
{
    return "/dev/ttyUSB0, ttyUSB0, COM1";
}

const char* interruptedMeaning()
{
    return QT_TRANSLATE_NOOP("ExitCode", "stopped by a signal; the bank may be erased or partly written");
}
