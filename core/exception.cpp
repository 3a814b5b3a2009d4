#include "core/exception.h"

#include <cstdio>
#include <utility>

namespace {
UnhandledErrorHandler& Handler()
{
    static UnhandledErrorHandler handler;
    return handler;
}
} // namespace

void SetUnhandledErrorHandler(UnhandledErrorHandler handler)
{
    Handler() = std::move(handler);
}

void ReportUnhandledError(const std::exception& error)
{
    if (const auto& handler = Handler()) {
        handler(error);
        return;
    }
    std::fprintf(stderr, "%s\n", error.what());
}
