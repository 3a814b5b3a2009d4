#pragma once
// How long a network connection attempt may wait for the board's answer.
#include <QByteArray>

// The product waits 20 s. KTR06_CONNECT_TIMEOUT_MS, read when the window is
// made, shortens or lengthens it (tests use a short one).
inline constexpr int DefaultConnectTimeoutMs = 20000;
inline constexpr char ConnectTimeoutVariable[] = "KTR06_CONNECT_TIMEOUT_MS";

// The time in milliseconds the setting's text gives: a whole number from 1 to
// 600000 (ten minutes), blanks around it allowed; anything else (unset, empty,
// not a number, out of range) gives the default.
int connectTimeoutFromSetting(const QByteArray& text);

// The setting as the environment has it now.
int connectTimeoutFromEnvironment();
