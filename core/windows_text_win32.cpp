/*
 * Converts text between UTF-8 and UTF-16 with the Win32 code-page calls, and turns Windows error
 * codes into UTF-8 words. Each conversion makes two calls: one with no output buffer to learn the
 * length, then one to fill a string of exactly that length.
 */
#include "core/windows_text.h"

#include <windows.h>

std::wstring widened(const std::string& text)
{
    if (text.empty())
        return {};
    // Sizes are passed explicitly, so no terminator is counted and the result holds no trailing
    // null. A conversion that fails reports length 0 and yields an empty string.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string narrowed(const wchar_t* text, std::size_t length)
{
    if (length == 0)
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), result.data(), size, nullptr, nullptr);
    return result;
}

std::string windowsErrorText(unsigned long code)
{
    // FormatMessageW allocates this buffer with LocalAlloc; it is released with LocalFree once it
    // has been narrowed.
    wchar_t* text = nullptr;
    // The cast is FormatMessageW's own convention when it allocates the text.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // `length` counts characters without the terminator, so the terminator is not copied.
    std::string words = text ? narrowed(text, length) : std::string();
    if (text)
        ::LocalFree(text);
    // The system's texts end in a full stop and a line break.
    while (!words.empty()
           && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
        words.pop_back();
    // For example, "Access is denied.\r\n" becomes "Access is denied". When nothing is left, or
    // there was no text, code 1234 gives "Windows error 1234".
    return words.empty() ? "Windows error " + std::to_string(code) : words;
}
