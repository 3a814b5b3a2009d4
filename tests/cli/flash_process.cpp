/*
 * Starts a program with posix_spawn and collects its standard output and error through
 * non-blocking pipes, or puts its standard input and error on a pseudo-terminal that the test
 * drives. runProgram builds the spawn's file actions and its argument and environment arrays. It
 * then polls every 20 ms: it drains the pipes, reaps the child without blocking, sends the chosen
 * signal once a phrase or prompt appears, answers a prompt once, and kills the child with SIGKILL
 * once the timeout has passed. After the child ends it drains the pipes for up to two more seconds
 * and turns the wait status into an exit code or a crash. The Environment helpers build the
 * variables a run starts with, beginning from this process's own.
 */
#include "tests/cli/flash_process.h"

#include "loader/session_timings.h"
#include "tests/simsupport/updater_priority.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX headers do not declare environ, so it is declared here for Environment::system to walk.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the wall clock during a run does not shift the timeout or
// the delays.
long long millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A pipe whose read end this process holds without blocking; the write end
// becomes the child's and is closed here once the child has it.
struct Pipe {
    int read = -1;
    int write = -1;

    // Both ends are created close-on-exec, so the child inherits neither as it stands. It gets the
    // write end only through a dup2 file action, which clears that flag on the copy. The read end
    // is made non-blocking so that drainInto returns as soon as nothing is waiting, instead of
    // stalling the poll loop.
    Pipe()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe");
        read = ends[0];
        write = ends[1];
        ::fcntl(read, F_SETFL, ::fcntl(read, F_GETFL) | O_NONBLOCK);
    }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // Setting the descriptor to -1 makes any later call, the destructor's included, do nothing, so
    // an end is never closed twice.
    void closeRead()
    {
        if (read >= 0)
            ::close(read);
        read = -1;
    }
    void closeWrite()
    {
        if (write >= 0)
            ::close(write);
        write = -1;
    }
    // Appends what is waiting; closes the read end at the end of the stream.
    void drainInto(std::string& text)
    {
        char buffer[4096];
        for (;;) {
            // Reads until nothing more is waiting. A successful read loops for more; EAGAIN
            // returns with the end still open; EINTR retries. End of stream (0) or any other error
            // closes the read end, and that -1 is how callers learn the stream is done.
            const ssize_t n = ::read(read, buffer, sizeof buffer);
            if (n > 0) {
                text.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            // The n == 0 test comes first and short-circuits, so errno is consulted only after a
            // read that failed.
            if (n == 0 || (errno != EAGAIN && errno != EINTR))
                closeRead();
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
    }
};

// The file actions and attributes of one spawn, released at the end.
struct SpawnSetup {
    posix_spawn_file_actions_t actions {};
    posix_spawnattr_t attributes {};

    SpawnSetup()
    {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
        // As from a shell: default signal handling (a write to a pipe nobody
        // reads raises SIGPIPE, whatever this test process ignores) and no
        // signal blocked.
        sigset_t defaults;
        sigemptyset(&defaults);
        // setsigdefault acts only when POSIX_SPAWN_SETSIGDEF is in the flags, and the mask only
        // with POSIX_SPAWN_SETSIGMASK. Both flags go in one call, because setflags replaces the
        // flags rather than adding to them.
        for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP})
            sigaddset(&defaults, signal);
        ::posix_spawnattr_setsigdefault(&attributes, &defaults);
        sigset_t none;
        sigemptyset(&none);
        ::posix_spawnattr_setsigmask(&attributes, &none);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    // runProgram keeps one SpawnSetup per spawn, so these are destroyed once that spawn is done.
    ~SpawnSetup()
    {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

} // namespace

// Each NAME=value entry is split at its first '=', so a value may itself hold '=': "A=b=c" gives
// name A and value "b=c". Entries without '=' are skipped. A name seen twice keeps its last value,
// since insert overwrites.
Environment Environment::system()
{
    Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            environment.insert(text.substr(0, equals), text.substr(equals + 1));
    }
    return environment;
}

// The entries come out sorted by name, which is the std::map's order, not the order they were
// inserted in.
std::vector<std::string> Environment::entries() const
{
    std::vector<std::string> entries;
    for (const auto& [name, value] : m_values)
        entries.push_back(name + "=" + value);
    return entries;
}

