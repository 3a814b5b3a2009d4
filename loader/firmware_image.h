#pragma once
// The firmware image as the board's loader takes it: Intel HEX record lines,
// each sent as ":" followed by the value of every hexadecimal pair.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace loader {

// The characters at 1-based positions p and p+1 of a line; fewer when the line
// ends before them.
std::string recordField(const std::string& line, std::size_t position);

// The value of the hexadecimal pair at 1-based position p. A text that is not
// hexadecimal raises ConvertError "'$xx' is not a valid integer value".
int recordPairValue(const std::string& line, std::size_t position);

// The record type (positions 8-9): 0 data, 1 end of file, 4 extended linear address.
inline int recordType(const std::string& line)
{
    return recordPairValue(line, 8);
}

// Records the board answers: every extended-linear-address record and every
// record whose address ends in F0, the last one of a burst of 16.
bool recordAwaitsReply(const std::string& line);

// The bytes a record line goes out as: ":" then one byte per hexadecimal pair,
// checksum included; a final unpaired character is not sent.
std::string recordWireBytes(const std::string& line);

// What one write carried, cut into the records it holds as they go on the
// wire (":" then count, address, type, the count's data bytes, checksum);
// bytes that hold no whole record stay one piece, so nothing is dropped and
// an empty write is one empty piece. For the stand-ins of the board in tests,
// which take a burst record by record as the board does.
std::vector<std::string_view> wireRecords(std::string_view bytes);

inline constexpr char EndOfFileRecord[] = ":00000001FF";

class FirmwareImage {
public:
    // Lines indexed from 0; the last one is the empty line that follows the
    // end-of-file record. Lines that do not end with an end-of-file record
    // (and the empty line) get them.
    explicit FirmwareImage(std::vector<std::string> lines);

    // The image the program carries inside itself.
    static const FirmwareImage& carried();

    const std::vector<std::string>& lines() const { return m_lines; }
    const std::string& line(int index) const { return m_lines[static_cast<std::size_t>(index)]; }
    int lineCount() const { return static_cast<int>(m_lines.size()); }
    // The number the window shows as the image's size: the lines less the
    // first record and the trailing empty line.
    int recordCount() const { return lineCount() - 2; }

private:
    std::vector<std::string> m_lines;
};

} // namespace loader
