// Fuzzes the loader's handling of what the board says: probe, erase and bank
// write run over a ByteStreamLink fed from the input, on the link's own clock.
//
// Input: a first line of options, then the board's bytes, one chunk per wait
// for input, chunks separated by '\n' (an empty chunk is a wait the board
// leaves silent). Options: p probe, e erase, w write (none: all three, in that
// order), 2 bank 2, s the short image instead of the carried one, d output that
// never drains, b<n> the link breaks at write n, c<n> cancel at the session's
// n-th report; m: the bank write only, against the model board of the loader's
// exhaustive checks (sim/model_board_link.h) over a serial line (n: a
// network), the rest of the input a schedule of faults, two bytes each (the
// sending, then the fault and where a split cuts).
//
// Invariants: every write is the probe command, the erase command or one
// image record, each within its own operation; the records sent are image
// lines in order (a burst or an address record may go again); each outcome
// agrees with what was received and with what the link did; and a write that
// ends complete leaves the whole image in a model board's bank.
//
// The model board hears every record sent and says every reply in the input.
// It answers the bursts and address records in the order they were sent, each
// within the reply wait and the grace or never: a reply answers the oldest
// sending not yet answered whose time has not run out (none: it is spare and
// answers nothing). Replies in one chunk arrive in one read: each answers a
// sending while more than one waits, and those beyond were the board's first
// word on the last sending, replaced by its next. The bank keeps a burst or an
// address record once a sending of it was answered "(N)".
//
// With the model board the faults are the board's own, and the bank is its:
// a write that ends complete leaves every line in it.
#include "fuzz/fuzz_check.h"
#include "loader/board_session.h"
#include "loader/byte_stream_link.h"
#include "loader/command_frames.h"
#include "loader/reply_framer.h"
#include "sim/model_board_link.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using namespace loader;

namespace {

std::string hexByte(int value)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// One record line with its checksum.
std::string recordLine(int address, int type, const std::vector<int>& data)
{
    int sum = static_cast<int>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    std::string line = std::string(":")
                           .append(hexByte(static_cast<int>(data.size())))
                           .append(hexByte(address >> 8))
                           .append(hexByte(address))
                           .append(hexByte(type));
    for (int byte : data) {
        line += hexByte(byte);
        sum += byte;
    }
    return line + hexByte(-sum);
}

// Two segments: two blocks in the first, one in the second; 52 lines.
const FirmwareImage& shortImage()
{
    static const FirmwareImage image([] {
        std::vector<std::string> lines;
        auto block = [&lines](int number) {
            for (int slot = 0; slot < 16; ++slot) {
                std::vector<int> data(16);
                for (int k = 0; k < 16; ++k)
                    data[std::size_t(k)] = (number * 31 + slot * 7 + k * 13) & 0xFF;
                lines.push_back(recordLine(number << 8 | slot << 4, 0, data));
            }
        };
        lines.push_back(recordLine(0, 4, {0x00, 0x00}));
        block(0);
        block(1);
        lines.push_back(recordLine(0, 4, {0x00, 0x01}));
        block(0);
        lines.push_back(recordLine(0, 1, {}));
        lines.emplace_back();
        return lines;
    }());
    return image;
}

struct Options {
    bool probe = false, erase = false, write = false;
    Bank bank = Bank::M1;
    bool shortImage = false;
    bool drains = true;
    int breakAtWrite = -1;
    int cancelAtReport = -1;
    bool modelBoard = false;
    bool network = false;
};

Options readOptions(std::string_view line)
{
    Options options;
    auto number = [&line](std::size_t& i) {
        int value = 0;
        while (i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1])) && value < 100000)
            value = value * 10 + (line[++i] - '0');
        return value;
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        switch (line[i]) {
        case 'p': options.probe = true; break;
        case 'e': options.erase = true; break;
        case 'w': options.write = true; break;
        case '2': options.bank = Bank::M2; break;
        case 's': options.shortImage = true; break;
        case 'd': options.drains = false; break;
        case 'b': options.breakAtWrite = number(i); break;
        case 'c': options.cancelAtReport = number(i); break;
        case 'm': options.modelBoard = true; break;
        case 'n': options.network = true; break;
        default: break;
        }
    }
    if (!options.probe && !options.erase && !options.write)
        options.probe = options.erase = options.write = true;
    return options;
}

