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
    case Fault::CopyAfter1ms: return "copy after 1 ms";
    case Fault::CopyAfter2ms: return "copy after 2 ms";
    case Fault::CopyAfter5ms: return "copy after 5 ms";
    case Fault::CopyAfterHalfAnswer: return "copy after 0.5 x answer";
    case Fault::CopyAfterOneAnswer: return "copy after 1 x answer";
    case Fault::ErrorFirst: return "(R) first";
    case Fault::Split: return "split";
    case Fault::AskAgain: return "(S)";
    }
    return "?";
}

bool isCopy(Fault fault)
{
    switch (fault) {
    case Fault::Duplicate:
    case Fault::CopyAfter1ms:
    case Fault::CopyAfter2ms:
    case Fault::CopyAfter5ms:
    case Fault::CopyAfterHalfAnswer:
    case Fault::CopyAfterOneAnswer: return true;
    default: return false;
    }
}

std::chrono::microseconds LineModel::answerTime() const
{
    // The board's latency, the way back, and the three bytes of "(N)" on a serial line.
    return boardLatency + 2 * oneWay + 3 * byteTime;
}

LineModel LineModel::serial9600()
{
    LineModel line;
    line.byteTime = std::chrono::microseconds(1042); // ten bits at 9600 baud
    line.boardLatency = std::chrono::microseconds(2000);
    line.together = 3 * line.byteTime;
    return line;
}

LineModel LineModel::network()
{
    LineModel line;
    line.oneWay = std::chrono::microseconds(250);
    // A board writes a burst of 256 bytes into flash, and a site network
    // carries the answer, in 40 ms.
    line.boardLatency = std::chrono::microseconds(40000);
    line.together = std::chrono::microseconds(100);
    return line;
}

LineModel LineModel::networkNagle()
{
    LineModel line = network();
    line.nagle = true;
    return line;
}

LineModel LineModel::networkNagleDelayedAck()
{
    LineModel line = networkNagle();
    line.ackDelay = std::chrono::milliseconds(200);
    return line;
}

LineModel LineModel::networkQuickBoard()
{
    LineModel line = network();
    line.boardLatency = std::chrono::microseconds(20000);
    return line;
}

LineModel LineModel::networkNagleFarBoard()
{
    LineModel line = network();
    line.oneWay = std::chrono::microseconds(10000);
    line.boardLatency = std::chrono::microseconds(1000);
    line.nagle = true;
    return line;
}

ModelBoardLink::ModelBoardLink(LineModel line, std::vector<ScheduledFault> faults, std::chrono::milliseconds replyWait,
                               Writes writes)
    : m_line(line), m_replyWait(replyWait), m_writes(writes)
{
    for (const ScheduledFault& fault : faults)
        m_faults.emplace(fault.sending, fault);
    m_bank.erase();
}

// A burst written at once reaches the board record by record, as the line
// carries them.
bool ModelBoardLink::write(std::string_view bytes)
{
    acknowledge(m_now);
    for (const std::string_view record : loader::wireRecords(bytes))
        takeRecord(record);
    return true;
}

void ModelBoardLink::takeRecord(std::string_view bytes)
{
    if (m_writes == Writes::Kept)
        m_written.emplace_back(bytes);
    m_lineFree = std::max(m_lineFree, m_now) + static_cast<long>(bytes.size()) * m_line.byteTime;
    m_outputLeftAt = m_lineFree + 2 * m_line.oneWay; // the far end's acknowledgement, on a network
    const Time arrivedAt = m_lineFree + m_line.oneWay;
    if (bytes.size() < 6 || bytes[0] != ':')
        return;
    // One record's buffer serves every record: a model write runs tens of
    // thousands of times in a test, and its allocations are most of its cost.
    IntelRecord& record = m_record;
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
    // The board starts on a sending once it has said what it was saying (a
    // copy included): a board busy while it repeats itself delays every
    // later answer alike.
    Time at = std::max(arrivedAt, m_busyUntil) + m_line.boardLatency;
    std::string text = verdict;
    int splitAt = 0;
    int copies = 1;
    std::chrono::microseconds copyAfter = m_line.together;
    for (auto it = first; it != last; ++it) {
        switch (it->second.fault) {
        case Fault::LostReply: return;
        case Fault::LateHalfWait: at += m_replyWait / 2; break;
        case Fault::LateOneWait: at += m_replyWait; break;
        case Fault::LateOneAndHalfWait: at += m_replyWait * 3 / 2; break;
        case Fault::LateThreeWaits: at += m_replyWait * 3; break;
        case Fault::Duplicate: copies = 2; break;
        case Fault::CopyAfter1ms:
            copies = 2;
            copyAfter = std::chrono::milliseconds(1);
            break;
        case Fault::CopyAfter2ms:
            copies = 2;
            copyAfter = std::chrono::milliseconds(2);
            break;
        case Fault::CopyAfter5ms:
            copies = 2;
            copyAfter = std::chrono::milliseconds(5);
            break;
        case Fault::CopyAfterHalfAnswer:
            copies = 2;
            copyAfter = m_line.answerTime() / 2;
            break;
        case Fault::CopyAfterOneAnswer:
            copies = 2;
            copyAfter = m_line.answerTime();
            break;
        case Fault::ErrorFirst: text = "(R)" + text; break;
        case Fault::Split: splitAt = it->second.splitAt; break;
        case Fault::LostSending:
        case Fault::AskAgain: break;
        }
    }
    // The board says one thing at a time, in the order it was asked, and
    // does nothing else between a reply and its copy.
    at = std::max(at, m_lastReplyAt);
    for (int copy = 0; copy < copies; ++copy) {
        if (copy > 0)
            at += copyAfter - m_line.together;
        if (splitAt > 0 && splitAt < static_cast<int>(text.size())) {
            m_said.emplace(at, text.substr(0, std::size_t(splitAt)));
            at += m_line.together;
            m_said.emplace(at, text.substr(std::size_t(splitAt)));
        } else {
            m_said.emplace(at, text);
        }
        at += m_line.together;
    }
    m_lastReplyAt = at;
    if (copies > 1)
        m_busyUntil = at;
}

