// The bank's bookkeeping: which records it takes, in which order, and which
// burst it must ask for again.
#include "sim/bank.h"

#include <algorithm>

namespace sim {

void Bank::erase()
{
    ++m_erases;
    m_recordsTaken = m_badRecords = m_burstsAcked = m_burstsAskedAgain = 0;
    m_eofReceived = false;
    m_held.clear();
    m_sends.clear();
    m_open = true;
    m_segment.reset();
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
    case RecordType::ExtendedLinearAddress: return takeAddress(record, good);
    case RecordType::Data: return takeData(record, good, refuse);
    case RecordType::EndOfFile: return takeEndOfFile(record, good);
    }
    ++m_badRecords; // a record type the loader does not know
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
    const int upper = record.byteCount() >= 2 ? record.upperAddress() : 0;
    // The same record again (its reply was lost) is taken again; otherwise
    // segments only go up.
    if (good && !(m_lastWasAddress && m_segment == upper) && m_segment && upper <= *m_segment)
        good = false;
    countSend(addressKey(upper));
    if (!good) {
        ++m_badRecords;
        return Verdict::AskAgain;
    }
    m_held[addressKey(upper)] = record.hexLine();
    m_segment = upper;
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
        // A burst begins: any block of the segment, new or again (a copy
        // taken before is replaced once the burst is taken).
        Burst burst;
        burst.block = block;
        burst.lines.reserve(burstLength);
        burst.outOfOrder = !m_segment; // every record of it is refused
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
    // A record counts for the address it names.
    countSend(dataKey(m_segment.value_or(0), record.address()));
    m_current->lines.push_back(record.hexLine());
    if (!closes)
        return Verdict::None;

    Burst burst = std::move(*m_current);
    m_current.reset();
    if (!burst.good || burst.lines.size() != burstLength || refuse) {
        ++m_burstsAskedAgain;
        return Verdict::AskAgain;
    }
    for (std::size_t slotTaken = 0; slotTaken < burst.lines.size(); ++slotTaken)
        m_held[dataKey(*m_segment, burst.block << 8 | int(slotTaken) << 4)] = std::move(burst.lines[slotTaken]);
    m_lastWasAddress = false;
    ++m_burstsAcked;
    return Verdict::Ack;
}

Verdict Bank::takeEndOfFile(const IntelRecord& record, bool good)
{
    m_current.reset();
    good = good && record.byteCount() == 0;
    countSend(endKey);
    if (!good) {
        ++m_badRecords;
        return Verdict::None;
    }
    m_held[endKey] = record.hexLine();
    m_eofReceived = true;
    m_open = false; // the image is complete
    return Verdict::None;
}

std::vector<std::string> Bank::lines() const
{
    std::vector<std::string> held;
    held.reserve(m_held.size());
    for (const auto& [key, line] : m_held)
        held.push_back(line);
    return held;
}

bool Bank::holdsExactly(const std::vector<std::string>& records) const
{
    return m_held.size() == records.size()
           && std::equal(m_held.begin(), m_held.end(), records.begin(),
                         [](const auto& held, const std::string& record) { return held.second == record; });
}

std::vector<int> Bank::lineSends() const
{
    std::vector<int> sends;
    sends.reserve(m_sends.size());
    for (const auto& [key, count] : m_sends)
        sends.push_back(count);
    return sends;
}

} // namespace sim
