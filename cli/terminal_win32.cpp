// The command line's platform calls on Windows: the wide command line, the
// console (is it one, how wide, text written as characters, a console of the
// program's own), Ctrl+C, Ctrl+Break and closing the console turned into one
// interruption (SetConsoleCtrlHandler), reads an interruption can end, files
// written without waiting, the local time.
#include "cli/terminal.h"
#include "core/event_loop.h"
#include "core/translation.h"
#include "core/windows_text.h"

#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <functional>
#include <mutex>
#include <string>

namespace {

std::atomic<bool> g_interrupted {false};
// Set by an interruption: a read of standard input waits on it too.
HANDLE g_interruption = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
// Posts the watch's report to the event loop; empty while no watch lives.
std::mutex g_watchLock;
std::function<void()> g_postReport;
// Set while no watch lives: closing the console waits for it, so the run can
// leave its verdict before Windows ends the process.
HANDLE g_watchEnded = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);

BOOL WINAPI onConsoleControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: break;
    default: return FALSE;
    }
    if (g_interrupted.exchange(true)) {
        // A second one ends the program as usual, even if the first one is
        // not acted on.
        if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
            return FALSE;
    } else {
        ::SetEvent(g_interruption);
        std::lock_guard guard(g_watchLock);
        if (g_postReport)
            g_postReport();
    }
    // Windows ends the process as soon as a close handler returns, and
    // allows it a few seconds.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        ::WaitForSingleObject(g_watchEnded, 4500);
    return TRUE;
}

bool isConsole(DWORD standardHandle)
{
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(standardHandle), &mode) != 0;
}

// Reads what standard input has, waiting until it has something or an
// interruption comes: false then, or at its end.
bool readStandardInput(std::string& into)
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    // A console's handle is signalled while it holds input events; a pipe or
    // a file is read straight away (it ends, or its writer writes).
    if (isConsole(STD_INPUT_HANDLE)) {
        const HANDLE handles[2] = {g_interruption, input};
        if (::WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            return false;
    }
    if (g_interrupted)
        return false;
    char buffer[256];
    DWORD got = 0;
    if (!::ReadFile(input, buffer, sizeof buffer, &got, nullptr) || g_interrupted)
        return false;
    into.append(buffer, got);
    return got > 0 || isConsole(STD_INPUT_HANDLE); // a console read of a key that ends no line gives 0
}

} // namespace

// A Windows program started with a closed standard handle gets none of its
// descriptors 0 to 2 reused by a port or a socket: nothing to reopen.
ClosedStandardStreams reopenClosedStandardStreams()
{
    return {};
}

void ignoreBrokenPipes()
{
    // Windows raises nothing for a pipe whose reader went away: the write
    // fails, and is reported.
}

bool standardInputIsTerminal()
{
    return isConsole(STD_INPUT_HANDLE);
}

bool standardErrorIsTerminal()
{
    return isConsole(STD_ERROR_HANDLE);
}

int standardErrorColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info {};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

bool readAnswerLine(std::string& answer)
{
    while (answer.find('\n') == std::string::npos)
        if (!readStandardInput(answer))
            return false;
    return true;
}

// The console handler runs on a thread of the system's and posts the report
// to the event loop at once: nothing polls.
struct InterruptionWatch::State {};