bool isRecord(const std::string& line)
{
    return !line.empty() && line[0] == ':';
}

// What a record line goes out as, worked out once per line (the write
// checks would otherwise cost as much as the writes).
const std::string& wireBytesOf(const FirmwareImage& image, int index)
{
    static const FirmwareImage* worked = nullptr;
    static std::vector<std::string> bytes;
    if (worked != &image) {
        bytes.assign(std::size_t(image.lineCount()), std::string());
        worked = &image;
    }
    std::string& known = bytes[std::size_t(index)];
    if (known.empty())
        known = recordWireBytes(image.line(index));
    return known;
}

// The board the session writes to, as far as the bank is concerned.
class ModelBoard {
public:
    explicit ModelBoard(const FirmwareImage& image) : m_image(image) {}

    // The bank write begins: the session has dropped whatever was on the link.
    void startWrite()
    {
        m_listening = true;
        m_framer.clear();
        m_waiting.clear();
        m_kept.clear();
    }
    void recordSent(int index, Clock::time_point at)
    {
        if (m_listening && recordAwaitsReply(m_image.line(index)))
            m_waiting.push_back({index, at});
    }
    void bytesArrived(const std::string& chunk, Clock::time_point at)
    {
        if (!m_listening)
            return;
        m_framer.feed(chunk);
        while (!m_waiting.empty() && m_waiting.front().at + m_timings.recordReplyWait + m_timings.lateReplyGrace < at)
            m_waiting.pop_front(); // never answered
        while (const auto reply = m_framer.takeReply()) {
            if (!answersRecord(*reply))
                continue;
            // Earlier replies of the same chunk answer earlier sendings; those
            // beyond them were the board's first word on the last one.
            for (const std::string& replaced : m_framer.lastTakenReplaced())
                if (answersRecord(replaced) && m_waiting.size() > 1)
                    answer(replaced);
            if (!m_waiting.empty())
                answer(*reply); // otherwise it is spare
        }
    }
    // Every burst and address record of the image is in the bank.
    bool holdsWholeImage() const
    {
        for (int i = 0; i < m_image.lineCount(); ++i)
            if (!m_image.line(i).empty() && m_image.line(i)[0] == ':' && recordAwaitsReply(m_image.line(i))
                && !m_kept.count(i))
                return false;
        return true;
    }

private:
    void answer(const std::string& reply)
    {
        if (classifyRecordReply(reply) == ReplyKind::Acknowledged)
            m_kept.insert(m_waiting.front().index);
        m_waiting.pop_front();
    }

    struct Sending {
        int index;
        Clock::time_point at;
    };
    const FirmwareImage& m_image;
    const SessionTimings m_timings;
    bool m_listening = false;
    ReplyFramer m_framer;
    std::deque<Sending> m_waiting;
    std::set<int> m_kept;
};

// The link, watched by the model board: what went out whole and every chunk
// the board said.
class ModelLink : public ByteStreamLink {
public:
    ModelLink(std::vector<std::string> chunks, ModelBoard& board)
        : ByteStreamLink(chunks), m_chunks(std::move(chunks)), m_board(board)
    {
    }
    void recordReported(int index) { m_reportedRecord = index; }
    bool write(std::string_view bytes) override
    {
        const bool written = ByteStreamLink::write(bytes);
        if (written && m_reportedRecord >= 0)
            m_board.recordSent(m_reportedRecord, now());
        m_reportedRecord = -1;
        return written;
    }

protected:
    void waitForInput(Clock::time_point deadline) override
    {
        const std::size_t before = chunksLeft();
        ByteStreamLink::waitForInput(deadline);
        if (chunksLeft() < before)
            m_board.bytesArrived(m_chunks[m_chunks.size() - before], now());
    }

private:
    std::vector<std::string> m_chunks;
    ModelBoard& m_board;
    int m_reportedRecord = -1;
};

// Everything the session reports, checked as it comes.
class Watcher : public SessionObserver {
public:
    Watcher(const FirmwareImage& image, ModelLink& link, int cancelAtReport)
        : m_image(image), m_link(link), m_cancelAtReport(cancelAtReport)
    {
    }

