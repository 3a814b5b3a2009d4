#include "app/connect_timeout.h"

#include <QtGlobal>

int connectTimeoutFromSetting(const QByteArray& text)
{
    constexpr long long MaxMs = 600000;
    bool ok = false;
    const QByteArray digits = text.trimmed();
    // Digits only: no sign, no base prefix, no exponent.
    for (const char c : digits)
        if (c < '0' || c > '9')
            return DefaultConnectTimeoutMs;
    const long long value = digits.toLongLong(&ok, 10);
    if (!ok || value < 1 || value > MaxMs)
        return DefaultConnectTimeoutMs;
    return static_cast<int>(value);
}

int connectTimeoutFromEnvironment()
{
    return connectTimeoutFromSetting(qgetenv(ConnectTimeoutVariable));
}