InterruptionWatch::InterruptionWatch() : m_state(std::make_unique<State>())
{
    g_interrupted = false;
    ::ResetEvent(g_interruption);
    {
        std::lock_guard guard(g_watchLock);
        g_postReport = [this, alive = m_alive] {
            // `alive` is read on the main thread only, where the watch lives.
            eventLoop().post([this, alive] {
                if (*alive)
                    report();
            });
        };
    }
    ::ResetEvent(g_watchEnded);
    ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

InterruptionWatch::~InterruptionWatch()
{
    *m_alive = false;
    {
        std::lock_guard guard(g_watchLock);
        g_postReport = nullptr;
    }
    ::SetEvent(g_watchEnded);
    ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
}

bool InterruptionWatch::interrupted() const
{
    return g_interrupted;
}

// Windows has no hang-up signal: closing the console is an interruption.
void InterruptionWatch::deferHangUps() {}

bool InterruptionWatch::hangUpDeferred() const
{
    return false;
}

FileContent readFileUnlessInterrupted(const std::string& path, std::size_t maxBytes)
{
    FileContent content;
    const HANDLE file = ::CreateFileW(widened(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        // A folder refuses a plain open with "Access denied", which hides what is wrong.
        const DWORD attributes = ::GetFileAttributesW(widened(path).c_str());
        content.error = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                            ? folderNotFileText()
                            : windowsErrorText(code);
        return content;
    }
    LARGE_INTEGER size {};
    if (::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, &size))
        content.fileSize = static_cast<long long>(size.QuadPart);
    while (content.bytes.size() < maxBytes) {
        if (g_interrupted) {
            content.interrupted = true;
            break;
        }
        char buffer[65536];
        const DWORD wanted = static_cast<DWORD>(std::min(sizeof buffer, maxBytes - content.bytes.size()));
        DWORD got = 0;
        if (!::ReadFile(file, buffer, wanted, &got, nullptr)) {
            const DWORD code = ::GetLastError();
            if (code != ERROR_BROKEN_PIPE) // a pipe's writer has closed it: its end
                content.error = windowsErrorText(code);
            break;
        }
        if (got == 0)
            break;
        content.bytes.append(buffer, got);
    }
    ::CloseHandle(file);
    return content;
}

std::FILE* openForWritingWithoutWaiting(const std::string& path, bool& noReader, std::string& error)
{
    // Windows opens a file, a device or a pipe for writing without waiting for
    // a reader; a pipe nobody serves fails at once.
    noReader = false;
    const HANDLE file = ::CreateFileW(widened(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        noReader = code == ERROR_PIPE_BUSY;
        error = windowsErrorText(code);
        return nullptr;
    }
    // The cast is the C runtime's own convention for adopting a system handle.
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND | _O_BINARY);
    if (descriptor < 0) {
        error = windowsErrorText(ERROR_INVALID_HANDLE);
        ::CloseHandle(file);
        return nullptr;
    }
    std::FILE* stream = ::_fdopen(descriptor, "ab");
    if (!stream) {
        error = std::strerror(errno);
        ::_close(descriptor);
    }
    return stream;
}

std::string localTimestamp()
{
    SYSTEMTIME local {};
    ::GetLocalTime(&local);
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03u", local.wYear, local.wMonth, local.wDay,
                  local.wHour, local.wMinute, local.wSecond, local.wMilliseconds);
    return text;
}

std::vector<std::string> commandLineArguments(int, char**)
{
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (!wide)
        return arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(narrowed(wide[i], std::wcslen(wide[i])));
    ::LocalFree(wide);
    return arguments;
}

bool writeText(std::FILE* stream, std::string_view text)
{
    // The cast is the C runtime's own convention for a descriptor's system handle.
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode))
        return writeBytes(stream, text);
    // Whatever the C library still holds goes first, in its order.
    std::fflush(stream);
    const std::wstring wide = widened(std::string(text));
    std::size_t done = 0;
    while (done < wide.size()) {
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
        DWORD written = 0;
        if (!::WriteConsoleW(handle, wide.data() + done, part, &written, nullptr) || written == 0) {
            errno = EIO;
            return false;
        }
        done += written;
    }
    return true;
}

bool startedOnOwnConsole()
{
    // A console a command prompt opened lists the prompt too; Explorer's
    // double-click makes one for this process alone.
    DWORD processes[2] = {};
    return ::GetConsoleProcessList(processes, 2) == 1;
}

void waitForKey()
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    ::FlushConsoleInputBuffer(input);
    for (;;) {
        // Ctrl+C reaches the console handler, not the input: it ends the wait too.
        const HANDLE handles[2] = {g_interruption, input};
        if (::WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            return;
        INPUT_RECORD record {};
        DWORD got = 0;
        if (!::ReadConsoleInputW(input, &record, 1, &got) || got == 0)
            return;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)
            return;
    }
}

std::string typicalSerialPort()
{
    return "COM3";
}

std::string serialPortForms()
{
    return "COM3, COM10";
}

const char* interruptedMeaning()
{
    return QT_TRANSLATE_NOOP("ExitCode", "stopped by Ctrl+C, Ctrl+Break or closing the console window; the bank may "
                                         "be erased or partly written");
}