    void startOperation()
    {
        records.clear();
        accepted.clear();
        ignored.clear();
        errors = 0;
        maxAttempts = 0;
    }

    void commandSent(std::string_view) override { report(); }
    void replyReceived(std::string_view reply) override
    {
        accepted.emplace_back(reply);
        report();
    }
    void replyIgnored(std::string_view reply) override
    {
        ignored.emplace_back(reply);
        report();
    }
    void recordSent(int index) override
    {
        FUZZ_REQUIRE(index >= 0 && index < m_image.lineCount());
        FUZZ_REQUIRE(isRecord(m_image.line(index)));
        if (records.empty()) {
            FUZZ_REQUIRE(index == 0);
        } else {
            const int previous = records.back();
            if (index > previous) {
                // Forward: only lines that are no record are passed over.
                for (int skipped = previous + 1; skipped < index; ++skipped)
                    FUZZ_REQUIRE(!isRecord(m_image.line(skipped)));
            } else if (previous - index >= BurstLength) {
                // Far back: only to the point a resynchronisation went back to.
                FUZZ_REQUIRE(index == m_resynchronisedTo);
            }
        }
        records.push_back(index);
        m_link.recordReported(index);
        report();
    }
    void progressChanged(int percent) override
    {
        FUZZ_REQUIRE(percent >= 0 && percent <= 100);
        report();
    }
    void attemptsChanged(int attempts) override
    {
        FUZZ_REQUIRE(attempts >= 1 && attempts <= std::max(MaxBurstSendings, MaxAddressRecordSendings));
        maxAttempts = std::max(maxAttempts, attempts);
        report();
    }
    void errorsChanged(int count) override
    {
        // A write starts by showing 0; then each "(R)" counts one more.
        FUZZ_REQUIRE(count == 0 ? records.empty() && errors == 0 : count == errors + 1);
        errors = count;
        report();
    }
    void recordsRepeated(int firstLine, RepeatCause) override
    {
        FUZZ_REQUIRE(firstLine >= 0 && firstLine < m_image.lineCount() - 1);
        report();
    }
    void repliesResynchronised(int fromLine, PairingAnomaly) override
    {
        FUZZ_REQUIRE(fromLine >= 0 && fromLine < m_image.lineCount() - 1);
        FUZZ_REQUIRE(records.empty() || fromLine <= records.back());
        m_resynchronisedTo = fromLine;
        ++resynchronisations;
        report();
    }

    bool cancelled() const { return m_writesAtCancel >= 0; }
    int writesAtCancel() const { return m_writesAtCancel; }

    std::vector<int> records;
    std::vector<std::string> accepted;
    std::vector<std::string> ignored;
    int errors = 0;
    int maxAttempts = 0;
    int resynchronisations = 0;

private:
    void report()
    {
        if (m_reports++ == m_cancelAtReport) {
            m_link.cancel();
            m_writesAtCancel = static_cast<int>(m_link.written().size());
        }
    }

    const FirmwareImage& m_image;
    ModelLink& m_link;
    int m_cancelAtReport;
    int m_reports = 0;
    int m_writesAtCancel = -1;
    int m_resynchronisedTo = -1;
};

std::size_t countOf(const std::vector<std::string>& replies, std::string_view reply)
{
    return static_cast<std::size_t>(std::count(replies.begin(), replies.end(), reply));
}

