#include "cli/flash_tool.h"

#include "cli/command_line.h"
#include "cli/console_report.h"
#include "cli/flash_job.h"
#include "cli/json_report.h"
#include "cli/port_listing.h"
#include "cli/session_log.h"
#include "cli/terminal.h"

#include <cstdio>
#include <exception>

namespace {

ExitCode usageError(const CommandLine& line)
{
    std::fprintf(stderr, "ktr06-flash: %s\nTry 'ktr06-flash --help'.\n", line.text.c_str());
    if (line.request.json) {
        // A fleet job collecting standard output still gets its verdict line.
        JsonReport json;
        Verdict verdict;
        verdict.code = ExitCode::Usage;
        verdict.message = line.text;
        json.finished(verdict);
    }
    return ExitCode::Usage;
}

} // namespace

ExitCode runFlashTool(const QStringList& arguments)
{
    ignoreBrokenPipes();
    const CommandLine line = parseCommandLine(arguments);
    switch (line.action) {
    case CommandLine::Action::ShowHelp:
    case CommandLine::Action::ShowVersion:
        std::fputs(line.text.c_str(), stdout);
        return ExitCode::Success;
    case CommandLine::Action::UsageError:
        return usageError(line);
    case CommandLine::Action::Run:
        break;
    }

    const FlashRequest& request = line.request;
    FlashEventsFanOut events;
    ConsoleReport console(request.json, standardErrorIsTerminal());
    events.add(console);
    JsonReport json;
    if (request.json)
        events.add(json);
    SessionLog log;
    if (!request.logPath.empty()) {
        const std::string failure = log.open(request.logPath);
        if (!failure.empty()) {
            std::fprintf(stderr, "ktr06-flash: cannot write the log %s: %s\n", request.logPath.c_str(),
                         failure.c_str());
            return ExitCode::Failure;
        }
        events.add(log);
    }

    try {
        if (request.command == FlashCommand::Ports)
            return listSerialPorts(request, events, availableSerialPorts());
        FlashJob job(request, events, EraseQuestion {standardInputIsTerminal(), askYesNo});
        return job.run();
    } catch (const std::exception& error) {
        Verdict verdict;
        verdict.code = ExitCode::Failure;
        verdict.message = error.what();
        events.finished(verdict);
        return ExitCode::Failure;
    }
}
