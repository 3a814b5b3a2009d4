// The program's place in its console on Windows: whether the standard streams
// are a console and how wide it is, the yes/no question, Ctrl+C, Ctrl+Break
// and closing the console turned into one request (SetConsoleCtrlHandler),
// and reading an --image file.
#include "cli/terminal.h"

#include "core/event_loop.h"
#include "core/translation.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

namespace {

std::atomic<bool> g_interrupted {false};
// The watch Ctrl+C reports to: its flag of life and its check, run on the
// main thread through the event loop.
std::mutex g_watchLock;
std::function<void()> g_postCheck;  // empty while no watch lives
// Set while no watch lives: a close of the console waits for it, so the run
// can leave its verdict before Windows ends the process.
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
    if (!g_interrupted.exchange(true)) {
        std::lock_guard guard(g_watchLock);
        if (g_postCheck)
            g_postCheck();
    }
    // Windows ends the process as soon as a close handler returns; it
    // allows a few seconds.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        ::WaitForSingleObject(g_watchEnded, 4500);
    return TRUE;
}

bool isConsole(DWORD standardHandle)
{
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(standardHandle), &mode) != 0;
}

std::string systemReason(DWORD code)
{
    wchar_t* text = nullptr;
    // The cast is FormatMessageW's own convention when it allocates the text.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words;
    if (length > 0 && text) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        words.resize(static_cast<std::size_t>(size));
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), words.data(), size, nullptr, nullptr);
    }
    if (text)
        ::LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
        words.pop_back();
    return words.empty() ? "Windows error " + std::to_string(code) : words;
}

std::wstring widened(const std::string& text)
{
    if (text.empty())
        return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// "y" and "yes" in any language, and the words of the technician's own.
bool isYes(const std::string& word)
{
    if (word == "y" || word == "yes")
        return true;
    for (const char* english : {QT_TRANSLATE_NOOP("EraseQuestion", "y"), QT_TRANSLATE_NOOP("EraseQuestion", "yes")}) {
        std::string translated = translate("EraseQuestion", english);
        std::transform(translated.begin(), translated.end(), translated.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (word == translated)
            return true;
    }
    return false;
}

} // namespace

void ignoreBrokenPipes()
{
    // Windows raises no signal for a pipe whose reader went away: the write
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

bool askYesNo(const std::string& question)
{
    const std::string choices = translate("EraseQuestion", "[y/N]");
    std::fprintf(stderr, "%s %s ", question.c_str(), choices.c_str());
    std::fflush(stderr);
    // A console read returns at Enter; Ctrl+C during it makes it return
    // without a line, and the flag then says no.
    std::string answer;
    bool ended = false;
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    while (answer.find('\n') == std::string::npos) {
        char buffer[256];
        DWORD got = 0;
        if (g_interrupted || !::ReadFile(input, buffer, sizeof buffer, &got, nullptr) || got == 0
            || g_interrupted) {
            ended = true;
            break;
        }
        answer.append(buffer, got);
    }
    if (ended) {
        std::fprintf(stderr, "\n");
        return false;
    }
    std::string word;
    for (char c : answer.substr(0, answer.find('\n')))
        if (!std::isspace(static_cast<unsigned char>(c)))
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return isYes(word);
}

InterruptionWatch::InterruptionWatch()
{
    g_interrupted = false;
    {
        std::lock_guard guard(g_watchLock);
        // Posted from the handler's thread; run on the main thread, while the watch lives.
        g_postCheck = [this, alive = m_alive] {
            eventLoop().post([this, alive] {
                if (*alive)
                    check();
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
        g_postCheck = nullptr;
    }
    ::SetEvent(g_watchEnded);
    // The handler stays: a Ctrl+C after the run is still this program's to end.
}

bool InterruptionWatch::interrupted() const
{
    return g_interrupted;
}

void InterruptionWatch::scheduleCheck()
{
    // Nothing to look at on a timer: the console handler posts the check.
}

void InterruptionWatch::check()
{
    if (!g_interrupted || m_reported)
        return;
    m_reported = true;
    if (m_onInterrupted)
        m_onInterrupted();
}

FileContent readFileUnlessInterrupted(const std::string& path, std::size_t maxBytes)
{
    FileContent content;
    const HANDLE file = ::CreateFileW(widened(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        content.error = systemReason(::GetLastError());
        return content;
    }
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
            if (code != ERROR_BROKEN_PIPE)  // a pipe's writer has closed it: the end
                content.error = systemReason(code);
            break;
        }
        if (got == 0)
            break;
        content.bytes.append(buffer, got);
    }
    ::CloseHandle(file);
    return content;
}

int openForWritingWithoutWaiting(const std::string& path, bool& noReader, std::string& error)
{
    // Windows opens a file, a device or a pipe for writing without waiting;
    // a pipe nobody serves fails at once.
    noReader = false;
    const int descriptor = ::_wopen(widened(path).c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                                    _S_IREAD | _S_IWRITE);
    if (descriptor < 0) {
        error = std::strerror(errno);
        return -1;
    }
    return descriptor;
}

