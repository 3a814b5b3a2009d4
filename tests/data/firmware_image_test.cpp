// The carried firmware image: its layout is what the bank write relies on.
#include "data/embedded.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Maps '0'..'9' to 0..9 and 'A'..'F' to 10..15; anything else gives -1, which RecordBytes treats
// as a bad record.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1; // lower case is not allowed in the image
}

// Decodes text from index 1, skipping the ':' mark, in pairs of characters; a lone trailing
// character is dropped, and any bad digit empties the result so callers' size checks fail.
// Example: ":00000001FF" gives 0, 0, 0, 1, 255.
std::vector<int> RecordBytes(const std::string& line)
{
    std::vector<int> bytes;
    for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
        const int hi = HexValue(line[i]);
        const int lo = HexValue(line[i + 1]);
        if (hi < 0 || lo < 0)
            return {};
        bytes.push_back(hi * 16 + lo);
    }
    return bytes;
}

// One extended-linear-address record in firmwareLines and the run of 16-byte data records directly
// after it.
struct Segment {
    int elaIndex;    // line of the extended-linear-address record
    int upper;       // its upper address
    int dataRecords; // data records that follow it
    int lastAddress; // address of its last data record
};

} // namespace

TEST(FirmwareImage, EmbeddedTextEqualsTheFileInTheTree)
{
    std::ifstream in(std::string(KTR_DATA_DIR) + "/firmware.hex", std::ios::binary);
    std::stringstream file;
    file << in.rdbuf();
    EXPECT_EQ(embedded::firmwareHexText(), file.str());
}

TEST(FirmwareImage, HasTheLayoutTheBankWriteExpects)
{
    const auto& lines = embedded::firmwareLines();
    ASSERT_EQ(lines.size(), 10421u);
    EXPECT_EQ(embedded::firmwareLineCount(), lines.size()) << "the count made when the program was built";
    EXPECT_EQ(lines[0], ":020000040000FA");
    EXPECT_EQ(lines[10419], ":00000001FF");
    // The text ends with a newline, so splitting leaves an empty last entry after the end-of-file
    // record.
    EXPECT_EQ(lines[10420], "");

    // Each segment starts one line after the previous one's last data record: 0+1+4048 = 4049,
    // 4049+1+4096 = 8146, and 8146+1+2272 = 10419, the end-of-file record.
    const Segment segments[] = {{0, 0x0000, 4048, 0xFFF0}, {4049, 0x0001, 4096, 0xFFF0}, {8146, 0x0002, 2272, 0x8DF0}};
    int burstEnds = 0;
    for (const Segment& seg : segments) {
        SCOPED_TRACE(seg.elaIndex);
        const auto ela = RecordBytes(lines[seg.elaIndex]);
        // Seven bytes: count, two address bytes, type, two bytes of upper address, checksum.
        ASSERT_EQ(ela.size(), 7u);
        EXPECT_EQ(ela[3], 0x04);
        EXPECT_EQ(ela[4] * 256 + ela[5], seg.upper);
        EXPECT_EQ(lines[seg.elaIndex].substr(7, 2), "04");

        for (int k = 0; k < seg.dataRecords; ++k) {
            const int index = seg.elaIndex + 1 + k;
            const std::string& line = lines[index];
            const auto bytes = RecordBytes(line);
            // 21 bytes = 16 data bytes plus count, two address bytes, type and checksum.
            ASSERT_EQ(bytes.size(), 21u) << "line " << index;
            EXPECT_EQ(bytes[0], 16);
            EXPECT_EQ(bytes[3], 0x00);
            const int address = bytes[1] * 256 + bytes[2];
            // Bursts of 16 fill one 256-byte block: xx00, xx10, ... xxF0.
            EXPECT_EQ(address & 0xFF, (k % 16) * 16) << "line " << index;
            // Characters 5..6 are the low address byte as text, read without decoding.
            const bool closesBurst = line.substr(5, 2) == "F0";
            EXPECT_EQ(closesBurst, k % 16 == 15) << "line " << index;
            burstEnds += closesBurst ? 1 : 0;
            if (k == seg.dataRecords - 1) {
                EXPECT_EQ(address, seg.lastAddress);
            }
        }
    }
    // 4048/16 + 4096/16 + 2272/16 = 253 + 256 + 142 = 651.
    EXPECT_EQ(burstEnds, 651);

    // The first segment skips 0x0300..0x05FF: 48 records below the gap, 4000 above.
    EXPECT_EQ(lines[48].substr(3, 4), "02F0");
    EXPECT_EQ(lines[49].substr(3, 4), "0600");
}

TEST(FirmwareImage, EveryRecordIsUpperCaseWithACorrectChecksum)
{
    const auto& lines = embedded::firmwareLines();
    // Stops before the empty last entry.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        ASSERT_FALSE(line.empty()) << "line " << i;
        ASSERT_EQ(line[0], ':') << "line " << i;
        ASSERT_EQ(line.size() % 2, 1u) << "line " << i;
        // 43 = ':' plus 21 bytes of two digits each.
        ASSERT_LE(line.size(), 43u) << "line " << i;
        const auto bytes = RecordBytes(line);
        ASSERT_EQ(bytes.size(), (line.size() - 1) / 2) << "not upper-case hexadecimal: line " << i;
        ASSERT_EQ(static_cast<std::size_t>(bytes[0]) + 5, bytes.size()) << "byte count, line " << i;
        int sum = 0;
        for (int b : bytes)
            sum += b;
        // All bytes including the checksum must sum to zero modulo 256.
        ASSERT_EQ(sum & 0xFF, 0) << "checksum, line " << i;
    }
}

TEST(FirmwareImage, DataLooksLikeProgramWords)
{
    // Every fourth data byte is zero: 24-bit words stored in 32 bits.
    const auto& lines = embedded::firmwareLines();
    // Samples data records from every segment; 10418 is the last data record.
    for (int index : {1, 2000, 4050, 9000, 10418}) {
        const auto bytes = RecordBytes(lines[index]);
        ASSERT_EQ(bytes.size(), 21u);
        // Data starts at byte 4; byte 3 of each 4-byte group is the zero.
        for (int w = 0; w < 4; ++w)
            EXPECT_EQ(bytes[4 + w * 4 + 3], 0) << "line " << index;
    }
}
