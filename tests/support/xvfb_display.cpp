// Starting and ending a private Xvfb; see xvfb_display.h.
#include "tests/support/xvfb_display.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <cstddef>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How a child ended, in words.
std::string endedHow(int status)
{
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// The end of what Xvfb wrote on its standard error: its reason, when it gave one.
std::string tailOf(int fd)
{
    std::string text;
    char buffer[4096];
    off_t at = 0;
    for (ssize_t got; (got = ::pread(fd, buffer, sizeof buffer, at)) > 0; at += got)
        text.append(buffer, static_cast<std::size_t>(got));
    constexpr std::size_t Kept = 1500;
    return text.size() > Kept ? "..." + text.substr(text.size() - Kept) : text;
}

// Waits up to `ms` for the child to end; true once it has been reaped.
bool reaped(pid_t pid, int ms, int& status)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno == ECHILD))
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Whether display `number` takes an X client before `deadline`: connected to
// as X clients connect (the abstract socket first, then the file), it must
// answer a connection setup with success. A display that is named but does
// not answer is no use to the program the caller starts next.
bool answersAClient(const std::string& number, Clock::time_point deadline, std::string& why)
{
    const std::string path = "/tmp/.X11-unix/X" + number;
    for (const bool abstract : {true, false}) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            why = "no socket";
            return false;
        }
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        path.copy(address.sun_path + offset, sizeof address.sun_path - 1 - offset);
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
            why = std::string("connecting to ") + (abstract ? "@" : "") + path + " failed";
            ::close(fd);
            continue;
        }
        // Little-endian byte order, protocol 11.0, no authorisation.
        const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        unsigned char status = 0xff;
        bool answered = ::send(fd, setup, sizeof setup, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof setup);
        while (answered) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd wait {fd, POLLIN, 0};
            const int polled = ::poll(&wait, 1, static_cast<int>(std::max<long long>(left, 0)));
            if (polled < 0 && errno == EINTR)
                continue;
            answered = polled > 0 && ::read(fd, &status, 1) == 1;
            break;
        }
        ::close(fd);
        if (answered && status == 1)
            return true;
        why = !answered ? "no answer to a client's connection setup" : "a client's connection setup refused";
    }
    return false;
}

} // namespace

std::string XvfbDisplay::program()
{
    const char* path = std::getenv("PATH");
    std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = (end > start ? folders.substr(start, end - start) : ".") + "/Xvfb";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

XvfbDisplay::XvfbDisplay(const Options& options)
{
    const std::string xvfb = program();
    if (xvfb.empty())
        throw std::runtime_error("Xvfb is not installed (Debian package xvfb)");
    std::string said;
    for (m_startsMade = 1; m_startsMade <= std::max(1, options.starts); ++m_startsMade) {
        std::string why;
        if (startOnce(xvfb, options, why))
            return;
        said += "\n  start " + std::to_string(m_startsMade) + ": " + why;
    }
    --m_startsMade;
    throw std::runtime_error("Xvfb gave no display in " + std::to_string(m_startsMade) + " starts:" + said);
}

XvfbDisplay::~XvfbDisplay()
{
    stop();
}

bool XvfbDisplay::startOnce(const std::string& program, const Options& options, std::string& why)
{
    // Its standard error goes to a file already unlinked: read back when the
    // start fails, gone with the server otherwise.
    char errPattern[] = "/tmp/ktr06-xvfb-err-XXXXXX";
    const int errFd = ::mkostemp(errPattern, O_CLOEXEC);
    if (errFd < 0)
        throw std::runtime_error("mkstemp failed");
    ::unlink(errPattern);
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        ::close(errFd);
        throw std::runtime_error("pipe failed");
    }

    // Everything the child needs is made before the fork: after it, in a
    // process with other threads, only plain system calls are safe.
    // -noreset: the server lives as long as its user; resetting whenever
    // its last client leaves would only compile its keymap again.
    std::vector<std::string> args {program,     "-displayfd", std::to_string(ready[1]),
                                   "-screen",   "0",          options.screen,
                                   "-nolisten", "tcp",        "-noreset"};
    if (options.dpi > 0)
        args.insert(args.end(), {"-dpi", std::to_string(options.dpi)});
    args.insert(args.end(), options.extraArguments.begin(), options.extraArguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);

    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        ::close(errFd);
        ::close(devNull);
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // dup2 leaves the copies open across exec; the pipe's end is kept
        // open by clearing its close-on-exec.
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        ::dup2(errFd, 2);
        ::fcntl(ready[1], F_SETFD, 0);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    ::close(ready[1]);
    ::close(devNull);

    // Xvfb writes the display's number and a newline once it accepts clients;
    // the pipe closes unwritten when it ends first.
    std::string number;
    bool named = false, ended = false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(options.readyWithinMs);
    while (!named && !ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd wait {ready[0], POLLIN, 0};
        const int polled = ::poll(&wait, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            break;
        char buffer[16];
        const ssize_t got = ::read(ready[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ended = true;
            break;
        }
        for (ssize_t i = 0; i < got && !named; ++i) {
            if (buffer[i] == '\n')
                named = true;
            else
                number += buffer[i];
        }
    }
    ::close(ready[0]);
    const bool digits = !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
    std::string unanswered;
    if (named && digits && answersAClient(number, deadline, unanswered)) {
        ::close(errFd);
        m_pid = pid;
        m_name = ":" + number;
        return true;
    }

    int status = 0;
    if (named && digits) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        why = "display :" + number + " named, but " + unanswered;
    } else if (!ended && !named) {
        // Still running, silent: not waited for any longer.
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        why = "no display named within " + std::to_string(options.readyWithinMs) + " ms";
    } else if (named) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        why = "named no display number: \"" + number + "\"";
    } else {
        // The pipe closed: Xvfb has ended, or is ending.
        if (!reaped(pid, 10000, status)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        why = "Xvfb ended (" + endedHow(status) + ") before naming its display";
    }
    const std::string said = tailOf(errFd);
    ::close(errFd);
    if (!said.empty())
        why += "; it said:\n" + said;
    return false;
}

void XvfbDisplay::stop()
{
    if (m_pid <= 0)
        return;
    int status = 0;
    ::kill(m_pid, SIGTERM);
    if (!reaped(m_pid, 10000, status)) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
}
