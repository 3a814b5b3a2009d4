#include "cli/port_listing.h"

#include <QCoreApplication>

ExitCode listSerialPorts(const FlashRequest& request, FlashEvents& events,
                         const std::vector<SerialPortDescription>& ports)
{
    const auto start = std::chrono::steady_clock::now();
    events.runStarted(request, {});
    for (const SerialPortDescription& port : ports)
        events.portFound(port);
    Verdict verdict;
    verdict.code = ExitCode::Success;
    verdict.message =
        QCoreApplication::translate("PortListing", "%n serial port(s)", nullptr, static_cast<int>(ports.size()))
            .toStdString();
    verdict.duration = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    events.finished(verdict);
    return verdict.code;
}
