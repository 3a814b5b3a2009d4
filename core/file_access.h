#pragma once
// Files named by the program's UTF-8 paths, whatever the system's own
// encoding of names: on Windows a name reaches the system's wide calls, so
// that "C:\Firmware\Łódź\board.log" opens as it was typed.
#include <cstdio>
#include <filesystem>
#include <string>

// std::fopen for a UTF-8 path; nullptr with errno set when it fails.
std::FILE* openFile(const std::string& path, const char* mode);

// The path std::filesystem takes for a UTF-8 path on every system.
std::filesystem::path fileSystemPath(const std::string& path);
