#pragma once
// Files a test writes and reads: a folder of its own under the temporary
// directory, removed with everything in it at the end.
#include <string>

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool isValid() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }
    std::string filePath(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A file's whole content; empty when it cannot be read.
std::string readText(const std::string& path);
// Writes the file anew; false when that fails.
bool writeText(const std::string& path, const std::string& content);
