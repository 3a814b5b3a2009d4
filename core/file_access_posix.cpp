// On Linux a file's name is its bytes: the UTF-8 path is the name.
#include "core/file_access.h"

std::FILE* openFile(const std::string& path, const char* mode)
{
    return std::fopen(path.c_str(), mode);
}
