/*
 * Computes where a window first appears, one axis at a time: centred in the free area when the
 * frame fits, otherwise pinned to the area's start.
 */
#include "app/window_placement.h"

namespace {

int place(int length, int start, int room)
{
    // For example, length 100, start 0 and room 300 give 100, while length 400 in room 300 gives
    // 0.
    return length <= room ? start + (room - length) / 2 : start;
}

} // namespace

QPoint frameTopLeft(const QSize& frame, const QRect& available)
{
    return {place(frame.width(), available.left(), available.width()),
            place(frame.height(), available.top(), available.height())};
}

QMargins estimatedFrameMargins(int titleBarHeight)
{
    constexpr int Border = 4;
    return {Border, titleBarHeight + Border, Border, Border};
}
