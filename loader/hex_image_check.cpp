/*
 * checkHexImage cuts the text into lines and reads each one through readRecord, which checks
 * characters, length, byte count and checksum. It then hands the record to a single LayoutCheck,
 * which carries the segment and burst state from line to line. The first line refused ends the
 * check with its 1-based number and a translated reason. Once the end-of-file record is taken,
 * only blank lines may follow, and they are dropped. The lines taken, with one empty line added,
 * become the FirmwareImage returned.
 */
#include "loader/hex_image_check.h"

#include "core/translation.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace loader {

namespace {

constexpr int DataRecordLength = 16;
constexpr int RecordsPerBurst = 16;
// Byte count, two address bytes, type and checksum.
constexpr std::size_t RecordOverhead = 5;

// Gives two upper-case digits of the low eight bits; hexWord gives four digits of the low sixteen.
std::string hexByte(unsigned value)
{
    static const char digits[] = "0123456789ABCDEF";
    return {digits[(value >> 4) & 0xF], digits[value & 0xF]};
}

std::string hexWord(unsigned value)
{
    return hexByte(value >> 8) + hexByte(value);
}

// A character as a reason quotes it: printable ones as they are, others by code.
std::string quoted(char c)
{
    // Printable ASCII, 0x20 to 0x7E, is quoted as it is; a tab, for example, is given as byte
    // 0x09.
    const auto code = static_cast<unsigned char>(c);
    if (code >= 0x20 && code < 0x7F)
        return std::string("'") + c + "'";
    return fillIn(translate("HexImageCheck", "byte 0x%1"), {hexByte(code)});
}

// Upper case only: lower-case digits get -1 here, and readRecord catches them first so it can give
// them a reason of their own.
int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

struct Record {
    unsigned byteCount = 0;
    unsigned address = 0;
    unsigned type = 0;
    std::vector<std::uint8_t> data;
};

// One line read as a record, or the reason it is not one the board takes.
std::variant<Record, std::string> readRecord(std::string_view line)
{
    if (line.empty())
        return translate("HexImageCheck", "empty line before the end-of-file record");
    if (line[0] != ':')
        return fillIn(translate("HexImageCheck", "a record starts with ':', this line with %1"), {quoted(line[0])});
    std::vector<std::uint8_t> bytes;
    bytes.reserve(line.size() / 2);
    // Every character is checked before any is paired, so the first bad one is reported with its
    // 1-based column, the colon being column 1.
    for (std::size_t i = 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c >= 'a' && c <= 'f')
            return fillIn(
                translate("HexImageCheck",
                          "lower-case hexadecimal digit %1 at column %2: the board's loader reads upper case only"),
                {quoted(c), std::to_string(i + 1)});
        if (digitValue(c) < 0)
            return fillIn(translate("HexImageCheck", "%1 at column %2 is not a hexadecimal digit"),
                          {quoted(c), std::to_string(i + 1)});
    }
    if ((line.size() - 1) % 2 != 0)
        return translate("HexImageCheck", "odd number of hexadecimal digits: a record is whole bytes");
    for (std::size_t i = 1; i + 1 < line.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(digitValue(line[i]) * 16 + digitValue(line[i + 1])));
    // Five bytes are the least a record can hold; an end-of-file record, which has no data, has
    // exactly five.
    if (bytes.size() < RecordOverhead)
        return fillIn(translate("HexImageCheck", "too short for a record: %1 bytes, at least %2 needed"),
                      {std::to_string(bytes.size()), std::to_string(RecordOverhead)});
    Record record;
    record.byteCount = bytes[0];
    // The line must hold the count's data bytes plus the overhead: count 0x10 needs 21 bytes,
    // which is 43 characters with the colon.
    if (bytes.size() != record.byteCount + RecordOverhead)
        return fillIn(translate("HexImageCheck", "byte count %1 says %2 data bytes, the line holds %3"),
                      {hexByte(record.byteCount), std::to_string(record.byteCount),
                       std::to_string(bytes.size() - RecordOverhead)});
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        sum += bytes[i];
    // The checksum makes all the bytes add up to 0 modulo 256: for ":00000001FF" the bytes before
    // it sum to 0x01, so it must be 0xFF.
    const unsigned expected = (0x100 - (sum & 0xFF)) & 0xFF;
    if (bytes.back() != expected)
        return fillIn(translate("HexImageCheck", "checksum %1 is wrong, the record's bytes need %2"),
                      {hexByte(bytes.back()), hexByte(expected)});
    // The address is big-endian, and the data is everything between the type byte and the
    // checksum.
    record.address = static_cast<unsigned>(bytes[1] << 8 | bytes[2]);
    record.type = bytes[3];
    record.data.assign(bytes.begin() + 4, bytes.end() - 1);
    return record;
}

