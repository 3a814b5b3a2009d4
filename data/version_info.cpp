#include "data/version_info.h"

#include "data/embedded.h"

namespace embedded {

std::string updaterVersionText()
{
    return "Atualizador Vr. " + std::string(UpdaterVersion);
}

namespace {
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}
} // namespace

// An entry starts at the beginning of a line with "V" or "v", blanks, then the
// version up to the next blank or colon; its further lines start with blanks.
std::string newestHistoryVersion(std::string_view history)
{
    std::string newest;
    std::size_t start = 0;
    while (start < history.size()) {
        std::size_t end = history.find('\n', start);
        if (end == std::string_view::npos)
            end = history.size();
        const std::string_view line = history.substr(start, end - start);
        start = end + 1;
        if (line.empty() || (line[0] != 'V' && line[0] != 'v'))
            continue;
        std::size_t at = 1;
        while (at < line.size() && isBlank(line[at]))
            ++at;
        const std::size_t first = at;
        while (at < line.size() && !isBlank(line[at]) && line[at] != ':' && line[at] != '\r')
            ++at;
        if (at > first && line[first] >= '0' && line[first] <= '9')
            newest = std::string("V").append(line.substr(first, at - first));
    }
    return newest;
}

std::string carriedFirmwareVersion()
{
    return newestHistoryVersion(historyText());
}

std::string carriedFirmwareText()
{
    return "Firmware " + carriedFirmwareVersion() + " M" + std::string(MonitorVersion);
}

std::string versionReport(std::string_view program)
{
    std::string report(program);
    report.append(" ").append(UpdaterFullVersion).append(" (").append(carriedFirmwareText()).append(")\n");
    return report;
}

} // namespace embedded
