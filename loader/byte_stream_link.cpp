// Plays the board's side of a link from bytes given beforehand.
#include "loader/byte_stream_link.h"

#include "loader/firmware_image.h"

#include <algorithm>

namespace loader {

ByteStreamLink::ByteStreamLink(std::vector<std::string> chunks)
    : m_chunks(std::make_move_iterator(chunks.begin()), std::make_move_iterator(chunks.end()))
{
}

// A write of several records is taken record by record, as the board reads
// them: each counts as a write of its own, and a break among them keeps the
// ones before it.
bool ByteStreamLink::write(std::string_view bytes)
{
    for (const std::string_view piece : wireRecords(bytes)) {
        if (m_breakAtWrite && m_writes >= *m_breakAtWrite)
            m_open = false;
        ++m_writes;
        if (!m_open)
            return false;
        m_written.emplace_back(piece);
    }
    return true;
}

bool ByteStreamLink::waitUntilSent(Clock::time_point deadline)
{
    if (m_drains)
        return true;
    m_now = std::max(m_now, deadline);
    return false;
}

void ByteStreamLink::waitForInput(Clock::time_point deadline)
{
    if (m_chunks.empty() || m_chunks.front().empty()) {
        if (!m_chunks.empty())
            m_chunks.pop_front();
        m_now = std::max(m_now, deadline);
        return;
    }
    m_framer.feed(m_chunks.front());
    m_chunks.pop_front();
    m_now = std::min(m_now + ChunkInterval, std::max(m_now, deadline));
}

} // namespace loader
