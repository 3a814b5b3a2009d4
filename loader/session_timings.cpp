/*
 * Builds the timings a session runs with: the board's default figures, or those figures cut to a
 * whole percentage from 1 to 100 taken from an environment variable. timingsFromEnvironment passes
 * the variable's text to timingsFromSetting, which checks it and calls scaled; missing, empty or
 * invalid text leaves the defaults.
 */
#include "loader/session_timings.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace loader {

SessionTimings SessionTimings::scaled(int percent) const
{
    // Integer division truncates, so 250 ms at 1% gives 2 ms; the 1 ms floor keeps a figure from
    // reaching zero, since scaled does not reject a percent of 0 itself.
    const auto scale = [percent](Ms figure) { return std::max(Ms {1}, figure * percent / 100); };
    SessionTimings result;
    result.probeWait = scale(probeWait);
    result.eraseWait = scale(eraseWait);
    result.recordReplyWait = scale(recordReplyWait);
    result.lateReplyGrace = scale(lateReplyGrace);
    result.lateReplyBound = scale(lateReplyBound);
    // The computer's blur is not the board's figure.
    result.clockBlur = clockBlur;
    result.errorReplySettle = scale(errorReplySettle);
    result.afterErasePause = scale(afterErasePause);
    result.drainLimit = scale(drainLimit);
    result.sendLimit = scale(sendLimit);
    result.connectDeadline = scale(connectDeadline);
    return result;
}

SessionTimings timingsFromSetting(std::optional<std::string_view> percentText)
{
    const SessionTimings board;
    if (!percentText || percentText->empty())
        return board;
    int percent = 0;
    const char* end = percentText->data() + percentText->size();
    const auto [stop, error] = std::from_chars(percentText->data(), end, percent);
    // A stop short of the end rejects trailing text, such as "50%" or "50 ", and from_chars
    // already refuses a leading '+' or blank.
    if (error != std::errc() || stop != end || percent < 1 || percent > 100)
        return board;
    return board.scaled(percent);
}

SessionTimings timingsFromEnvironment()
{
    const char* text = std::getenv(TimingsPercentVariable);
    if (!text)
        return timingsFromSetting(std::nullopt);
    return timingsFromSetting(std::string_view(text));
}

} // namespace loader
