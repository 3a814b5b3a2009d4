#pragma once
// Text between the program's UTF-8 and Windows' UTF-16, and Windows' words for
// its error codes: for the platform files of Windows (*_win32.cpp) only.
#include <cstddef>
#include <string>

std::wstring widened(const std::string& text);
std::string narrowed(const wchar_t* text, std::size_t length);

// Windows' words for one of its error codes (GetLastError, WSAGetLastError),
// in the user's language and without the closing full stop and line break;
// "Windows error N" where the system has none (Wine lacks some, 10060 say).
std::string windowsErrorText(unsigned long code);
