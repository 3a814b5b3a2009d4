/*
 * Reports each serial port through the events in the order given, then a success verdict whose
 * message counts them. The verdict's duration covers the reporting alone. An empty list goes
 * through the plural pattern, giving "0 serial ports".
 */
#include "cli/port_listing.h"

#include "core/translation.h"

ExitCode listSerialPorts(const FlashRequest& request, FlashEvents& events,
                         const std::vector<SerialPortDescription>& ports)
{
    const auto start = std::chrono::steady_clock::now();
    events.runStarted(request, {});
    for (const SerialPortDescription& port : ports)
        events.portFound(port);
    Verdict verdict;
    verdict.code = ExitCode::Success;
    const int count = static_cast<int>(ports.size());
    verdict.message = (count == 1 ? translate("PortListing", "1 serial port")
                                  : fillIn(translate("PortListing", "%1 serial ports"), {std::to_string(count)}));
    verdict.duration = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    events.finished(verdict);
    return verdict.code;
}
