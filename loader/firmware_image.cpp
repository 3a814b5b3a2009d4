/*
 * Reads Intel HEX record lines by 1-based character position, turns a line into the bytes it goes
 * out as, and cuts written bytes back into wire records. It also builds the image so that it
 * always ends with an end-of-file record followed by one empty line.
 */
#include "loader/firmware_image.h"

#include "core/exception.h"
#include "data/embedded.h"

namespace loader {

std::string recordField(const std::string& line, std::size_t position)
{
    // Position 0, or a position past the end, gives an empty field; at the last character only
    // that one character comes back.
    if (position == 0 || position > line.size())
        return {};
    return line.substr(position - 1, 2);
}

namespace {
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
} // namespace

int recordPairValue(const std::string& line, std::size_t position)
{
    if (position == 0 || position > line.size())
        throw ConvertError("'$' is not a valid integer value");
    const int high = hexDigit(line[position - 1]);
    const int low = position < line.size() ? hexDigit(line[position]) : 0;
    if (high < 0 || low < 0)
        throw ConvertError("'$" + recordField(line, position) + "' is not a valid integer value");
    // A pair cut short by the end of the line is the value of its one digit.
    return position < line.size() ? high * 16 + low : high;
}

bool recordAwaitsReply(const std::string& line)
{
    // Positions 6-7 hold the low byte of the address and 8-9 the type; an empty line yields empty
    // fields, so it awaits nothing.
    return recordField(line, 6) == "F0" || recordField(line, 8) == "04";
}

std::string recordWireBytes(const std::string& line)
{
    // There is one byte for the colon and one per pair after it: ":00000001FF" has 11 characters
    // and goes out as 6 bytes, and an empty line goes out as ":" alone.
    std::string bytes(1 + (line.empty() ? 0 : (line.size() - 1) / 2), ':');
    std::size_t at = 1;
    for (std::size_t position = 2; position < line.size(); position += 2)
        bytes[at++] = static_cast<char>(recordPairValue(line, position));
    return bytes;
}

std::vector<std::string_view> wireRecords(std::string_view bytes)
{
    std::vector<std::string_view> records;
    while (bytes.size() >= 6 && bytes[0] == ':') {
        // A data record with count 0x10 takes 6 + 16 = 22 bytes.
        const std::size_t length = 6 + static_cast<unsigned char>(bytes[1]);
        if (length > bytes.size())
            break;
        records.push_back(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    if (!bytes.empty() || records.empty())
        records.push_back(bytes);
    return records;
}

FirmwareImage::FirmwareImage(std::vector<std::string> lines) : m_lines(std::move(lines))
{
    // A write is complete only once the end-of-file record has gone: an image
    // always ends with one, and then with the empty line.
    if (m_lines.empty() || !m_lines.back().empty())
        m_lines.emplace_back();
    // `last` walks back over the run of trailing empty lines to the first of them, so the record
    // checked is the last non-empty line, and a missing end-of-file record is inserted just before
    // that run.
    auto last = m_lines.end() - 1;
    while (last != m_lines.begin() && (last - 1)->empty())
        --last;
    const bool endsWithEndOfFile
        = last != m_lines.begin() && (last - 1)->front() == ':' && recordField(*(last - 1), 8) == "01";
    if (!endsWithEndOfFile)
        m_lines.insert(last, EndOfFileRecord);
}

const FirmwareImage& FirmwareImage::carried()
{
    static const FirmwareImage image(embedded::firmwareLines());
    return image;
}

} // namespace loader
