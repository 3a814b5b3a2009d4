// The window's start on Windows: the help speaks of the desktop and
// ktr06-flash.exe, answers reach a console the program was started from (a
// GUI program has none of its own) or else a box, and there is nothing to
// hand back to the heap. (The static Qt's platform plug-in is named in
// app/CMakeLists.txt.)
#include "app/startup_platform.h"

#include "core/translation.h"
#include "core/windows_text.h"

#include <windows.h>

#include <tuple>

namespace StartupPlatform {

namespace {

// Lines end in CR LF in a file or a pipe, as Notepad and "type" show them.
std::string withWindowsLineEnds(const std::string& text)
{
    std::string converted;
    for (const char c : text) {
        if (c == '\n' && (converted.empty() || converted.back() != '\r'))
            converted += '\r';
        converted += c;
    }
    return converted;
}

// A console gets characters (its code page is never changed, so accents
// show whatever it is), a file or a pipe UTF-8 bytes. False when `handle`
// is none or the write fails.
bool writeTo(HANDLE handle, const std::string& text)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode)) {
        const std::wstring characters = widened(text);
        DWORD written = 0;
        return ::WriteConsoleW(handle, characters.data(), static_cast<DWORD>(characters.size()), &written, nullptr)
               && written == characters.size();
    }
    const std::string bytes = withWindowsLineEnds(text);
    DWORD written = 0;
    return ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)
           && written == bytes.size();
}

// The console of the program that started this one (a Command Prompt, a
// PowerShell window, a script's): a GUI program is not given it, nor
// standard streams on it, but may attach to it.
bool writeToParentConsole(const std::string& text)
{
    if (!::AttachConsole(ATTACH_PARENT_PROCESS))
        return false;
    const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
    // The Command Prompt does not wait for a GUI program: its prompt is on
    // the screen already, and the text starts on a line of its own below it.
    const bool written = writeTo(console, "\n" + text);
    if (console != INVALID_HANDLE_VALUE)
        ::CloseHandle(console);
    ::FreeConsole();
    return written;
}

} // namespace

const char* whereTheWindowOpens()
{
    return QT_TRANSLATE_NOOP("Startup", "The window opens on the Windows desktop, from the Start menu or with a\n"
                                        "double-click. From a Command Prompt, a script or a fleet job, use\n"
                                        "ktr06-flash.exe (ktr06-flash.exe --help).\n");
}

void tellBeforeWindow(const std::string& standardOutput, const std::string& standardError)
{
    for (const auto& [text, stream, icon] : {std::tuple(standardOutput, STD_OUTPUT_HANDLE, MB_ICONINFORMATION),
                                             std::tuple(standardError, STD_ERROR_HANDLE, MB_ICONERROR)}) {
        if (text.empty())
            continue;
        // Started with its output sent to a file or a pipe (">", "|"), or
        // given standard streams by its starter: written there.
        if (writeTo(::GetStdHandle(stream), text) || writeToParentConsole(text))
            continue;
        // Started from Explorer, a shortcut or the Run box: no console at all.
        ::MessageBoxW(nullptr, widened(text).c_str(), L"Atualizador KTR06", MB_OK | MB_SETFOREGROUND | icon);
    }
}

void returnFreedMemory()
{
    // Windows' heap decommits large free ranges by itself as they are freed:
    // there is no call to make here.
}

} // namespace StartupPlatform
