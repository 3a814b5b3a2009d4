// An Intel HEX file is taken only when it has the layout the board's loader
// expects; a file that does not is refused with its line and the reason.
#include "loader/hex_image_check.h"

#include "data/embedded.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace loader;

namespace {

// A record line with its checksum worked out.
std::string record(unsigned count, unsigned address, unsigned type, const std::vector<unsigned>& data)
{
    // Lays out the record bytes in order: count, address high byte, address low byte, type, then
    // the data. For example, addressRecord(1) gives 02 00 00 04 00 01.
    std::vector<unsigned> bytes {count, address >> 8 & 0xFF, address & 0xFF, type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (unsigned b : bytes)
        sum += b;
    // The checksum makes all the bytes add up to zero modulo 256. For 02 00 00 04 00 01 the sum is
    // 7, so the checksum is 0xF9. The outer mask turns a sum that is already 00 into 00 rather
    // than 0x100.
    bytes.push_back((0x100 - (sum & 0xFF)) & 0xFF);
    std::string line = ":";
    // Two digits plus the terminator. %02X writes upper-case digits, which the check requires, as
    // the LowerCaseDigits case shows.
    char pair[3];
    for (unsigned b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
    }
    return line;
}

// Each value is masked to one byte, so any seed gives sixteen valid data bytes.
std::vector<unsigned> sixteenBytes(unsigned seed)
{
    std::vector<unsigned> data;
    for (unsigned i = 0; i < 16; ++i)
        data.push_back((seed * 31 + i * 7) & 0xFF);
    return data;
}

std::string dataRecord(unsigned address)
{
    // Seeding with the address gives each record different data, so a record moved or swapped in a
    // case is not identical to the one it replaces.
    return record(16, address, 0, sixteenBytes(address));
}

std::string addressRecord(unsigned upper)
{
    // Type 4, address 0000, and the segment as two data bytes with the high byte first. For
    // example, segment 0001 gives data 00 01.
    return record(2, 0, 4, {upper >> 8, upper & 0xFF});
}

const std::string EndRecord = ":00000001FF";

// Block 0x06 gives records at 0600, 0610, … 06F0. The sixteenth record lands at xxF0, the address
// the loader awaits a reply at.
void addBurst(std::vector<std::string>& lines, unsigned block)
{
    for (unsigned slot = 0; slot < 16; ++slot)
        lines.push_back(dataRecord(block << 8 | slot << 4));
}

// A small image in the carried one's layout, numbered as an editor shows it:
// line 1 segment 0000, 2-17 block 0000, 18-33 block 0600 (a gap before it, as
// in the carried image), 34 segment 0001, 35-50 block 0000, 51 end of file.
std::vector<std::string> goodLines()
{
    std::vector<std::string> lines {addressRecord(0)};
    addBurst(lines, 0x00);
    addBurst(lines, 0x06);
    lines.push_back(addressRecord(1));
    addBurst(lines, 0x00);
    lines.push_back(EndRecord);
    return lines;
}

// Every line, the last included, gets lineEnd. This is why NoFinalLineBreak removes one character
// to drop the final break.
std::string textOf(const std::vector<std::string>& lines, const char* lineEnd = "\n")
{
    std::string text;
    for (const std::string& line : lines)
        text += line + lineEnd;
    return text;
}

// Line n (1-based) of the list.
std::string& lineAt(std::vector<std::string>& lines, int n)
{
    return lines[static_cast<std::size_t>(n - 1)];
}

void eraseLine(std::vector<std::string>& lines, int n)
{
    lines.erase(lines.begin() + (n - 1));
}

struct RefusedCase {
    const char* name;
    std::function<std::string()> text;
    int line;
    const char* reason; // a phrase the reason holds
};

// Each refused case is the good image with a single edit, so the only problem the checker can find
// is the one that edit made.
std::string changed(const std::function<void(std::vector<std::string>&)>& change)
{
    std::vector<std::string> lines = goodLines();
    change(lines);
    return textOf(lines);
}

const std::vector<RefusedCase> refusedCases = {
    {"LowerCaseDigits",
     [] {
         return changed([](auto& l) {
             std::string& line = lineAt(l, 5);
             for (char& c : line)
                 c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
         });
     },
     5, "lower-case hexadecimal digit"},
    {"NotAHexDigit", [] { return changed([](auto& l) { lineAt(l, 7)[12] = 'G'; }); }, 7,
     "'G' at column 13 is not a hexadecimal digit"},
    {"ControlCharacter", [] { return changed([](auto& l) { lineAt(l, 7)[12] = '\t'; }); }, 7, "byte 0x09 at column 13"},
    {"NoColon", [] { return changed([](auto& l) { lineAt(l, 3).erase(0, 1); }); }, 3, "a record starts with ':'"},
    // Only the text's first bytes can be a byte-order mark; anywhere else it is a stray byte.
    {"ByteOrderMarkOnALaterLine", [] { return changed([](auto& l) { lineAt(l, 2).insert(0, "\xEF\xBB\xBF"); }); }, 2,
     "this line with byte 0xEF"},
    {"OddDigitCount", [] { return changed([](auto& l) { lineAt(l, 9).pop_back(); }); }, 9,
     "odd number of hexadecimal digits"},
    {"TooShort", [] { return changed([](auto& l) { lineAt(l, 9) = ":0000"; }); }, 9, "too short for a record"},
    {"ByteCountDisagreesWithLength",
     [] {
         // size - 4 points at the last data byte's two digits, just before the two checksum
         // digits. Removing it leaves the count byte 10 (16) against 15 data bytes.
         return changed([](auto& l) {
             std::string& line = lineAt(l, 4);
             line.erase(line.size() - 4, 2); // one data byte fewer, checksum kept
         });
     },
     4, "byte count 10 says 16 data bytes, the line holds 15"},
    {"WrongChecksum",
     [] {
         return changed([](auto& l) {
             // The last checksum digit always changes: '0' becomes '1', and anything else becomes
             // '0'.
             std::string& line = lineAt(l, 6);
             line.back() = line.back() == '0' ? '1' : '0';
         });
     },
     6, "checksum"},
    {"UnknownRecordType",
     [] { return changed([](auto& l) { lineAt(l, 10) = record(16, 0x0080, 3, sixteenBytes(1)); }); }, 10,
     "record type 03"},
    {"StartAddressRecordType5",
     [] { return changed([](auto& l) {
              l.insert(l.begin() + 1, record(4, 0, 5, {0, 0, 1, 0}));
          }); }, 2,
     "record type 05"},
    {"DataBeforeAnyAddressRecord", [] { return changed([](auto& l) { eraseLine(l, 1); }); }, 1,
     "a data record before any extended-linear-address record"},
    {"EndOfFileFirst", [] { return textOf({EndRecord}); }, 1, "the end-of-file record comes before any data"},
    {"AddressRecordWithFourBytes",
     [] { return changed([](auto& l) {
              // The second segment's address record, with two data bytes too many.
              lineAt(l, 34) = record(4, 0, 4, {0, 1, 0, 0});
          }); }, 34,
     "holds 2 data bytes, this one 4"},
    {"AddressRecordWithAnAddress",
     [] { return changed([](auto& l) {
              // An address record must have address 0000; this one carries 0010.
              lineAt(l, 34) = record(2, 0x0010, 4, {0, 1});
          }); }, 34,
     "has address 0000, this one 0010"},
    {"SegmentsGoingDown", [] { return changed([](auto& l) { lineAt(l, 34) = addressRecord(0); }); }, 34,
     "segment 0000 comes after segment 0000"},
    {"SegmentWithoutData", [] { return changed([](auto& l) { l.insert(l.begin() + 33, addressRecord(1)); }); }, 35,
     "segment 0001 holds no data records"},
    {"SegmentWithoutDataBeforeTheEnd", [] { return changed([](auto& l) { l.insert(l.end() - 1, addressRecord(2)); }); },
     52, "segment 0002 holds no data records"},
    {"EightByteDataRecord",
     [] { return changed([](auto& l) {
              lineAt(l, 8) = record(8, 0x0060, 0, {1, 2, 3, 4, 5, 6, 7, 8});
          }); }, 8,
     "a data record holds 16 bytes, this one 8"},
    {"BurstNotStartingAt00", [] { return changed([](auto& l) { eraseLine(l, 2); }); }, 2,
     "a burst begins at an address ending in 00, this record is at 0010"},
    {"RecordsOutOfOrderInABurst", [] { return changed([](auto& l) { std::swap(lineAt(l, 3), lineAt(l, 4)); }); }, 3,
     "needs address 0010 next, this record is at 0020"},
    {"RecordFromAnotherBlock", [] { return changed([](auto& l) { lineAt(l, 10) = dataRecord(0x0180); }); }, 10,
     "needs address 0080 next, this record is at 0180"},
    {"UnalignedAddress", [] { return changed([](auto& l) { lineAt(l, 10) = dataRecord(0x0088); }); }, 10,
     "needs address 0080 next, this record is at 0088"},
    {"BurstCutShortByAnAddressRecord", [] { return changed([](auto& l) { eraseLine(l, 33); }); }, 33,
     "the burst begun at line 18 ends after 15 records"},
    {"BurstCutShortByTheEnd", [] { return changed([](auto& l) { eraseLine(l, 50); }); }, 50,
     "the burst begun at line 35 ends after 15 records"},
    {"BlocksGoingDown",
     [] {
         return changed([](auto& l) {
             for (int n = 18; n <= 33; ++n)
                 lineAt(l, n) = dataRecord(static_cast<unsigned>(n - 18) << 4);
         });
     },
     18, "block 0000 comes after block 0000"},
    {"TextAfterTheEnd",
     [] {
         return changed([](auto& l) {
             l.push_back("");
             l.push_back(dataRecord(0x0100));
         });
     },
     53, "text after the end-of-file record"},
    {"EndOfFileWithData", [] { return changed([](auto& l) { l.back() = record(1, 0, 1, {0}); }); }, 51,
     "an end-of-file record holds no data"},
    // The loader waits for an answer to any record at xxF0: an end record there
    // would be waited on, and the board never answers it.
    {"EndOfFileWithAnAddress", [] { return changed([](auto& l) { l.back() = record(0, 0x00F0, 1, {}); }); }, 51,
     "has address 0000, this one 00F0"},
    {"NoEndOfFile", [] { return changed([](auto& l) { l.pop_back(); }); }, 51, "the end-of-file record is missing"},
    {"EmptyLineInside", [] { return changed([](auto& l) { lineAt(l, 20) = ""; }); }, 20,
     "empty line before the end-of-file record"},
    {"BlankSpaceAfterARecord", [] { return changed([](auto& l) { lineAt(l, 20) += " "; }); }, 20,
     "' ' at column 44 is not a hexadecimal digit"},
    {"EmptyText", [] { return std::string(); }, 0, "no records"},
    {"TooLarge", [] { return std::string(MaxHexImageBytes + 1, '0'); }, 0, "larger than any image the board takes"},
};

// Prints a case by its name, so a failing parameter is reported by the case it stands for.
void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class HexImageRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(HexImageRefused, NamesTheLineAndTheReason)
{
    const RefusedCase& c = GetParam();
    // The text is built here, inside the test, rather than when the table is set up.
    const auto result = checkHexImage(c.text());
    // checkHexImage returns either a FirmwareImage or a HexImageProblem, so the test checks which
    // one before reading either.
    ASSERT_TRUE(std::holds_alternative<HexImageProblem>(result)) << "taken";
    const HexImageProblem& problem = std::get<HexImageProblem>(result);
    EXPECT_EQ(problem.line, c.line) << problem.reason;
    EXPECT_NE(problem.reason.find(c.reason), std::string::npos) << problem.reason;
}

// Test names come from the case names, so every name in the table must be unique and usable as a
// test name.
INSTANTIATE_TEST_SUITE_P(Reasons, HexImageRefused, ::testing::ValuesIn(refusedCases),
                         [](const auto& param) { return std::string(param.param.name); });

struct TakenCase {
    const char* name;
    std::function<std::string()> text;
};

const std::vector<TakenCase> takenCases = {
    {"AsWritten", [] { return textOf(goodLines()); }},
    {"CarriageReturnLineEnds", [] { return textOf(goodLines(), "\r\n"); }},
    {"NoFinalLineBreak",
     [] {
         std::string text = textOf(goodLines());
         // Removes the one "\n" textOf put after the end record.
         text.pop_back();
         return text;
     }},
    {"BlankLinesAfterTheEnd", [] { return textOf(goodLines()) + "\n\r\n\n"; }},
    // As Notepad saves "UTF-8": a byte-order mark, then CR LF line ends.
    {"ByteOrderMarkFirst", [] { return "\xEF\xBB\xBF" + textOf(goodLines(), "\r\n"); }},
};

void PrintTo(const TakenCase& c, std::ostream* os)
{
    *os << c.name;
}

class HexImageTaken : public ::testing::TestWithParam<TakenCase> {};

// The image holds the records as written, then the one empty line the loader
// expects at the end.
TEST_P(HexImageTaken, GivesTheRecordsAndOneEmptyLine)
{
    const auto result = checkHexImage(GetParam().text());
    ASSERT_TRUE(std::holds_alternative<FirmwareImage>(result))
        << std::get<HexImageProblem>(result).line << ": " << std::get<HexImageProblem>(result).reason;
    // Whatever the line ends, byte-order mark or trailing blank lines, the image must hold exactly
    // the good records followed by one empty line.
    std::vector<std::string> expected = goodLines();
    expected.emplace_back();
    EXPECT_EQ(std::get<FirmwareImage>(result).lines(), expected);
    // goodLines() has 51 lines, and the checked image counts 50 records.
    EXPECT_EQ(std::get<FirmwareImage>(result).recordCount(), 50);
}

INSTANTIATE_TEST_SUITE_P(Texts, HexImageTaken, ::testing::ValuesIn(takenCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(HexImageCheck, TheCarriedImageFitsAndReadsAsTheCarriedLines)
{
    // The text the program carries must pass its own check and read line for line as
    // FirmwareImage::carried().
    const auto result = checkHexImage(embedded::firmwareHexText());
    ASSERT_TRUE(std::holds_alternative<FirmwareImage>(result)) << std::get<HexImageProblem>(result).reason;
    EXPECT_EQ(std::get<FirmwareImage>(result).lines(), FirmwareImage::carried().lines());
}

} // namespace
