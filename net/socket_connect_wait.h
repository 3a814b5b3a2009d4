#pragma once
// The blocking side of a connection attempt, for a caller with no event loop:
// after connectSocket() has answered would-block, wait on the socket itself
// until the attempt ends, its deadline passes or the wait is interrupted.
#include "net/socket_platform.h"

// 0 once connected; else the attempt's failure code (connection refused, say),
// SocketErrorTimedOut when no answer came within timeoutMs, or
// SocketErrorInterrupted when interruptSocketWaits() ended the wait.
int waitForConnect(SocketHandle handle, int timeoutMs);

// Like waitUntilReadable(), but also ended by interruptSocketWaits(): true when
// the socket has bytes or has been closed or reset, false on the deadline or an
// interruption.
bool waitForReadable(SocketHandle handle, int timeoutMs);

// Ends every socket wait in progress, and every later one, at once; safe from
// any thread and from a console or signal handler.
void interruptSocketWaits();

inline constexpr int SocketErrorInterrupted = -1000;
