// Running the Windows build's programs under Wine, in a prefix of the build tree.
#include "tests/windows/wine_session.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

bool exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The environment Wine runs with: the test's own, without a display, with
// Wine's debug channels off, the prefix, and the caller's entries on top.
std::vector<std::string> wineEnvironment(const std::vector<std::string>& extra)
{
    std::vector<std::string> entries;
    const auto removed = [&extra](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('='));
        for (const auto& e : extra)
            if (e.substr(0, e.find('=')) == name)
                return true;
        return name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "WINEPREFIX" || name == "WINEDEBUG"
               || name == "WINEDLLOVERRIDES";
    };
    for (char** e = environ; *e; ++e)
        if (!removed(*e))
            entries.emplace_back(*e);
    entries.push_back("WINEPREFIX=" + std::string(KTR_WINE_PREFIX));
    entries.emplace_back("WINEDEBUG=-all");
    // No installer dialogs for the .NET and HTML runtimes a bare prefix lacks.
    entries.emplace_back("WINEDLLOVERRIDES=mscoree,mshtml=");
    for (const auto& e : extra)
        if (e.back() != '=')
            entries.push_back(e);
    return entries;
}

// Wine's server for a prefix ends a moment after its last program has; a
// program that starts as it ends finds the server's socket closing under it,
// and Wine's client gives up at once: "wine client error:0: recvmsg:
// Connection reset by peer", exit 1, before the program itself ran. Such a
// start is made again at once: the next client finds no server and starts a
// new one, which waits on the prefix's lock until the old one has gone.
// What tells it is what happened, not how long it took: a loaded machine can
// take seconds to get that far.
bool wentNoFurtherThanWinesClient(const std::string& text)
{
    std::istringstream lines(text);
    bool clientError = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("wine client error:", 0) == 0)
            clientError = true;
        else if (line.find_first_not_of(" \t\r") != std::string::npos)
            return false; // the program, or Wine for another reason, said something
    }
    return clientError;
}

template <typename Start>
WineRun startedAgainWhileTheServerEnded(const Start& start)
{
    WineRun run = start();
    for (int again = 0; again < 3 && wine::startedAsTheServerEnded(run); ++again)
        run = start();
    return run;
}

WineRun runOnce(const std::string& directory, const std::vector<std::string>& args,
                const std::vector<std::string>& environment, int timeoutMs,
                const std::function<bool(pid_t, const std::string&)>& whileRunning, bool native)
{
    const std::string outPath = directory + "/out.txt";
    const std::string errPath = directory + "/err.txt";
    // "--wait-for-server" runs Wine's server to wait until it has ended.
    const bool server = args.size() == 1 && args[0] == "--wait-for-server";
    std::vector<std::string> argv;
    if (!native)
        argv.push_back(server ? KTR_WINESERVER : KTR_WINE);
    if (server && !native)
        argv.push_back("-w");
    else
        argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (auto& a : argv)
        argp.push_back(a.data());
    argp.push_back(nullptr);
    auto env = wineEnvironment(environment);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0)
            ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    WineRun run;
    bool watching = static_cast<bool>(whileRunning);
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            if (WIFEXITED(status))
                run.exitCode = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                run.signal = WTERMSIG(status);
            break;
        }
        if (Clock::now() - start > std::chrono::milliseconds(timeoutMs)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            run.timedOut = true;
            break;
        }
        // Once the caller has done what it waited for, it is not called again.
        if (watching)
            watching = whileRunning(pid, readFile(outPath));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

WineRun runIn(const std::string& directory, const std::vector<std::string>& args,
              const std::vector<std::string>& environment, int timeoutMs,
              const std::function<bool(pid_t, const std::string&)>& whileRunning, bool native = false)
{
    if (native)
        return runOnce(directory, args, environment, timeoutMs, whileRunning, true);
    return startedAgainWhileTheServerEnded(
        [&] { return runOnce(directory, args, environment, timeoutMs, whileRunning, false); });
}

WineRun runOnTerminalOnce(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                          int timeoutMs, const std::function<bool(int, const std::string&)>& onScreen)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    const std::string slave = ::ptsname(master);
    winsize size {};
    size.ws_row = 25;
    size.ws_col = 100;
    ::ioctl(master, TIOCSWINSZ, &size);
    std::vector<std::string> argv {KTR_WINE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (auto& a : argv)
        argp.push_back(a.data());
    argp.push_back(nullptr);
    auto env = wineEnvironment(environment);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // A session of its own, the terminal its controlling terminal.
        ::setsid();
        const int terminal = ::open(slave.c_str(), O_RDWR);
        if (terminal < 0)
            ::_exit(127);
        ::ioctl(terminal, TIOCSCTTY, 0);
        ::dup2(terminal, 0);
        ::dup2(terminal, 1);
        ::dup2(terminal, 2);
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    WineRun run;
    const auto readShown = [&](int waitMs) {
        pollfd ready {master, POLLIN, 0};
        if (::poll(&ready, 1, waitMs) <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0)
            return false; // EIO: nothing holds the terminal any more
        run.out.append(buffer, static_cast<std::size_t>(got));
        return true;
    };
    bool watching = static_cast<bool>(onScreen);
    for (;;) {
        readShown(5);
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            if (WIFEXITED(status))
                run.exitCode = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                run.signal = WTERMSIG(status);
            break;
        }
        if (Clock::now() - start > std::chrono::milliseconds(timeoutMs)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            run.timedOut = true;
            break;
        }
        if (watching)
            watching = onScreen(master, run.out);
    }
    // What the console still had on its way: Wine's helpers may hold the
    // terminal open, so the end is a pause in the output, not its close.
    while (readShown(300)) {
    }
    ::close(master);
    run.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return run;
}

} // namespace

