// The model board: the bank decides what a burst earns, the schedule decides
// what becomes of the reply on its way back.
#include "sim/model_board_link.h"

#include "loader/firmware_image.h"

#include <algorithm>

namespace sim {

const char* faultName(Fault fault)
{
    switch (fault) {
    case Fault::LostSending: return "lost sending";
    case Fault::LostReply: return "lost reply";
    case Fault::LateHalfWait: return "late 0.5 x wait";
    case Fault::LateOneWait: return "late 1 x wait";
    case Fault::LateOneAndHalfWait: return "late 1.5 x wait";
    case Fault::LateThreeWaits: return "late 3 x wait";
    case Fault::Duplicate: return "said twice";
    case Fault::ErrorFirst: return "(R) first";
    case Fault::Split: return "split";
    case Fault::AskAgain: return "(S)";
    }
    return "?";
}

LineModel LineModel::serial9600()
{
    LineModel line;
    line.byteTime = std::chrono::microseconds(1042);  // ten bits at 9600 baud
    line.boardLatency = std::chrono::microseconds(2000);
    line.together = 3 * line.byteTime;
    return line;
}

LineModel LineModel::network()
{
    LineModel line;
    line.oneWay = std::chrono::microseconds(250);
    line.boardLatency = std::chrono::microseconds(1000);
    line.together = std::chrono::microseconds(100);
    return line;
}

ModelBoardLink::ModelBoardLink(LineModel line, std::vector<ScheduledFault> faults, std::chrono::milliseconds replyWait)
    : m_line(line), m_replyWait(replyWait)
{
    for (const ScheduledFault& fault : faults)
        m_faults.emplace(fault.sending, fault);
    m_bank.erase();
}

// A burst written at once reaches the board record by record, as the line
// carries them.
bool ModelBoardLink::write(std::string_view bytes)
{
    for (const std::string_view record : loader::wireRecords(bytes))
        takeRecord(record);
    return true;
}

void ModelBoardLink::takeRecord(std::string_view bytes)
{
    m_written.emplace_back(bytes);
    m_lineFree = std::max(m_lineFree, m_now) + static_cast<long>(bytes.size()) * m_line.byteTime;
    m_outputLeftAt = m_lineFree + 2 * m_line.oneWay;  // the far end's acknowledgement, on a network
    const Time arrivedAt = m_lineFree + m_line.oneWay;
    if (bytes.size() < 6 || bytes[0] != ':')
        return;
    IntelRecord record;
    record.bytes.assign(bytes.begin() + 1, bytes.end());
    const bool closesBurst = record.type() == RecordType::Data && (record.address() & 0xFF) == 0xF0;
    const bool awaitsReply = closesBurst || record.type() == RecordType::ExtendedLinearAddress;
    const int sending = m_sendings;
    if (awaitsReply)
        ++m_sendings;
    const auto [first, last] = m_faults.equal_range(sending);
    const auto has = [first = first, last = last](Fault fault) {
        return std::any_of(first, last, [fault](const auto& entry) { return entry.second.fault == fault; });
    };
    // Every record of the sending is lost on the way. (The end-of-file record
    // is no sending that awaits a reply: nothing would ever tell its loss.)
    if (has(Fault::LostSending) && record.type() != RecordType::EndOfFile)
        return;
    const bool refuse = has(Fault::AskAgain);
    if (refuse && record.type() == RecordType::ExtendedLinearAddress) {
        answer("(S)", sending, arrivedAt);
        return;
    }
    const Verdict verdict = m_bank.take(record, refuse && closesBurst);
    if (verdict != Verdict::None)
        answer(verdict == Verdict::Ack ? "(N)" : "(S)", sending, arrivedAt);
}

void ModelBoardLink::answer(const std::string& verdict, int sending, Time arrivedAt)
{
    const auto [first, last] = m_faults.equal_range(sending);
    Time at = arrivedAt + m_line.boardLatency;
    std::string text = verdict;
    int splitAt = 0;
    int copies = 1;
    for (auto it = first; it != last; ++it) {
        switch (it->second.fault) {
        case Fault::LostReply: return;
        case Fault::LateHalfWait: at += m_replyWait / 2; break;
        case Fault::LateOneWait: at += m_replyWait; break;
        case Fault::LateOneAndHalfWait: at += m_replyWait * 3 / 2; break;
        case Fault::LateThreeWaits: at += m_replyWait * 3; break;
        case Fault::Duplicate: copies = 2; break;
        case Fault::ErrorFirst: text = "(R)" + text; break;
        case Fault::Split: splitAt = it->second.splitAt; break;
        case Fault::LostSending:
        case Fault::AskAgain: break;
        }
    }
    // The board says one thing at a time, in the order it was asked.
    at = std::max(at, m_lastReplyAt);
    for (int copy = 0; copy < copies; ++copy) {
        if (splitAt > 0 && splitAt < static_cast<int>(text.size())) {
            m_arrivals.emplace(at, text.substr(0, std::size_t(splitAt)));
            at += m_line.together;
            m_arrivals.emplace(at, text.substr(std::size_t(splitAt)));
        } else {
            m_arrivals.emplace(at, text);
        }
        at += m_line.together;
    }
    m_lastReplyAt = at;
}

void ModelBoardLink::deliverDue()
{
    while (!m_arrivals.empty() && m_arrivals.begin()->first <= m_now) {
        const std::string bytes = m_arrivals.begin()->second;
        m_arrivals.erase(m_arrivals.begin());
        m_framer.feed(bytes, m_now < m_outputLeftAt);
    }
}

void ModelBoardLink::advanceTo(Time target)
{
    while (!m_arrivals.empty() && m_arrivals.begin()->first <= target) {
        m_now = std::max(m_now, m_arrivals.begin()->first);
        deliverDue();
    }
    m_now = std::max(m_now, target);
}

void ModelBoardLink::waitForInput(Time deadline)
{
    if (m_arrivals.empty() || m_arrivals.begin()->first > deadline) {
        m_now = std::max(m_now, deadline);
        return;
    }
    m_now = std::max(m_now, m_arrivals.begin()->first);
    deliverDue();
}

void ModelBoardLink::serviceEvents()
{
    deliverDue();
}

bool ModelBoardLink::waitUntilSent(Time deadline)
{
    advanceTo(std::min(deadline, m_outputLeftAt));
    return m_outputLeftAt <= deadline;
}

void ModelBoardLink::discardInput()
{
    while (!m_arrivals.empty() && m_arrivals.begin()->first <= m_now)
        m_arrivals.erase(m_arrivals.begin());
    m_framer.clear();
}

} // namespace sim
