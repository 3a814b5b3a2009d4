#pragma once
// The program's place in its process and terminal session (the command line's
// only platform calls): whether its standard streams are terminals and how
// wide standard error's is, a yes/no question asked there, Ctrl+C (or a
// termination signal) turned into a request the run can act on, and a file
// read that such a signal can end.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// A reader that goes away (a fleet tool, `| head`) must not end a bank write
// half done: writes to a closed pipe then fail (and are reported) instead of
// raising SIGPIPE.
void ignoreBrokenPipes();

bool standardInputIsTerminal();
bool standardErrorIsTerminal();
// The width of the terminal on standard error, in columns; 0 when it is not
// a terminal or does not say.
int standardErrorColumns();

// Asks on standard error and reads one line from standard input: true only for
// "y" or "yes" (any letter case), or the same in the technician's language
// ("s" or "sim" in Portuguese, where the choices read "[s/N]"). An ended
// input, or a signal an InterruptionWatch caught, is a no.
bool askYesNo(const std::string& question);

// While it lives, SIGINT and SIGTERM are caught: the first one sets a flag that
// the event loop passes to `onInterrupted` (and that the waits here look at);
// the second one ends the program as usual. Only one watch at a time; made
// before the run opens anything, so that no wait of the run escapes it.
class InterruptionWatch {
public:
    InterruptionWatch();
    ~InterruptionWatch();
    InterruptionWatch(const InterruptionWatch&) = delete;
    InterruptionWatch& operator=(const InterruptionWatch&) = delete;

    // Called once, from the event loop, for the first signal; a handler set
    // after the signal came is not called (look at interrupted()).
    void setOnInterrupted(std::function<void()> onInterrupted) { m_onInterrupted = std::move(onInterrupted); }
    bool interrupted() const;

private:
    void check();

    void scheduleCheck();

    std::function<void()> m_onInterrupted;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_reported = false;
};

struct FileContent {
    std::string bytes;        // at most the bytes asked for
    std::string error;        // the system's reason when the file cannot be read
    bool interrupted = false; // a signal ended the wait
};

// Reads up to maxBytes of the file at `path`. A named pipe is waited on until
// its writer has written and closed it, for as long as that takes; a signal
// an InterruptionWatch caught ends the wait.
FileContent readFileUnlessInterrupted(const std::string& path, std::size_t maxBytes);

// Opens a device or a named pipe for writing without waiting for a reader: a
// named pipe nobody reads would otherwise hold the run at its start for good.
// The descriptor (blocking again, closed on exec), or -1 with `noReader` set
// when it is a named pipe without a reader, or with `error` the system's reason.
int openForWritingWithoutWaiting(const std::string& path, bool& noReader, std::string& error);
