// The board's commands, built from their bodies with the checksum computed.
#include "loader/command_frames.h"

#include <gtest/gtest.h>

namespace {

struct FrameCase {
    const char* body;
    const char* frame;
};

TEST(CommandFrames, CarryTheirBodyAndTheSumOfItsCharacters)
{
    const FrameCase cases[] = {
        {"%P", "(%P75)"},
        {"%F1", "(%F19C)"},
        {"%F2", "(%F29D)"},
        {"", "(00)"},
        {"\xFF\x02", "(\xFF\x02"
                     "01)"}, // the sum keeps eight bits
        {"~~~", "(~~~7A)"},  // 3 x 0x7E = 0x17A
    };
    for (const FrameCase& c : cases)
        EXPECT_EQ(loader::commandFrame(c.body), c.frame) << "body \"" << c.body << "\"";
}

TEST(CommandFrames, TheThreeCommandsAreByteForByteWhatTheBoardExpects)
{
    EXPECT_EQ(loader::probeCommand(), "(%P75)");
    EXPECT_EQ(loader::eraseCommand(loader::Bank::M1), "(%F19C)");
    EXPECT_EQ(loader::eraseCommand(loader::Bank::M2), "(%F29D)");
}

} // namespace
