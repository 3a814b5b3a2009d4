#pragma once
// Runs the real ktr06-flash and ktr06-updater executables from the build tree
// and gives back what they printed and how they ended; a pseudo-terminal can
// stand in for the terminal a person would run them in. Plain C++ and POSIX
// (posix_spawn, pipes, poll), so the command line's tests need no Qt.
#include <csignal>

#include <map>
#include <string>
#include <utility>
#include <vector>

struct ProcessResult {
    int exitCode = -1;
    bool crashed = false; // ended by a signal, or did not end in time
    std::string out;
    std::string err;
    double seconds = 0;
};

// A program's arguments; `<<` appends one or a list, as a command line is built up.
class Arguments : public std::vector<std::string> {
public:
    using std::vector<std::string>::vector;
    Arguments& operator<<(std::string argument) &
    {
        push_back(std::move(argument));
        return *this;
    }
    Arguments&& operator<<(std::string argument) &&
    {
        push_back(std::move(argument));
        return std::move(*this);
    }
    Arguments& operator<<(const Arguments& more) &
    {
        insert(end(), more.begin(), more.end());
        return *this;
    }
    Arguments&& operator<<(const Arguments& more) &&
    {
        insert(end(), more.begin(), more.end());
        return std::move(*this);
    }
};

// The variables a program is started with.
class Environment {
public:
    // This test process's own.
    static Environment system();

    void insert(const std::string& name, const std::string& value) { m_values[name] = value; }
    void remove(const std::string& name) { m_values.erase(name); }
    // NAME=value, each.
    std::vector<std::string> entries() const;

private:
    std::map<std::string, std::string> m_values;
};

// The other end of the terminal a program under test runs in: the test holds
// the master side; the program's standard input and error are the slave.
class TestTerminal {
public:
    TestTerminal();
    ~TestTerminal();
    TestTerminal(const TestTerminal&) = delete;
    TestTerminal& operator=(const TestTerminal&) = delete;

    const std::string& slavePath() const { return m_slavePath; }
    // What the program wrote, taken without waiting.
    std::string take();
    void type(const std::string& text);
    // The width the terminal reports to the program.
    void setColumns(int columns);
    // The master side, to wait on for output.
    int masterHandle() const { return m_master; }

private:
    int m_master = -1;
    std::string m_slavePath;
};

struct RunOptions {
    int timeoutMs = 120000;
    Environment environment = Environment::system();
    TestTerminal* terminal = nullptr; // standard input and error on this terminal
    // Typed into the terminal once the program's output holds `prompt`.
    std::string prompt;
    std::string answer;
    std::string* terminalOutput = nullptr; // everything the program wrote to the terminal
    // SIGTERM once standard output holds this (and terminateDelayMs more have
    // passed), as a person's Ctrl+C or a stopped job.
    std::string terminateWhen;
    int terminateDelayMs = 0;
    // SIGTERM instead of the answer, once the terminal shows `prompt`.
    bool terminateAtPrompt = false;
    // The signal those two send: SIGHUP for an SSH session that drops.
    int terminateSignal = SIGTERM;
    // Standard output into this file (/dev/full) instead of a pipe.
    std::string outputFile;
    // Stops reading standard output once it holds this, as a reader that goes away.
    std::string stopReadingWhen;
};

ProcessResult runProgram(const std::string& program, const Arguments& arguments, RunOptions options = {});
ProcessResult runFlash(const Arguments& arguments, RunOptions options = {});
#ifdef KTR_UPDATER_EXECUTABLE
ProcessResult runUpdater(const Arguments& arguments, RunOptions options = {});
#endif

// The environment without any display: no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM.
Environment environmentWithoutDisplay();

// This test's environment with the board's timings at `percent` of the real
// figures (KTR06_TIMINGS_PERCENT), for a run that waits out a limit.
Environment environmentWithTimings(int percent);

// For a write that waits out no limit: a fifth of the real figures, so the
// pause after the erase (500 ms) does not add up over the runs, while every
// wait stays far above the few milliseconds the simulator takes to answer.
constexpr int QuickTimingsPercent = 20;
// For a board that stops answering, where a run waits out a limit only to
// count the sendings before it gives up: a reply wait of 150 ms, a probe
// wait of 60 ms.
constexpr int SilentBoardTimingsPercent = 6;

// The environment of a run in the language `lang` (LANG; the variables that
// would override it removed), with the board's timings at `timingsPercent`.
Environment inLanguage(const std::string& lang, int timingsPercent = QuickTimingsPercent);

// Standard output's lines.
std::vector<std::string> linesOf(const std::string& text);
