#pragma once
// Standard output as a run writes it: every write is flushed and checked, so
// that output lost to a full disk, /dev/full or a reader that went away is
// known at once, and the run fails instead of reporting a success nobody got.
#include <string>

#include <cstdio>
#include <string>
#include <string_view>

class OutputStream {
public:
    // `name` for messages ("standard output").
    OutputStream(std::FILE* file, std::string name);

    // Writes and flushes the text. False once the stream has failed (this
    // write or an earlier one); nothing more is written after a failure.
    bool write(std::string_view text);
    // Flushes and closes the stream, the last place a lost write shows.
    bool close();

    // The stream was closed when the program started (it now writes to
    // /dev/null): its first write fails, saying so.
    void setClosedAtStart() { m_closedAtStart = true; }

    bool failed() const { return !m_failure.empty(); }
    // "cannot write standard output: No space left on device"; empty while it works.
    const std::string& failure() const { return m_failure; }

private:
    void fail(int error);
    void fail(const std::string& reason);

    std::FILE* m_file;
    std::string m_name;
    std::string m_failure;
    bool m_closed = false;
    bool m_closedAtStart = false;
};
