// On Windows the narrow C library calls read names in the ANSI code page, which
// has no "Ł": the name goes to the wide call as UTF-16 instead.
#include "core/file_access.h"

#include "core/windows_text.h"

#include <cstdio>

std::FILE* openFile(const std::string& path, const char* mode)
{
    return ::_wfopen(widened(path).c_str(), widened(mode).c_str());
}