// The master is opened, granted and unlocked in that order before ptsname, because the slave
// cannot be opened until it is unlocked. O_NOCTTY keeps the master from becoming this process's
// controlling terminal, and O_CLOEXEC keeps it out of the child. Any failure throws.
TestTerminal::TestTerminal()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    m_slavePath = ::ptsname(m_master);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

TestTerminal::~TestTerminal()
{
    if (m_master >= 0)
        ::close(m_master);
}

// Because the master is non-blocking, the loop ends at the first read that returns nothing or
// fails, EAGAIN included. take therefore returns only what is already buffered, which may be an
// empty string.
std::string TestTerminal::take()
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

void TestTerminal::type(const std::string& text)
{
    // A short write counts as a failure and throws as well.
    if (::write(m_master, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("cannot type into the pseudo-terminal");
}

// Only the width matters here; the height is fixed at 24 rows. The int is cast to unsigned short,
// so the value is taken modulo 65536.
void TestTerminal::setColumns(int columns)
{
    winsize size {};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    if (::ioctl(m_master, TIOCSWINSZ, &size) != 0)
        throw std::runtime_error("cannot set the pseudo-terminal's size");
}

ProcessResult runProgram(const std::string& program, const Arguments& arguments, RunOptions options)
{
    ProcessResult result;
    Pipe out;
    Pipe err;
    SpawnSetup setup;
    // With a terminal, the child opens its standard input and error on the slave by path. Standard
    // output stays a pipe or a file, so output is still read apart from prompts and progress.
    // Without a terminal, standard input is /dev/null, so any read for an answer meets end of file
    // at once, and standard error goes into the err pipe.
    if (options.terminal) {
        const char* slave = options.terminal->slavePath().c_str();
        ::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, slave, O_RDWR | O_NOCTTY, 0);
        ::posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, slave, O_RDWR | O_NOCTTY, 0);
    } else {
        ::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_adddup2(&setup.actions, err.write, STDERR_FILENO);
    }
    // The child opens this file itself, truncating it, with mode 0644, so its standard output
    // never passes through the pipe.
    if (!options.outputFile.empty())
        ::posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, options.outputFile.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0644);
    else
        ::posix_spawn_file_actions_adddup2(&setup.actions, out.write, STDOUT_FILENO);

    // argv[0] is the program as given. argv points into the strings of words, and envp into those
    // of variables, so both vectors must stay alive and unchanged until posix_spawnp returns. Each
    // array ends with nullptr, as exec requires.
    std::vector<std::string> words {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = options.environment.entries();
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    // posix_spawnp searches PATH when the program name has no slash. If the spawn fails, the
    // default result comes back: exit code -1, not crashed, no output.
    if (::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data()) != 0)
        return result;
    raiseUpdaterPriority(pid);
    // The parent's copies of the write ends are closed so that a read returns end of file once the
    // child, and any children it left behind, have closed theirs. If they stayed open, the streams
    // would never be seen to end.
    out.closeWrite();
    err.closeWrite();
    // Read ends that nothing feeds are closed so the polls skip them: err when standard error is
    // the terminal, out when standard output is a file.
    if (options.terminal)
        err.closeRead();
    if (!options.outputFile.empty())
        out.closeRead();

    std::string shown;
    // A run with no prompt counts as already answered. terminated starts true when no signal is
    // asked for, so neither signal branch below can fire.
    bool answered = options.prompt.empty();
    bool terminated = options.terminateWhen.empty() && !options.terminateAtPrompt;
    long long seenAt = -1; // when standard output first held terminateWhen
    int status = 0;
    bool ended = false;
    while (!ended) {
        // Wake for output, or every 20 ms to look at the child and the terminal.
        pollfd waits[2];
        nfds_t count = 0;
        for (int fd : {out.read, err.read})
            if (fd >= 0)
                waits[count++] = pollfd {fd, POLLIN, 0};
        ::poll(waits, count, 20);
        // Closing the read end once stopReadingWhen appears makes the child's next write to
        // standard output fail with EPIPE, or raise SIGPIPE, whose action the spawn left at the
        // default.
        if (out.read >= 0) {
            out.drainInto(result.out);
            if (!options.stopReadingWhen.empty() && result.out.find(options.stopReadingWhen) != std::string::npos)
                out.closeRead();
        }
        if (err.read >= 0)
            err.drainInto(result.err);
        // The child is reaped before any signal or timeout check, so a child that has already
        // ended is neither signaled nor killed, and status holds its real wait status.
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (ended)
            break;
        // Example: terminateWhen first seen at 300 ms with terminateDelayMs 500 means the signal
        // goes at the first pass at or after 800 ms, and only once.
        if (!terminated && !options.terminateWhen.empty() && seenAt < 0
            && result.out.find(options.terminateWhen) != std::string::npos)
            seenAt = millisecondsSince(start);
        if (!terminated && seenAt >= 0 && millisecondsSince(start) - seenAt >= options.terminateDelayMs) {
            ::kill(pid, options.terminateSignal);
            terminated = true;
        }
        // Once past the timeout (120000 ms by default) the child is killed and reaped. Setting
        // crashed here also keeps the status from being read as a normal exit below.
        if (millisecondsSince(start) > options.timeoutMs) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            result.crashed = true;
            break;
        }
        if (options.terminal) {
            // The terminal's text accumulates in shown, so a prompt split across two reads is
            // still found. answered makes the answer, or the signal, happen only once.
            shown += options.terminal->take();
            if (!answered && shown.find(options.prompt) != std::string::npos) {
                if (options.terminateAtPrompt) {
                    ::kill(pid, options.terminateSignal);
                    terminated = true;
                } else {
                    options.terminal->type(options.answer);
                }
                answered = true;
            }
        }
    }
    // What the program wrote before it ended; a child of its own still
    // holding the pipes is not waited for long.
    const Clock::time_point ending = Clock::now();
    while ((out.read >= 0 || err.read >= 0) && millisecondsSince(ending) < 2000) {
        pollfd waits[2];
        nfds_t count = 0;
        for (int fd : {out.read, err.read})
            if (fd >= 0)
                waits[count++] = pollfd {fd, POLLIN, 0};
        ::poll(waits, count, 20);
        if (out.read >= 0)
            out.drainInto(result.out);
        if (err.read >= 0)
            err.drainInto(result.err);
    }
    if (options.terminal) {
        shown += options.terminal->take();
        if (options.terminalOutput)
            *options.terminalOutput = shown;
        // With a terminal, err holds the terminal's text instead, since the err pipe was closed;
        // prompts, progress and errors all show there.
        result.err = shown;
    }
    // Example: 1534 ms gives 1.534 seconds.
    result.seconds = static_cast<double>(millisecondsSince(start)) / 1000;
    // Example: a child ended by SIGTERM gives crashed true and exit code 15; one killed at the
    // timeout gives 9, the number of SIGKILL. A status that shows neither an exit nor a signal
    // gives -1.
    if (WIFEXITED(status) && !result.crashed) {
        result.exitCode = WEXITSTATUS(status);
    } else {
        result.crashed = true;
        result.exitCode = WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }
    return result;
}

