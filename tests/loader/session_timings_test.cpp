// The board's real figures are the default, and only a valid percentage
// shortens them.
#include "loader/session_timings.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using loader::SessionTimings;

// Each field of a default-constructed SessionTimings is checked against a fixed figure, so a
// change to any default fails here under that field's name.
TEST(SessionTimings, TheDefaultIsTheBoardsRealFigures)
{
    const SessionTimings board;
    EXPECT_EQ(board.probeWait, 1000ms);
    EXPECT_EQ(board.eraseWait, 10000ms);
    EXPECT_EQ(board.recordReplyWait, 2500ms);
    EXPECT_EQ(board.lateReplyGrace, 1000ms);
    EXPECT_EQ(board.afterErasePause, 500ms);
    EXPECT_EQ(board.drainLimit, 2500ms);
    EXPECT_EQ(board.sendLimit, 2500ms);
    EXPECT_EQ(board.connectDeadline, 20000ms);
}

// timingsFromSetting takes optional text; the cases expect an accepted percentage to multiply each
// board figure, and any other text to give back the defaults unchanged.
TEST(SessionTimings, APercentageScalesEveryFigureAndNothingElseDoes)
{
    const SessionTimings board;
    // At 10 percent, 1000 ms becomes 100 ms, 10000 ms becomes 1000 ms, 2500 ms becomes 250 ms and
    // 500 ms becomes 50 ms.
    const SessionTimings tenth = loader::timingsFromSetting("10");
    EXPECT_EQ(tenth.probeWait, 100ms);
    EXPECT_EQ(tenth.eraseWait, 1000ms);
    EXPECT_EQ(tenth.recordReplyWait, 250ms);
    EXPECT_EQ(tenth.lateReplyGrace, 100ms);
    EXPECT_EQ(tenth.afterErasePause, 50ms);
    EXPECT_EQ(tenth.drainLimit, 250ms);
    EXPECT_EQ(tenth.sendLimit, 250ms);
    EXPECT_EQ(tenth.connectDeadline, 2000ms);
    // The quiet check's margin is this computer's, not the board's.
    EXPECT_EQ(tenth.clockBlur, board.clockBlur);
    // The smallest accepted percentage, 1, turns the 1000 ms probe wait into 10 ms.
    EXPECT_EQ(loader::timingsFromSetting("1").probeWait, 10ms);
    // At 100 percent the result must equal the default, compared as a whole with ==.
    EXPECT_EQ(loader::timingsFromSetting("100"), board);
    // Zero, values above 100, a sign, a percent sign, a leading space, words and exponent notation
    // are refused rather than partly read; the streamed text names the failing input.
    for (const char* ignored : {"", "0", "101", "-5", "10%", " 10", "ten", "1e1"})
        EXPECT_EQ(loader::timingsFromSetting(ignored), board) << '"' << ignored << '"';
    // No setting at all also means the board's figures.
    EXPECT_EQ(loader::timingsFromSetting(std::nullopt), board);
}
