// The console on Windows: SetConsoleCtrlHandler for Ctrl+C, Ctrl+Break and the
// console's close button, the UTF-8 code page for output, and the user's
// interface language (GetUserDefaultUILanguage).
#include "cli/console_platform.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace {

std::atomic<bool> g_interrupted {false};
std::mutex g_handlerLock;
std::function<void()> g_onInterrupted;
// Set while a watch lives; a close of the console waits for it to be reset.
HANDLE g_watchEnded = nullptr;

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
    if (!g_interrupted.exchange(true)) {
        std::lock_guard guard(g_handlerLock);
        if (g_onInterrupted)
            g_onInterrupted();
    }
    // Windows ends the process as soon as a close handler returns: the run
    // gets the few seconds Windows allows to write its verdict.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        if (g_watchEnded)
            ::WaitForSingleObject(g_watchEnded, 4000);
    }
    return TRUE;
}

} // namespace

void useUtf8Console()
{
    ::SetConsoleOutputCP(CP_UTF8);
    ::SetConsoleCP(CP_UTF8);
}

bool interfaceLanguageIsPortuguese()
{
    return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_PORTUGUESE;
}

ConsoleInterruption::ConsoleInterruption(std::function<void()> onInterrupted)
{
    {
        std::lock_guard guard(g_handlerLock);
        g_onInterrupted = std::move(onInterrupted);
    }
    g_interrupted = false;
    g_watchEnded = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

ConsoleInterruption::~ConsoleInterruption()
{
    {
        std::lock_guard guard(g_handlerLock);
        g_onInterrupted = nullptr;
    }
    if (g_watchEnded)
        ::SetEvent(g_watchEnded);
    ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
}

bool ConsoleInterruption::interrupted() const
{
    return g_interrupted;
}