void ModelBoardLink::say(Time at, const std::string& text)
{
    if (m_line.nagle && (m_unackedArrives || !m_held.empty())) {
        m_held.emplace_back(at, text);
        return;
    }
    // On a serial line the words cross it byte by byte, one after the other.
    const Time onLine = std::max(at, m_replyLineFree) + static_cast<long>(text.size()) * m_line.byteTime;
    m_replyLineFree = onLine;
    const Time arrives = onLine + m_line.oneWay;
    m_arrivals.emplace(arrives, text);
    if (m_line.nagle)
        m_unackedArrives = arrives;
}

void ModelBoardLink::acknowledge(Time at)
{
    if (m_unackedArrives && !m_ackReachesBoard && *m_unackedArrives <= at)
        m_ackReachesBoard = at + m_line.oneWay;
}

std::optional<ModelBoardLink::Time> ModelBoardLink::nextEvent() const
{
    std::optional<Time> next;
    const auto earliest = [&next](Time t) {
        if (!next || t < *next)
            next = t;
    };
    if (!m_said.empty())
        earliest(m_said.begin()->first);
    if (!m_arrivals.empty())
        earliest(m_arrivals.begin()->first);
    if (m_ackReachesBoard)
        earliest(*m_ackReachesBoard);
    else if (m_unackedArrives)
        earliest(*m_unackedArrives + m_line.ackDelay);
    return next;
}

bool ModelBoardLink::runEventsAt(Time at)
{
    // The board's words first, so a word said at the moment an
    // acknowledgement comes leaves with what was held.
    while (!m_said.empty() && m_said.begin()->first <= at) {
        const auto word = *m_said.begin();
        m_said.erase(m_said.begin());
        say(word.first, word.second);
    }
    if (m_unackedArrives && !m_ackReachesBoard && *m_unackedArrives + m_line.ackDelay <= at)
        acknowledge(*m_unackedArrives + m_line.ackDelay);
    if (m_ackReachesBoard && *m_ackReachesBoard <= at) {
        const Time leaves = *m_ackReachesBoard;
        m_unackedArrives.reset();
        m_ackReachesBoard.reset();
        if (!m_held.empty()) {
            // Everything held leaves as one segment.
            std::string segment;
            for (const auto& word : m_held)
                segment += word.second;
            m_held.clear();
            say(leaves, segment);
        }
    }
    bool delivered = false;
    // Words that reach the updater together are one read.
    while (!m_arrivals.empty() && m_arrivals.begin()->first <= at) {
        const Time arrived = m_arrivals.begin()->first;
        std::string bytes;
        while (!m_arrivals.empty() && m_arrivals.begin()->first == arrived) {
            bytes += m_arrivals.begin()->second;
            m_arrivals.erase(m_arrivals.begin());
        }
        m_framer.feed(bytes, m_now < m_outputLeftAt);
        delivered = true;
    }
    return delivered;
}

void ModelBoardLink::advanceTo(Time target)
{
    for (auto next = nextEvent(); next && *next <= target; next = nextEvent()) {
        m_now = std::max(m_now, *next);
        runEventsAt(m_now);
    }
    m_now = std::max(m_now, target);
}

// Sleeps until a word reaches the updater or the deadline passes.
void ModelBoardLink::waitForInput(Time deadline)
{
    for (auto next = nextEvent(); next && *next <= deadline; next = nextEvent()) {
        m_now = std::max(m_now, *next);
        if (runEventsAt(m_now))
            return;
    }
    m_now = std::max(m_now, deadline);
}

void ModelBoardLink::serviceEvents()
{
    advanceTo(m_now);
}

bool ModelBoardLink::waitUntilSent(Time deadline)
{
    advanceTo(std::min(deadline, m_outputLeftAt));
    return m_outputLeftAt <= deadline;
}

void ModelBoardLink::discardInput()
{
    advanceTo(m_now);
    m_framer.clear();
}

} // namespace sim
