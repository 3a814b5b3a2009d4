// The carried image as records and the bytes each record goes out as.
#include "loader/firmware_image.h"

#include "core/exception.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(recordWireBytes(":010"), Bytes({0x3A, 0x01}));    // a final unpaired character is not sent
    EXPECT_EQ(recordWireBytes(":ab"), Bytes({0x3A, 0xAB}));     // lower case is read too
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

} // namespace
