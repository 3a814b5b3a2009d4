#pragma once
// The program's place in its process and terminal session (the command line's
// only platform calls, one implementation per system: terminal_posix.cpp):
// whether its standard streams are terminals and how wide standard error's
// is, a yes/no question asked there, Ctrl+C (or a termination signal) turned
// into a request the run can act on, a file read that such a signal can end,
// and the local time for the session log; on Windows, the wide command
// line and the console's own way of showing text.
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The program's arguments as UTF-8, its own name first. On Windows they come
// from the wide command line, converted once: main()'s are in the ANSI code
// page, which turns "técnico" into other bytes and has no "Ł" at all.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Writes UTF-8 text to a stream and flushes it. A Windows console is given
// the text as characters (its code page is never changed), so it shows the
// accents whatever that page is; a file, a pipe or a Linux terminal gets the
// bytes. False when the write fails, with errno set.
bool writeText(std::FILE* stream, std::string_view text);
// The bytes of `text` to a stream, flushed: what writeText does where no
// console wants characters. False when the write fails, with errno set.
bool writeBytes(std::FILE* stream, std::string_view text);

// Started alone on a console of its own, as a double-click in Explorer
// starts it: nobody else is attached, and the console closes with the
// program. Never on Linux.
bool startedOnOwnConsole();
// Waits until a key is pressed on the console, or its input ends.
void waitForKey();

// A serial port as a user of this system names it, for the examples:
// "/dev/ttyUSB0" on Linux, "COM3" on Windows.
std::string typicalSerialPort();
// The forms a serial port's name takes on this system, for the help:
// "/dev/ttyUSB0, ttyUSB0, COM1" on Linux, "COM3, COM10" on Windows.
std::string serialPortForms();

// Exit code 9's meaning in the help: what stops a run from outside on this
// system (signals on Linux; Ctrl+C, Ctrl+Break and a closed console window
// on Windows). A source text of context "ExitCode", translated by the help.
const char* interruptedMeaning();

// Why a folder given as a file cannot be read, in the same words on every system.
std::string folderNotFileText();

// Which of the standard streams (descriptors 0, 1 and 2) were closed when the
// program started (`>&- 2>&-` from a careless job).
struct ClosedStandardStreams {
    bool input = false;
    bool output = false;
    bool error = false;
};
// Opens each of descriptors 0 to 2 that is closed on /dev/null. Called first
// thing in main(), before anything else is opened: a port, a socket or the
// log would otherwise get a standard stream's number, and the program's own
// messages would go down the link to the board.
ClosedStandardStreams reopenClosedStandardStreams();

// A reader that goes away (a fleet tool, `| head`) must not end a bank write
// half done: writes to a closed pipe then fail (and are reported) instead of
// ending the program.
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
// The system's part of askYesNo: reads standard input into `answer` until it
// holds a whole line; false at the input's end, or when a signal an
// InterruptionWatch caught ends the wait.
bool readAnswerLine(std::string& answer);
// The answer's words (terminal.cpp): whether what was typed says yes (its
// first line, blanks and letter case aside).
bool isYesAnswer(const std::string& typed);
// "[y/N]" in the technician's language.
std::string yesNoChoices();

// While it lives, an interruption (SIGINT or SIGTERM; Ctrl+C, Ctrl+Break or
// closing the console on Windows) is caught: the first one sets a flag that
// the event loop passes to `onInterrupted` (and that the waits here look
// at); the second one ends the program as usual. Only one watch at a time;
// made before the run opens anything, so that no wait of the run escapes it.
// A wait of the event loop wakes for it at once: nothing polls. SIGHUP counts
// as the same until deferHangUps(); from then on every hang-up is only noted,
// and the run goes on to its verdict.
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

    // The bank is about to be erased: from now on the whole image is the
    // safest end, so a hang-up no longer interrupts.
    void deferHangUps();
    // A hang-up came after deferHangUps().
    bool hangUpDeferred() const;
    // Called once, from the event loop, for the first hang-up after deferHangUps().
    void setOnHangUpDeferred(std::function<void()> onHangUp) { m_onHangUpDeferred = std::move(onHangUp); }

private:
    struct State; // the system's means of waking the event loop
    void report();
    void reportHangUp();

    std::function<void()> m_onInterrupted;
    std::unique_ptr<State> m_state;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::function<void()> m_onHangUpDeferred;
    bool m_reported = false;
    bool m_hangUpReported = false;
};

struct FileContent {
    std::string bytes;        // at most the bytes asked for
    std::string error;        // the system's reason when the file cannot be read
    bool interrupted = false; // a signal ended the wait
    long long fileSize = -1;  // a regular file's whole size, read or not; -1 for anything else
};

// Reads up to maxBytes of the file at `path`. A named pipe is waited on until
// its writer has written and closed it, for as long as that takes; a signal
// an InterruptionWatch caught ends the wait.
FileContent readFileUnlessInterrupted(const std::string& path, std::size_t maxBytes);

// Writes all of `bytes` to the descriptor, however many calls that takes: 0,
// or the system's code of the failure (ENOSPC on a full disk).
int writeAll(int descriptor, std::string_view bytes);

// Opens a device or a named pipe for writing without waiting for a reader: a
// named pipe nobody reads would otherwise hold the run at its start for good.
// The stream (closed on exec), or nullptr with `noReader` set when it is a
// named pipe without a reader, or with `error` the system's reason.
std::FILE* openForWritingWithoutWaiting(const std::string& path, bool& noReader, std::string& error);

// The local date and time with milliseconds, "2024-05-17T14:03:07.250", no zone.
std::string localTimestamp();