std::string describe(const WineRun& run)
{
    return "exit " + std::to_string(run.exitCode) + (run.signal ? " (signal " + std::to_string(run.signal) + ")" : "")
           + (run.timedOut ? " (timed out)" : "") + " after " + std::to_string(run.elapsedMs) + " ms\nout:\n" + run.out
           + "err:\n" + run.err;
}

namespace wine {

bool startedAsTheServerEnded(const WineRun& run)
{
    // Wine's client's exit status on that error, and nothing said but the
    // client's message: the program wrote nothing, on its own output or on a
    // terminal.
    return run.exitCode == 1 && run.signal == 0 && !run.timedOut
           && wentNoFurtherThanWinesClient(run.out + "\n" + run.err);
}

const std::string& prefix()
{
    static const std::string path = [] {
        const std::string dir = KTR_WINE_PREFIX;
        // The build makes it (tools/make-wine-prefix) and marks it ready last.
        for (const char* part : {"/ktr06-prefix-ready", "/system.reg", "/dosdevices/c:", "/ktr06-registered-port"})
            if (!exists(dir + part))
                throw std::runtime_error("the Wine prefix " + dir + " has no " + (part + 1)
                                         + ": the build makes it (cmake --build, tools/make-wine-prefix)");
        return dir;
    }();
    return path;
}

void pointRegisteredComPortAt(const std::string& devicePath)
{
    // Replaced in one step: the link is never missing.
    const std::string link = prefix() + "/ktr06-registered-port";
    const std::string fresh = link + ".new";
    ::unlink(fresh.c_str());
    if (::symlink(devicePath.c_str(), fresh.c_str()) != 0 || ::rename(fresh.c_str(), link.c_str()) != 0)
        throw std::runtime_error("cannot point " + link + " at " + devicePath);
}

std::string programPath(const std::string& exeName)
{
    return std::string(KTR_WIN64_DIR) + "/" + exeName;
}

WineRun run(const std::vector<std::string>& args, const std::vector<std::string>& environment, int timeoutMs,
            const std::function<bool(pid_t, const std::string&)>& whileRunning)
{
    prefix();
    char pattern[] = "/tmp/ktr06-wine-run-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    WineRun result = runIn(pattern, args, environment, timeoutMs, whileRunning);
    ::unlink((std::string(pattern) + "/out.txt").c_str());
    ::unlink((std::string(pattern) + "/err.txt").c_str());
    ::rmdir(pattern);
    return result;
}

WineRun runOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& environment, int timeoutMs,
                      const std::function<bool(int, const std::string&)>& onScreen)
{
    prefix();
    return startedAgainWhileTheServerEnded([&] { return runOnTerminalOnce(args, environment, timeoutMs, onScreen); });
}

WineRun runNative(const std::vector<std::string>& args, const std::vector<std::string>& environment, int timeoutMs,
                  const std::function<bool(pid_t, const std::string&)>& whileRunning)
{
    char pattern[] = "/tmp/ktr06-native-run-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    WineRun result = runIn(pattern, args, environment, timeoutMs, whileRunning, true);
    ::unlink((std::string(pattern) + "/out.txt").c_str());
    ::unlink((std::string(pattern) + "/err.txt").c_str());
    ::rmdir(pattern);
    return result;
}

std::vector<std::string> boardOptions(bool overTcp)
{
    if (!overTcp)
        return {};
    return {"--latency-ms", "25"};
}

} // namespace wine

MappedComPort::MappedComPort(const std::string& devicePath)
{
    // A number is this object's while it holds the number's lock, which the
    // kernel lets go of when a test ends, however it ends. Whether a mapping
    // points anywhere says nothing of its owner: a simulator stopped before
    // its port was let go leaves a mapping that points nowhere, and a
    // pseudo-terminal's name comes back for another test's.
    const std::string locks = wine::prefix() + "/ktr06-com-locks/";
    ::mkdir(locks.c_str(), 0755);
    const std::string devices = wine::prefix() + "/dosdevices/";
    for (int number = 10; number < 250; ++number) {
        const std::string lockPath = locks + "com" + std::to_string(number);
        const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock < 0)
            break;
        if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
            ::close(lock);
            continue;
        }
        // Free: whatever mapping is left of an ended test goes.
        const std::string link = devices + "com" + std::to_string(number);
        ::unlink(link.c_str());
        if (::symlink(devicePath.c_str(), link.c_str()) == 0) {
            m_name = "COM" + std::to_string(number);
            m_link = link;
            m_lock = lock;
            return;
        }
        ::close(lock);
        break;
    }
    throw std::runtime_error("no COM port left to map " + devicePath);
}

MappedComPort::~MappedComPort()
{
    ::unlink(m_link.c_str());
    ::close(m_lock); // the number is free only once its mapping is gone
}
