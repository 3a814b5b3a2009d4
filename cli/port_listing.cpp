#include "cli/port_listing.h"

ExitCode listSerialPorts(const FlashRequest& request, FlashEvents& events,
                         const std::vector<SerialPortDescription>& ports)
{
    const auto start = std::chrono::steady_clock::now();
    events.runStarted(request, {});
    for (const SerialPortDescription& port : ports)
        events.portFound(port);
    Verdict verdict;
    verdict.code = ExitCode::Success;
    verdict.message = std::to_string(ports.size()) + (ports.size() == 1 ? " serial port" : " serial ports");
    verdict.duration = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    events.finished(verdict);
    return verdict.code;
}