// Follows the records through the layout the board's loader expects.
class LayoutCheck {
public:
    // Empty when the record fits where it stands; otherwise the reason.
    std::optional<std::string> take(const Record& record, int lineNumber);
    // After the last line: what is still missing.
    std::optional<std::string> finish() const;
    bool ended() const { return m_ended; }

private:
    std::optional<std::string> takeAddress(const Record& record);
    std::optional<std::string> takeData(const Record& record, int lineNumber);
    std::optional<std::string> takeEnd(const Record& record);
    std::optional<std::string> openBurst() const;

    // Unset until the first extended-linear-address record; a data or end-of-file record that
    // comes before it is refused.
    std::optional<unsigned> m_segment; // the upper address in force
    bool m_segmentHasData = false;
    // -1 lets block 00 open the first burst of a segment; it changes only when a burst of 16
    // completes or a new segment opens.
    int m_lastBlock = -1;   // address >> 8 of the last burst of the segment
    int m_burstBlock = 0;   // address >> 8 of the burst being read
    // Counts 0 to 15 and goes back to 0 once a burst completes, so a non-zero count means a burst
    // is still open.
    int m_burstRecords = 0; // records of the burst read so far
    int m_burstLine = 0;
    bool m_ended = false;
};

std::optional<std::string> LayoutCheck::take(const Record& record, int lineNumber)
{
    switch (record.type) {
    case 0x04: return takeAddress(record);
    case 0x00: return takeData(record, lineNumber);
    case 0x01: return takeEnd(record);
    default:
        return fillIn(
            translate("HexImageCheck",
                      "record type %1 is not one the board's loader takes (00 data, 01 end of file, 04 extended "
                      "linear address)"),
            {hexByte(record.type)});
    }
}

// Shared by the address record, the end-of-file record and finish, because none of them may cut a
// burst short.
std::optional<std::string> LayoutCheck::openBurst() const
{
    if (m_burstRecords == 0)
        return std::nullopt;
    return fillIn(
        translate("HexImageCheck",
                  "the burst begun at line %1 ends after %2 records: a burst is 16 data records, xx00 to xxF0"),
        {std::to_string(m_burstLine), std::to_string(m_burstRecords)});
}

std::optional<std::string> LayoutCheck::takeAddress(const Record& record)
{
    if (auto burst = openBurst())
        return burst;
    if (record.byteCount != 2)
        return fillIn(translate("HexImageCheck", "an extended-linear-address record holds 2 data bytes, this one %1"),
                      {std::to_string(record.byteCount)});
    if (record.address != 0)
        return fillIn(translate("HexImageCheck", "an extended-linear-address record has address 0000, this one %1"),
                      {hexWord(record.address)});
    // The segment being closed must have held at least one data record before a new one opens.
    if (m_segment && !m_segmentHasData)
        return fillIn(translate("HexImageCheck", "segment %1 holds no data records"), {hexWord(*m_segment)});
    // The two data bytes give the upper address, big-endian; each must exceed the one before, so
    // 0001 after 0001 is refused.
    const unsigned upper = static_cast<unsigned>(record.data[0] << 8 | record.data[1]);
    if (m_segment && upper <= *m_segment)
        return fillIn(translate("HexImageCheck", "segment %1 comes after segment %2: segments must go up"),
                      {hexWord(upper), hexWord(*m_segment)});
    m_segment = upper;
    m_segmentHasData = false;
    // A new segment starts block order afresh, so its first burst may lie at any block.
    m_lastBlock = -1;
    return std::nullopt;
}