ProcessResult runFlash(const Arguments& arguments, RunOptions options)
{
    // options is moved because runProgram takes it by value.
    return runProgram(KTR_FLASH_EXECUTABLE, arguments, std::move(options));
}

#ifdef KTR_UPDATER_EXECUTABLE
ProcessResult runUpdater(const Arguments& arguments, RunOptions options)
{
    return runProgram(KTR_UPDATER_EXECUTABLE, arguments, std::move(options));
}
#endif

Environment environmentWithoutDisplay()
{
    // Starts from this process's own variables and removes the three, so a program looking for a
    // display finds none.
    Environment environment = Environment::system();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    return environment;
}

// Splits at '\n'. A final newline adds no empty line, but blank lines inside are kept and '\r'
// stays in place. Example: "a\n\nb\n" ends lines at 1, 2 and 4, giving {"a", "", "b"}, then stops
// when start reaches 5, the size. Empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

Environment environmentWithTimings(int percent)
{
    Environment environment = Environment::system();
    // insert overwrites any value this process already had for the variable.
    environment.insert(loader::TimingsPercentVariable, std::to_string(percent));
    return environment;
}

Environment inLanguage(const std::string& lang, int timingsPercent)
{
    Environment environment = environmentWithTimings(timingsPercent);
    // LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG in message lookup, so they are
    // removed to let LANG decide.
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        environment.remove(variable);
    environment.insert("LANG", lang);
    return environment;
}
