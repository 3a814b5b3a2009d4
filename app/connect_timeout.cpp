/*
 * Reads the timeout setting's text as milliseconds. Only digits, with blanks around them, from 1
 * to 600000 count; empty or other text yields the fallback, which the environment form takes from
 * the loader timings' connect deadline.
 */
#include "app/connect_timeout.h"

#include "loader/session_timings.h"

#include <QtGlobal>

int connectTimeoutFromSetting(const QByteArray& text, int fallbackMs)
{
    constexpr long long MaxMs = 600000;
    bool ok = false;
    const QByteArray digits = text.trimmed();
    // Digits only: no sign, no base prefix, no exponent.
    for (const char c : digits)
        if (c < '0' || c > '9')
            return fallbackMs;
    const long long value = digits.toLongLong(&ok, 10);
    if (!ok || value < 1 || value > MaxMs)
        return fallbackMs;
    return static_cast<int>(value);
}

int connectTimeoutFromEnvironment()
{
    const auto deadline = loader::timingsFromEnvironment().connectDeadline;
    return connectTimeoutFromSetting(qgetenv(ConnectTimeoutVariable), static_cast<int>(deadline.count()));
}
