#pragma once
// How long a network connection attempt may wait for the board's answer.
#include <QByteArray>

// The product waits 20 s (the board timings' connect deadline, which
// KTR06_TIMINGS_PERCENT scales). KTR06_CONNECT_TIMEOUT_MS, read when the
// window is made, sets it outright (tests use a short one).
inline constexpr int DefaultConnectTimeoutMs = 20000;
inline constexpr char ConnectTimeoutVariable[] = "KTR06_CONNECT_TIMEOUT_MS";

// The time in milliseconds the setting's text gives: a whole number from 1 to
// 600000 (ten minutes), blanks around it allowed; anything else (unset, empty,
// not a number, out of range) gives the fallback.
int connectTimeoutFromSetting(const QByteArray& text, int fallbackMs = DefaultConnectTimeoutMs);

// The setting as the environment has it now.
int connectTimeoutFromEnvironment();
