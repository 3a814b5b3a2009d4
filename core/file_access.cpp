// The same on every system: std::filesystem reads a char8_t string as UTF-8.
#include "core/file_access.h"

std::filesystem::path fileSystemPath(const std::string& path)
{
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}
