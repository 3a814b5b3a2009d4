#include "cli/flash_tool.h"

#include "cli/command_line.h"
#include "cli/console_report.h"
#include "cli/flash_job.h"
#include "cli/json_report.h"
#include "cli/output_stream.h"
#include "cli/port_listing.h"
#include "cli/session_log.h"
#include "cli/terminal.h"

#include "core/translation.h"
#include "data/version_info.h"

#include <cstdio>
#include <exception>

namespace {

ExitCode usageError(const CommandLine& line, OutputStream& out)
{
    writeText(stderr, "ktr06-flash: " + line.text + "\n" + translate("FlashTool", "Try 'ktr06-flash --help'.") + "\n");
    if (line.request.json) {
        // A fleet job collecting standard output still gets its verdict line.
        JsonReport json(out);
        Verdict verdict;
        verdict.code = ExitCode::Usage;
        verdict.message = line.text;
        json.finished(verdict);
    }
    return ExitCode::Usage;
}

ExitCode runRequest(const FlashRequest& request, const loader::SessionTimings& timings, OutputStream& out,
                    InterruptionWatch& watch, std::string& told)
{
    // The run's one clock: the JSON lines' elapsed_ms and the verdict's duration count from here.
    const RunClock::time_point start = RunClock::now();
    FlashEventsFanOut events;
    // The JSON lines first: a verdict line lost on standard output is then
    // known to the person's report and to the log, which follow.
    JsonReport json(out, start);
    if (request.json)
        events.add(json);
    const bool errorIsTerminal = standardErrorIsTerminal();
    ConsoleReport console({request.json, errorIsTerminal, request.verbosity, standardErrorColumns}, out);
    events.add(console);
    SessionLog log;
    if (!request.logPath.empty()) {
        // A log that cannot be opened ends the run before anything is sent,
        // with the verdict on every output that works.
        log.open(request.logPath);
        events.add(log);
    }
    SessionLog verbose;
    if (request.verbosity == Verbosity::Verbose) {
        verbose.openStandardError(!errorIsTerminal);
        events.add(verbose);
    }

    ExitCode code = ExitCode::Failure;
    try {
        if (request.command == FlashCommand::Ports) {
            code = listSerialPorts(request, events, availableSerialPorts());
        } else {
            FlashJob job(request, timings, events, EraseQuestion {standardInputIsTerminal(), askYesNo}, watch, start);
            code = job.run();
        }
    } catch (const std::exception& error) {
        Verdict verdict;
        verdict.code = ExitCode::Failure;
        verdict.message = error.what();
        events.finished(verdict);
    }
    log.close();
    // Lost output makes the run a failure, told once on standard error: in
    // the verdict, or here when it showed only after the verdict.
    const std::string failure = events.outputFailure();
    told = console.toldFailure();
    if (failure.empty())
        return code;
    if (told.empty()) {
        writeText(stderr, "ktr06-flash: " + failure + "\n");
        told = failure;
    }
    return ExitCode::Failure;
}

// Opened with a double-click, the program has a console of its own that
// closes with it: it says what it is and how it is used, and keeps the
// console open until a key is pressed.
ExitCode greetDoubleClick(OutputStream& out)
{
    const std::string port = typicalSerialPort();
    out.write(
        fillIn(translate("FlashTool", "ktr06-flash %1 writes the firmware of KTR06 boards over a serial port or the "
                                      "network.\n"
                                      "\n"
                                      "It is a command-line program: it does nothing on a double-click. Open a "
                                      "command prompt in its folder and type, for example:\n"
                                      "\n"
                                      "  ktr06-flash ports\n"
                                      "  ktr06-flash --port %2 probe\n"
                                      "  ktr06-flash --port %2 write --bank 1\n"
                                      "\n"
                                      "'ktr06-flash --help' shows all of its options.\n"
                                      "\n"
                                      "Press a key to close this window.\n"),
               {std::string(embedded::UpdaterFullVersion), port}));
    waitForKey();
    return ExitCode::Usage;
}

} // namespace

ExitCode runFlashTool(const std::vector<std::string>& arguments, const loader::SessionTimings& timings,
                      ClosedStandardStreams closed)
{
    ignoreBrokenPipes();
    // Signals are caught before anything is opened: a run stopped while it
    // connects, asks or waits for its image still ends with its verdict.
    InterruptionWatch watch;
    OutputStream out(stdout, translate("FlashTool", "standard output"));
    if (closed.output)
        out.setClosedAtStart();
    std::string told; // the output failure already told on standard error
    ExitCode code = ExitCode::Success;
    if (arguments.size() <= 1 && startedOnOwnConsole()) {
        code = greetDoubleClick(out);
        out.close();
        return code;
    }
    const CommandLine line = parseCommandLine(arguments);
    switch (line.action) {
    case CommandLine::Action::ShowHelp:
    case CommandLine::Action::ShowVersion: out.write(line.text); break;
    case CommandLine::Action::UsageError: code = usageError(line, out); break;
    case CommandLine::Action::Run: code = runRequest(line.request, timings, out, watch, told); break;
    }
    // A write error shows at the latest when standard output is closed; it is
    // told once, on one line.
    out.close();
    if (!out.failed())
        return code;
    if (told.empty())
        writeText(stderr, "ktr06-flash: " + out.failure() + "\n");
    return ExitCode::Failure;
}
