// The placement arithmetic: where a window frame goes on a screen's free area.
#include "app/window_placement.h"

#include <gtest/gtest.h>

namespace {

// Each case names the frame size, the screen's free area and the corner expected; each axis is
// handled on its own, so one frame can be centred across and held at the top, as in the two
// 2-scale cases.
TEST(FrameTopLeft, CentresWhatFitsAndKeepsTheRestAgainstTheTopLeft)
{
    const struct {
        const char* what;
        QSize frame;
        QRect available;
        QPoint topLeft;
    } cases[] = {
        {"fits: centred", {835, 667}, {0, 0, 1920, 1040}, {542, 186}},
        {"fits exactly", {835, 667}, {0, 0, 835, 667}, {0, 0}},
        {"one pixel too wide", {836, 667}, {0, 0, 835, 1040}, {0, 186}},
        {"1.5 scale on 1280 x 720 less a panel", {835, 667}, {0, 27, 1280, 693}, {222, 40}},
        {"2 scale on 1920 x 1080: too tall", {835, 667}, {0, 0, 960, 540}, {62, 0}},
        {"2 scale with a top panel: below the panel", {835, 667}, {0, 32, 960, 508}, {62, 32}},
        {"too wide and too tall", {835, 667}, {0, 0, 800, 600}, {0, 0}},
        {"second screen to the right", {835, 667}, {1920, 0, 1280, 1024}, {2142, 178}},
        {"screen above the primary one", {835, 667}, {0, -1080, 1920, 1080}, {542, -874}},
        {"a dock on the left", {835, 667}, {64, 0, 700, 500}, {64, 0}},
        {"odd room rounds towards the top-left", {10, 10}, {0, 0, 13, 13}, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Worked example for the first case: the area leaves 1920 − 835 = 1085 px across and 1040
        // − 667 = 373 px down, and halving them rounds down to 542 and 186. On the second screen
        // the offset is added to the area's left edge, giving 1920 + 222 = 2142.
        const QPoint topLeft = frameTopLeft(c.frame, c.available);
        // Halves round down: in the last case 13 − 10 = 3 px of room gives an offset of 1, not 2.
        EXPECT_EQ(topLeft, c.topLeft);
        // Whatever the case, the frame's top-left corner is on the free area.
        EXPECT_TRUE(c.available.contains(topLeft));
    }
}

} // namespace