std::optional<std::string> LayoutCheck::takeData(const Record& record, int lineNumber)
{
    if (!m_segment)
        return translate("HexImageCheck",
                         "a data record before any extended-linear-address record: the image begins with one");
    if (record.byteCount != DataRecordLength)
        return fillIn(translate("HexImageCheck", "a data record holds 16 bytes, this one %1"),
                      {std::to_string(record.byteCount)});
    const int block = static_cast<int>(record.address >> 8);
    // The first record of a burst must sit at an address ending in 00, in a block above the last
    // burst completed in this segment; it fixes the block and the line that later reasons quote.
    if (m_burstRecords == 0) {
        if ((record.address & 0xFF) != 0)
            return fillIn(translate("HexImageCheck", "a burst begins at an address ending in 00, this record is at %1"),
                          {hexWord(record.address)});
        if (block <= m_lastBlock)
            return fillIn(translate("HexImageCheck", "block %1 comes after block %2: addresses must go up"),
                          {hexWord(record.address), hexWord(static_cast<unsigned>(m_lastBlock) << 8)});
        m_burstBlock = block;
        m_burstLine = lineNumber;
    } else {
        // The next address is the burst's block with the record count in the next nibble: block
        // 0x12 with three records read expects 1230.
        const unsigned expected = static_cast<unsigned>(m_burstBlock) << 8 | static_cast<unsigned>(m_burstRecords) << 4;
        if (record.address != expected)
            return fillIn(
                translate("HexImageCheck", "the burst begun at line %1 needs address %2 next, this record is at %3"),
                {std::to_string(m_burstLine), hexWord(expected), hexWord(record.address)});
    }
    m_segmentHasData = true;
    // The sixteenth record, at xxF0, closes the burst and makes its block the last one.
    if (++m_burstRecords == RecordsPerBurst) {
        m_burstRecords = 0;
        m_lastBlock = m_burstBlock;
    }
    return std::nullopt;
}

std::optional<std::string> LayoutCheck::takeEnd(const Record& record)
{
    if (auto burst = openBurst())
        return burst;
    if (record.byteCount != 0)
        return fillIn(translate("HexImageCheck", "an end-of-file record holds no data, this one %1 bytes"),
                      {std::to_string(record.byteCount)});
    // At xxF0 the loader would take it for the end of a burst and wait for an
    // answer the board never gives.
    if (record.address != 0)
        return fillIn(translate("HexImageCheck", "an end-of-file record has address 0000, this one %1"),
                      {hexWord(record.address)});
    // An end-of-file record needs a segment that holds data, so an image made only of the
    // end-of-file record is refused.
    if (!m_segment)
        return translate("HexImageCheck", "the end-of-file record comes before any data: the image begins with an "
                                          "extended-linear-address record");
    if (!m_segmentHasData)
        return fillIn(translate("HexImageCheck", "segment %1 holds no data records"), {hexWord(*m_segment)});
    m_ended = true;
    return std::nullopt;
}

// Only an open burst or a missing end-of-file record can remain at this point, and an open burst
// is reported first.
std::optional<std::string> LayoutCheck::finish() const
{
    if (m_ended)
        return std::nullopt;
    if (auto burst = openBurst())
        return burst;
    return translate("HexImageCheck", "the end-of-file record is missing");
}

} // namespace

std::variant<FirmwareImage, HexImageProblem> checkHexImage(std::string_view text)
{
    if (text.size() > MaxHexImageBytes)
        return HexImageProblem {
            0, fillIn(translate("HexImageCheck", "larger than any image the board takes (%1 bytes, at most %2)"),
                      {std::to_string(text.size()), std::to_string(MaxHexImageBytes)})};
    // Notepad saves "UTF-8" with a byte-order mark before the first record:
    // it is no part of the text's records.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::vector<std::string> lines;
    LayoutCheck layout;
    int lineNumber = 0;
    std::size_t start = 0;
    // A final line without a newline is still read; a newline at the very end adds no empty line,
    // because start then equals the size.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        ++lineNumber;

        // After the end-of-file record, blank lines are skipped rather than kept, so the image
        // never carries them.
        if (layout.ended()) {
            if (!line.empty())
                return HexImageProblem {lineNumber, translate("HexImageCheck", "text after the end-of-file record")};
            continue;
        }
        // An empty line that comes before the end-of-file record is refused here by readRecord.
        auto read = readRecord(line);
        if (auto* reason = std::get_if<std::string>(&read))
            return HexImageProblem {lineNumber, std::move(*reason)};
        const Record& record = std::get<Record>(read);
        if (auto reason = layout.take(record, lineNumber))
            return HexImageProblem {lineNumber, std::move(*reason)};
        lines.emplace_back(line);
    }
    // Lines are empty here only when the text, after the mark, is empty, since every line read is
    // either kept or refused above.
    if (lines.empty())
        return HexImageProblem {0, "no records"};
    // A problem found only after the last line is placed on the line after it.
    if (auto reason = layout.finish())
        return HexImageProblem {lineNumber + 1, std::move(*reason)};
    // With the end-of-file record last and this empty line after it, the FirmwareImage constructor
    // finds both and adds nothing.
    lines.emplace_back();
    return FirmwareImage(std::move(lines));
}

} // namespace loader
