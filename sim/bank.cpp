// The bank's bookkeeping: which records it takes, in which order, and which
// burst it must ask for again.
#include "sim/bank.h"

namespace sim {

void Bank::erase()
{
    ++m_erases;
    m_recordsTaken = m_badRecords = m_burstsAcked = m_burstsAskedAgain = 0;
    m_eofReceived = false;
    m_lines.clear();
    m_lineSends.clear();
    m_open = true;
    m_segment.reset();
    m_lastBlock = -1;
    m_lastBurstPosition = 0;
    m_lastWasAddress = false;
    m_current.reset();
}

Verdict Bank::take(const IntelRecord& record, bool refuse)
{
    if (!m_open)
        return Verdict::None;
    ++m_recordsTaken;
    const bool good = record.checksumOk();
    switch (record.type()) {
    case RecordType::ExtendedLinearAddress:
        return takeAddress(record, good);
    case RecordType::Data:
        return takeData(record, good, refuse);
    case RecordType::EndOfFile:
        return takeEndOfFile(record, good);
    }
    ++m_badRecords;  // a record type the loader does not know
    return Verdict::None;
}

void Bank::takeBroken()
{
    if (!m_open)
        return;
    ++m_recordsTaken;
    ++m_badRecords;
    if (m_current)
        m_current->good = false;
}

Verdict Bank::takeAddress(const IntelRecord& record, bool good)
{
    // A burst left unfinished is abandoned: its records were never acknowledged.
    m_current.reset();
    good = good && record.byteCount() == 2;
    std::size_t position = m_lines.size();
    if (good) {
        const int upper = record.upperAddress();
        if (m_lastWasAddress && m_segment == upper)
            position = m_lines.size() - 1;  // the same record again: its reply was lost
        else if (m_segment && upper <= *m_segment)
            good = false;                   // segments only go up
    }
    countSend(position);
    if (!good) {
        ++m_badRecords;
        return Verdict::AskAgain;
    }
    commit(position, {record.hexLine()});
    m_segment = record.upperAddress();
    m_lastBlock = -1;
    m_lastWasAddress = true;
    return Verdict::Ack;
}

Verdict Bank::takeData(const IntelRecord& record, bool good, bool refuse)
{
    good = good && record.byteCount() == burstLength;
    const int block = record.address() >> 8;
    const int low = record.address() & 0xFF;
    const bool aligned = (low & 0x0F) == 0;
    const std::size_t slot = std::size_t(low >> 4);
    const bool closes = low == 0xF0;

    if (aligned && slot == 0) {
        // A burst begins: the next block of the segment, or the last one again
        // (its reply was lost, so the sender repeats it).
        Burst burst;
        burst.block = block;
        burst.position = m_lines.size();
        if (m_segment && !m_lastWasAddress && block == m_lastBlock) {
            burst.position = m_lastBurstPosition;  // replaces the copy taken
        } else if (!m_segment || block <= m_lastBlock) {
            burst.outOfOrder = true;  // every record of it is refused
        }
        m_current = burst;
    } else if (!m_current || !aligned || block != m_current->block || slot != m_current->lines.size()) {
        // Not the record the burst needs next.
        good = false;
        if (!m_current) {
            ++m_badRecords;
            if (!closes)
                return Verdict::None;
            ++m_burstsAskedAgain;
            return Verdict::AskAgain;
        }
    }

    if (!good || m_current->outOfOrder) {
        ++m_badRecords;
        m_current->good = false;
    }
    // A record counts for the line its address names, or else for the place it came in.
    const bool inBlock = aligned && block == m_current->block;
    countSend(m_current->position + (inBlock ? slot : m_current->lines.size()));
    m_current->lines.push_back(record.hexLine());
    if (!closes)
        return Verdict::None;

    const Burst burst = std::move(*m_current);
    m_current.reset();
    if (!burst.good || burst.lines.size() != burstLength || refuse) {
        ++m_burstsAskedAgain;
        return Verdict::AskAgain;
    }
    commit(burst.position, burst.lines);
    m_lastBlock = burst.block;
    m_lastBurstPosition = burst.position;
    m_lastWasAddress = false;
    ++m_burstsAcked;
    return Verdict::Ack;
}

Verdict Bank::takeEndOfFile(const IntelRecord& record, bool good)
{
    m_current.reset();
    good = good && record.byteCount() == 0;
    countSend(m_lines.size());
    if (!good) {
        ++m_badRecords;
        return Verdict::None;
    }
    commit(m_lines.size(), {record.hexLine()});
    m_eofReceived = true;
    m_open = false;  // the image is complete
    return Verdict::None;
}

void Bank::countSend(std::size_t position)
{
    if (m_lineSends.size() <= position)
        m_lineSends.resize(position + 1, 0);
    ++m_lineSends[position];
}

void Bank::commit(std::size_t position, const std::vector<std::string>& lines)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (position + i < m_lines.size())
            m_lines[position + i] = lines[i];
        else
            m_lines.push_back(lines[i]);
    }
}

} // namespace sim
