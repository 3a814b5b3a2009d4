// The carried image as records and the bytes each record goes out as.
#include "loader/firmware_image.h"

#include "core/exception.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace loader;

namespace {

std::string Bytes(std::initializer_list<unsigned> values)
{
    std::string bytes;
    for (unsigned v : values)
        bytes.push_back(static_cast<char>(v));
    return bytes;
}

TEST(FirmwareImage, RecordsGoOutAsAColonAndTheValueOfEveryPair)
{
    EXPECT_EQ(recordWireBytes(":020000040000FA"), Bytes({0x3A, 0x02, 0x00, 0x00, 0x04, 0x00, 0x00, 0xFA}));
    EXPECT_EQ(recordWireBytes(":00000001FF"), Bytes({0x3A, 0x00, 0x00, 0x00, 0x01, 0xFF}));
    EXPECT_EQ(recordWireBytes(":010"), Bytes({0x3A, 0x01})); // a final unpaired character is not sent
    EXPECT_EQ(recordWireBytes(":ab"), Bytes({0x3A, 0xAB}));  // lower case is read too
    EXPECT_THROW(recordWireBytes(":0G"), ConvertError);
}

TEST(FirmwareImage, TheLastRecordOfABurstAndAddressRecordsAwaitAReply)
{
    EXPECT_TRUE(recordAwaitsReply(":020000040000FA"));
    EXPECT_TRUE(recordAwaitsReply(":1000F000000102000304050006070800090A0B00BB"));
    EXPECT_FALSE(recordAwaitsReply(":1000E000000102000304050006070800090A0B00CB"));
    EXPECT_FALSE(recordAwaitsReply(":00000001FF"));
}

TEST(FirmwareImage, TheCarriedImageHasTheBoardsLayout)
{
    const FirmwareImage& image = FirmwareImage::carried();
    EXPECT_EQ(image.recordCount(), 10419);
    EXPECT_EQ(image.line(0), ":020000040000FA");
    EXPECT_EQ(image.line(image.lineCount() - 2), ":00000001FF");
    EXPECT_TRUE(image.line(image.lineCount() - 1).empty());
    int awaiting = 0;
    std::size_t wireBytes = 0;
    for (const std::string& line : image.lines()) {
        if (line.empty())
            continue;
        awaiting += recordAwaitsReply(line);
        const std::string bytes = recordWireBytes(line);
        wireBytes += bytes.size();
        // Every record's bytes, colon aside, add up to zero (its checksum).
        unsigned sum = 0;
        for (std::size_t i = 1; i < bytes.size(); ++i)
            sum += static_cast<unsigned char>(bytes[i]);
        EXPECT_EQ(sum % 256, 0u) << line;
    }
    EXPECT_EQ(awaiting, 651 + 3); // the bursts and the three address records
    EXPECT_EQ(wireBytes, 229182u);
}

// A write is complete only once the end-of-file record has gone: an image
// built without one gets it, and the empty line after it, whatever the caller gave.
TEST(FirmwareImage, AlwaysEndsWithTheEndOfFileRecordAndTheEmptyLine)
{
    const std::string address = ":020000040000FA";
    const std::string data = FirmwareImage::carried().line(1);
    const std::vector<std::vector<std::string>> given = {
        {address, data},
        {address, data, ""},
        {address, data, "", ""},
        {address, data, EndOfFileRecord},
        {address, data, EndOfFileRecord, ""},
        {},
    };
    for (const auto& lines : given) {
        const FirmwareImage image(lines);
        ASSERT_GE(image.lineCount(), 2) << ::testing::PrintToString(lines);
        EXPECT_EQ(image.line(image.lineCount() - 1), "");
        std::vector<std::string> records;
        for (const std::string& line : image.lines())
            if (!line.empty())
                records.push_back(line);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back(), EndOfFileRecord) << ::testing::PrintToString(lines);
        EXPECT_EQ(std::count(records.begin(), records.end(), EndOfFileRecord), 1);
    }
    // The carried image is left as it is: it ends so already.
    const auto& carried = FirmwareImage::carried().lines();
    EXPECT_EQ(std::count(carried.begin(), carried.end(), std::string(EndOfFileRecord)), 1);
    EXPECT_EQ(carried[carried.size() - 2], EndOfFileRecord);
}

} // namespace
