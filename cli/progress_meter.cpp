/*
 * Turns a bank write's progress into a snapshot and a one-line text. start() sums the wire bytes
 * from each image line to the end, and recordSent() adds the bytes of each line sent. snapshot()
 * divides the bytes sent by the time elapsed to get a rate and the time left. The percent,
 * attempts and errors are passed straight through from the session. The formatting functions shape
 * a snapshot into a line, which fitProgressLine() shortens to a terminal's width.
 */
#include "cli/progress_meter.h"

#include "core/translation.h"

#include <cstdio>

namespace {
// The progress line's fields, each a short pattern a translation may reword.
std::string recordsText(const ProgressSnapshot& s)
{
    return fillIn(translate("ProgressMeter", "%1/%2 records"), {std::to_string(s.record), std::to_string(s.records)});
}

std::string countersText(const ProgressSnapshot& s)
{
    return fillIn(translate("ProgressMeter", "attempt %1  errors %2"),
                  {std::to_string(s.attempts), std::to_string(s.errors)});
}

std::string leftText(const ProgressSnapshot& s)
{
    return fillIn(translate("ProgressMeter", "%1 left"), {formatDuration(s.timeLeft)});
}
} // namespace

void ProgressMeter::start(const loader::FirmwareImage& image, Clock::time_point now)
{
    const int lines = image.lineCount();
    // There is one entry more than there are lines, and the last stays 0. That way m_bytesFrom[i]
    // - m_bytesFrom[i+1] is line i's size for every i, the last line included.
    m_bytesFrom.assign(static_cast<std::size_t>(lines) + 1, 0);
    for (int index = lines - 1; index >= 0; --index) {
        const std::string& line = image.line(index);
        // A record goes out as ":" and one byte per hexadecimal pair.
        const long long bytes = !line.empty() && line[0] == ':' ? 1 + static_cast<long long>(line.size() - 1) / 2 : 0;
        m_bytesFrom[static_cast<std::size_t>(index)] = m_bytesFrom[static_cast<std::size_t>(index) + 1] + bytes;
    }
    m_start = now;
    m_bytesSent = 0;
    m_snapshot = {};
    m_snapshot.records = image.recordCount();
}

void ProgressMeter::recordSent(int index, Clock::time_point /*now*/)
{
    // An index outside the image is ignored, so the table is never read past its end.
    if (index < 0 || static_cast<std::size_t>(index) + 1 >= m_bytesFrom.size())
        return;
    const auto at = static_cast<std::size_t>(index);
    m_bytesSent += m_bytesFrom[at] - m_bytesFrom[at + 1];
    m_snapshot.record = index;
}

ProgressSnapshot ProgressMeter::snapshot(Clock::time_point now) const
{
    ProgressSnapshot snapshot = m_snapshot;
    const auto elapsed = std::chrono::duration<double>(now - m_start);
    // Under half a second, or before any byte has been counted, the rate stays 0 and the time left
    // stays unset. The line then shows dashes instead of a guess from a tiny sample.
    if (elapsed < MinimumRateWindow || m_bytesSent == 0)
        return snapshot;
    snapshot.bytesPerSecond = static_cast<double>(m_bytesSent) / elapsed.count();
    const auto at = static_cast<std::size_t>(m_snapshot.record);
    // The record being sent is on its way; what follows it is left.
    const long long left = at + 1 < m_bytesFrom.size() ? m_bytesFrom[at + 1] : 0;
    snapshot.timeLeft
        = std::chrono::seconds(static_cast<long long>(static_cast<double>(left) / snapshot.bytesPerSecond + 0.5));
    return snapshot;
}

std::string formatRate(double bytesPerSecond)
{
    char text[32];
    if (bytesPerSecond < 1000)
        std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
    else if (bytesPerSecond < 1000 * 1000)
        std::snprintf(text, sizeof text, "%.1f kB/s", bytesPerSecond / 1000);
    else
        std::snprintf(text, sizeof text, "%.1f MB/s", bytesPerSecond / (1000 * 1000));
    return text;
}

std::string formatDuration(std::optional<std::chrono::seconds> duration)
{
    if (!duration || duration->count() < 0)
        return "--:--";
    const long long total = duration->count();
    char text[32];
    // 3723 s gives "1:02:03"; 151 s gives "2:31".
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

std::string formatProgressLine(const ProgressSnapshot& s)
{
    char percent[16];
    std::snprintf(percent, sizeof percent, "%3d%%", s.percent);
    std::string line = std::string(percent) + "  " + recordsText(s) + "  " + countersText(s) + "  ";
    line += (s.bytesPerSecond > 0 ? formatRate(s.bytesPerSecond) : std::string("--- B/s")) + "  " + leftText(s);
    return line;
}

std::string fitProgressLine(const ProgressSnapshot& s, std::size_t width)
{
    std::string line = formatProgressLine(s);
    if (width == 0 || line.size() <= width)
        return line;
    char percent[16];
    std::snprintf(percent, sizeof percent, "%3d%%", s.percent);
    const std::string records = std::to_string(s.record) + "/" + std::to_string(s.records);
    const std::string left = leftText(s);
    const std::string counters = countersText(s);
    // Each candidate drops more: first the rate, then the word "records", then the counters, then
    // the time left. The first candidate that fits is returned. When even the bare percent is too
    // wide, it is cut to the width.
    const std::string shorter[] = {
        std::string(percent) + "  " + recordsText(s) + "  " + counters + "  " + left,
        std::string(percent) + "  " + records + "  " + counters + "  " + left,
        std::string(percent) + "  " + records + "  " + left,
        std::string(percent) + "  " + left,
        std::string(percent),
    };
    for (const std::string& candidate : shorter)
        if (candidate.size() <= width)
            return candidate;
    return std::string(percent).substr(0, width);
}
