/*
 * Wraps a C stream so that each write is checked and the first failure becomes a message. Once the
 * stream has failed or been closed, write() returns false and leaves the stream alone. A second
 * close() repeats the first one's answer.
 */
#include "cli/output_stream.h"

#include "cli/terminal.h"

#include "core/translation.h"

#include <cerrno>
#include <cstring>

OutputStream::OutputStream(std::FILE* file, std::string name) : m_file(file), m_name(std::move(name)) {}

void OutputStream::fail(int error)
{
    fail(std::string(std::strerror(error)));
}

void OutputStream::fail(const std::string& reason)
{
    // Only the first reason is kept; later failures leave the message unchanged.
    if (failed())
        return;
    m_failure = fillIn(translate("OutputStream", "cannot write %1: %2"), {m_name, reason});
}

bool OutputStream::write(std::string_view text)
{
    if (failed() || m_closed)
        return false;
    if (m_closedAtStart) {
        fail(translate("OutputStream", "it was closed when ktr06-flash started"));
        return false;
    }
    if (!writeText(m_file, text)) {
        fail(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

bool OutputStream::close()
{
    if (m_closed)
        return !failed();
    m_closed = true;
    errno = 0;
    if (std::fclose(m_file) != 0)
        fail(errno != 0 ? errno : EIO);
    return !failed();
}