// The bank write against the model board, faults from the schedule.
int writeToModelBoard(const Options& options, std::string_view schedule)
{
    std::vector<sim::ScheduledFault> faults;
    for (std::size_t k = 0; k + 1 < schedule.size() && faults.size() < 8; k += 2) {
        const auto sending = static_cast<unsigned char>(schedule[k]);
        const auto fault = static_cast<unsigned char>(schedule[k + 1]);
        constexpr std::size_t kinds = std::size(sim::AllFaults);
        faults.push_back({sending % 24, sim::AllFaults[fault % kinds], 1 + int(fault / kinds % 6)});
    }
    const FirmwareImage& image = options.shortImage ? shortImage() : FirmwareImage::carried();
    const SessionTimings timings;
    sim::ModelBoardLink link(options.network ? sim::LineModel::network() : sim::LineModel::serial9600(), faults,
                             timings.recordReplyWait);
    const WriteResult result = BoardSession(link, image, nullptr, timings).writeBank();
    if (result.outcome == WriteOutcome::Complete) {
        std::vector<std::string> records;
        for (const std::string& line : image.lines())
            if (isRecord(line))
                records.push_back(line);
        FUZZ_REQUIRE(link.bank().lines() == records);
    }
    FUZZ_REQUIRE(result.outcome != WriteOutcome::LinkFailed && result.outcome != WriteOutcome::Cancelled);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t firstEnd = std::min(input.find('\n'), input.size());
    const Options options = readOptions(input.substr(0, std::min<std::size_t>(firstEnd, 32)));
    if (options.modelBoard)
        return writeToModelBoard(options, input.substr(std::min(firstEnd + 1, input.size())));
    std::vector<std::string> chunks;
    for (std::size_t start = firstEnd + 1; start <= input.size();) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        chunks.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }

    const FirmwareImage& image = options.shortImage ? shortImage() : FirmwareImage::carried();
    ModelBoard board(image);
    ModelLink link(std::move(chunks), board);
    link.setDrains(options.drains);
    if (options.breakAtWrite >= 0)
        link.breakAtWrite(options.breakAtWrite);
    Watcher watcher(image, link, options.cancelAtReport);
    BoardSession session(link, image, &watcher);

    auto newWrites = [&link](std::size_t before) {
        return std::vector<std::string>(link.written().begin() + static_cast<std::ptrdiff_t>(before),
                                        link.written().end());
    };

    if (options.probe) {
        watcher.startOperation();
        const std::size_t before = link.written().size();
        const ProbeResult result = session.probe();
        const auto writes = newWrites(before);
        FUZZ_REQUIRE(writes.size() <= 1 && (writes.empty() || writes[0] == probeCommand()));
        switch (result.outcome) {
        case ProbeOutcome::Versions:
            FUZZ_REQUIRE(watcher.accepted == std::vector<std::string> {result.reply});
            FUZZ_REQUIRE(classifyCommandReply(result.reply) == ReplyKind::Versions);
            // The reply holds "(%FB" and its closing character at least.
            FUZZ_REQUIRE(result.bank1Version == result.reply.substr(4, 2));
            FUZZ_REQUIRE(result.bank2Version == (result.reply.size() > 6 ? result.reply.substr(6, 2) : ""));
            break;
        case ProbeOutcome::OldLoader:
            FUZZ_REQUIRE(watcher.accepted == std::vector<std::string> {result.reply});
            FUZZ_REQUIRE(classifyCommandReply(result.reply) == ReplyKind::OldLoader);
            break;
        case ProbeOutcome::NoReply: FUZZ_REQUIRE(watcher.accepted.empty() && writes.size() == 1); break;
        case ProbeOutcome::LinkFailed: FUZZ_REQUIRE(!link.isOpen() && writes.empty()); break;
        case ProbeOutcome::Cancelled: FUZZ_REQUIRE(watcher.cancelled()); break;
        }
    }

    if (options.erase && !watcher.cancelled()) {
        watcher.startOperation();
        const std::size_t before = link.written().size();
        const auto asked = link.now();
        const EraseResult result = session.erase(options.bank);
        const auto writes = newWrites(before);
        FUZZ_REQUIRE(writes.size() <= 1 && (writes.empty() || writes[0] == eraseCommand(options.bank)));
        const std::string erased = options.bank == Bank::M1 ? "(%E1)" : "(%E2)";
        switch (result.outcome) {
        case EraseOutcome::Erased:
            FUZZ_REQUIRE(watcher.accepted == std::vector<std::string> {erased});
            FUZZ_REQUIRE(link.now() - asked >= SessionTimings {}.afterErasePause);
            break;
        case EraseOutcome::NoReply:
            FUZZ_REQUIRE(watcher.accepted.empty() && writes.size() == 1);
            FUZZ_REQUIRE(link.now() - asked >= SessionTimings {}.eraseWait);
            break;
        case EraseOutcome::LinkFailed: FUZZ_REQUIRE(!link.isOpen() && writes.empty()); break;
        case EraseOutcome::Cancelled: FUZZ_REQUIRE(watcher.cancelled()); break;
        }
    }

    if (options.write && !watcher.cancelled()) {
        watcher.startOperation();
        board.startWrite();
        const std::size_t before = link.written().size();
        const WriteResult result = session.writeBank();
        const auto writes = newWrites(before);
        const auto& records = watcher.records;

        // Every write is the record just reported, whole; a broken link may
        // have refused the last one reported.
        FUZZ_REQUIRE(writes.size() == records.size() || (!link.isOpen() && writes.size() + 1 == records.size()));
        for (std::size_t k = 0; k < writes.size(); ++k)
            FUZZ_REQUIRE(writes[k] == wireBytesOf(image, records[k]));
        for (const std::string& reply : watcher.accepted)
            FUZZ_REQUIRE(reply == "(N)" || reply == "(S)" || reply == "(R)");
        // Every "(R)" told counts, the answer to a sending or a late one (and
        // so does one a newer word of the same read replaced).
        FUZZ_REQUIRE(static_cast<std::size_t>(watcher.errors)
                     >= countOf(watcher.accepted, "(R)") + countOf(watcher.ignored, "(R)"));
        FUZZ_REQUIRE(result.resynchronisations == watcher.resynchronisations);
        FUZZ_REQUIRE(result.lastLine >= 0 && result.lastLine < image.lineCount() - 1);
        FUZZ_REQUIRE((result.reason == IncompleteReason::None) == (result.outcome != WriteOutcome::Incomplete));
        FUZZ_REQUIRE(result.duration.count() >= 0);

        switch (result.outcome) {
        case WriteOutcome::Complete: {
            FUZZ_REQUIRE(link.isOpen() && options.drains);
            // Each address record and each burst was acknowledged once at least,
            // and every record went out.
            std::size_t needed = 0;
            std::vector<bool> sent(std::size_t(image.lineCount()), false);
            for (int index : records)
                sent[std::size_t(index)] = true;
            for (int i = 0; i < image.lineCount(); ++i) {
                const std::string& line = image.line(i);
                if (!isRecord(line))
                    continue;
                FUZZ_REQUIRE(sent[std::size_t(i)]);
                if (recordType(line) == 4 || recordField(line, 6) == "F0")
                    ++needed;
            }
            FUZZ_REQUIRE(countOf(watcher.accepted, "(N)") >= needed);
            FUZZ_REQUIRE(recordType(image.line(records.back())) == 1);
            FUZZ_REQUIRE(board.holdsWholeImage());
            break;
        }
        case WriteOutcome::NotStarted:
            FUZZ_REQUIRE(records == std::vector<int> {0});
            FUZZ_REQUIRE(watcher.accepted.empty() || watcher.accepted[0] != "(N)");
            break;
        case WriteOutcome::Incomplete:
            switch (result.reason) {
            case IncompleteReason::BurstNotAcknowledged:
            case IncompleteReason::AddressNotAcknowledged:
                FUZZ_REQUIRE(watcher.maxAttempts
                             == (result.reason == IncompleteReason::BurstNotAcknowledged ? MaxBurstSendings
                                                                                         : MaxAddressRecordSendings));
                break;
            case IncompleteReason::AskedAgainTooOften:
                FUZZ_REQUIRE(countOf(watcher.accepted, "(S)") > std::size_t(MaxResendRequests));
                break;
            case IncompleteReason::RepliesOutOfStep:
                // The write went back to the same point too often.
                FUZZ_REQUIRE(watcher.resynchronisations >= MaxResynchronisations);
                break;
            case IncompleteReason::ReplyAfterEnd:
                FUZZ_REQUIRE(!watcher.ignored.empty() && answersRecord(watcher.ignored.back()));
                break;
            case IncompleteReason::OutputNotDrained: FUZZ_REQUIRE(!options.drains); break;
            case IncompleteReason::None: FUZZ_REQUIRE(false); break;
            }
            break;
        case WriteOutcome::LinkFailed: FUZZ_REQUIRE(!link.isOpen()); break;
        case WriteOutcome::Cancelled: FUZZ_REQUIRE(watcher.cancelled()); break;
        }
        // Once cancelled, at most the record already going out is sent.
        if (watcher.cancelled())
            FUZZ_REQUIRE(static_cast<int>(link.written().size()) - watcher.writesAtCancel() <= 1);
    }
    return 0;
}
