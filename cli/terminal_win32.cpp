// The command line's platform calls on Windows: the console (is it one, how
// wide, UTF-8 output), Ctrl+C, Ctrl+Break and closing the console turned into
// one interruption (SetConsoleCtrlHandler), reads an interruption can end,
// files written without waiting, the local time.
#include "cli/terminal.h"
#include "core/event_loop.h"
#include "core/windows_text.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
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
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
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

// The program writes UTF-8: the console shows it as such from the start,
// before main runs.
const bool g_utf8Console = ::SetConsoleOutputCP(CP_UTF8) != 0;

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
    return got > 0 || isConsole(STD_INPUT_HANDLE);  // a console read of a key that ends no line gives 0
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
        content.error = windowsErrorText(::GetLastError());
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
            if (code != ERROR_BROKEN_PIPE)  // a pipe's writer has closed it: its end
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
