/*
 * Keeps one process-wide handler for escaped errors; reporting calls it when set, and otherwise
 * prints the message to stderr.
 */
#include "core/exception.h"

#include <cstdio>
#include <utility>

namespace {
UnhandledErrorHandler& installedHandler()
{
    // Built on first use: empty until setUnhandledErrorHandler runs.
    static UnhandledErrorHandler handler;
    return handler;
}
} // namespace

void setUnhandledErrorHandler(UnhandledErrorHandler handler)
{
    installedHandler() = std::move(handler);
}

void reportUnhandledError(const std::exception& error)
{
    if (const auto& handler = installedHandler()) {
        handler(error);
        return;
    }
    std::fprintf(stderr, "%s\n", error.what());
}
