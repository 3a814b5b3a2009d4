#pragma once
// Where a window goes on its screen when it is first shown.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

// The top-left corner for a window frame of `frame` size on a screen whose free
// area is `available`: centred when the frame fits, else against the area's
// left or top edge, so that the title bar and the frame's top-left part stay
// on the screen. Each direction is decided on its own.
QPoint frameTopLeft(const QSize& frame, const QRect& available);

// The frame around a client area before the window system has told it (an X11
// window manager reports it only once the window is mapped): a title bar of
// `titleBarHeight` and thin borders.
QMargins estimatedFrameMargins(int titleBarHeight);
