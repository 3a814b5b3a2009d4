/*
 * Turns the flasher's events into console output. Listings and a plain probe's bank versions go to
 * the output stream; messages, hints, failures and progress go to standard error. Progress is
 * redrawn in place on one line when standard error is a terminal and the run is not verbose.
 * Otherwise it is printed as a new line at each further tenth of the percentage. runStarted must
 * come first, because the command and target it keeps decide later streams and prefixes.
 * writeError ends an open progress line so text never lands inside it.
 */
#include "cli/console_report.h"

#include "cli/terminal.h"

#include "core/translation.h"

#include <algorithm>
#include <string>

// An empty stable name becomes "-" so every listing line has the same number of fields, e.g.
// "/dev/ttyUSB0  -  USB serial".
std::string serialPortLine(const SerialPortDescription& port)
{
    std::string line = port.path;
    line += "  " + (port.stableName.empty() ? std::string("-") : port.stableName);
    if (!port.description.empty())
        line += "  " + port.description;
    return line;
}

ConsoleReport::ConsoleReport(ConsoleOptions options, OutputStream& out, std::FILE* err)
    : m_options(std::move(options)), m_out(out), m_err(err)
{
}

std::string ConsoleReport::boardPrefix() const
{
    // Lines of many boards, collected together, must each say whose they are.
    if (m_options.errorIsTerminal || m_target.empty())
        return {};
    return m_target + ": ";
}

bool ConsoleReport::redraws() const
{
    // The session log's lines would tear a line redrawn in place.
    return m_options.errorIsTerminal && m_options.verbosity != Verbosity::Verbose;
}

// Routing every standard-error line through here keeps a redrawn progress line from being
// continued by a message.
void ConsoleReport::writeError(const std::string& line)
{
    endProgressLine();
    writeText(m_err, line + "\n");
}

void ConsoleReport::message(const std::string& text)
{
    if (m_options.verbosity == Verbosity::Quiet)
        return;
    writeError(boardPrefix() + text);
}

void ConsoleReport::runStarted(const FlashRequest& request, std::string_view)
{
    m_command = request.command;
    m_target = request.command == FlashCommand::Ports ? std::string() : request.target();
}

// A probe without JSON prints the two bank lines as its result on standard output. Otherwise they
// become a message on standard error, naming the board in the text only when no prefix already
// names it.
void ConsoleReport::versionsRead(const loader::ProbeResult& result)
{
    const std::string bank1
        = fillIn(translate("ConsoleReport", "bank 1: firmware %1"), {bankVersionText(result.bank1Version)});
    const std::string bank2
        = fillIn(translate("ConsoleReport", "bank 2: firmware %1"), {bankVersionText(result.bank2Version)});
    if (m_command == FlashCommand::Probe && !m_options.json)
        m_out.write(bank1 + '\n' + bank2 + '\n');
    else if (boardPrefix().empty())
        message(fillIn(translate("ConsoleReport", "board on %1: %2, %3"), {m_target, bank1, bank2}));
    else
        message(bank1 + ", " + bank2);
}

void ConsoleReport::versionsAfterWrite(const loader::ProbeResult& result)
{
    message(fillIn(translate("ConsoleReport", "after the write: bank 1: firmware %1, bank 2: firmware %2"),
                   {bankVersionText(result.bank1Version), bankVersionText(result.bank2Version)}));
}

void ConsoleReport::eraseStarted(loader::Bank bank)
{
    message(fillIn(translate("ConsoleReport", "erasing bank %1 ..."), {std::to_string(loader::bankNumber(bank))}));
}

void ConsoleReport::bankErased(loader::Bank bank)
{
    message(fillIn(translate("ConsoleReport", "bank %1 erased; writing"), {std::to_string(loader::bankNumber(bank))}));
}

// Quiet leaves m_writing false, so recordSent, progressChanged and the drawing calls do nothing
// for the whole write.
void ConsoleReport::writeStarted(loader::Bank, const loader::FirmwareImage& image)
{
    m_meter.start(image, ProgressMeter::Clock::now());
    m_writing = m_options.verbosity != Verbosity::Quiet;
    m_shownPercent = -1;
    m_plainStep = 0;
    if (m_writing)
        showProgress(true);
}

void ConsoleReport::writeEnded(const loader::OutcomeAccount&)
{
    // The forced draw shows the final figures before the line is closed.
    if (m_writing)
        showProgress(true);
    endProgressLine();
    m_writing = false;
}

void ConsoleReport::linkError(std::string_view text)
{
    message(fillIn(translate("ConsoleReport", "link error: %1"), {std::string(text)}));
}

void ConsoleReport::portFound(const SerialPortDescription& port)
{
    if (m_options.json)
        return;
    m_out.write(serialPortLine(port) + "\n");
}

void ConsoleReport::finished(const Verdict& verdict)
{
    endProgressLine();
    // A success with an empty message prints nothing at all.
    if (verdict.code == ExitCode::Success) {
        if (verdict.message.empty())
            return;
        // The ports' count goes beside the list, so that standard output is the list alone.
        if (m_options.json || m_command == FlashCommand::Ports) {
            writeError(boardPrefix() + verdict.message);
            return;
        }
        if (!m_out.write(verdict.message + "\n")) {
            // The verdict itself was lost: say so where a person still sees it.
            m_toldFailure = m_out.failure();
            writeError("ktr06-flash: " + boardPrefix() + m_toldFailure + "; " + verdict.message);
        }
        return;
    }
    writeError("ktr06-flash: " + boardPrefix() + verdict.message);
    // What to do, unless the verdict alone was asked for (the JSON carries it too).
    if (m_options.verbosity != Verbosity::Quiet)
        for (const std::string& hint : verdict.hints)
            writeError(boardPrefix() + fillIn(translate("ConsoleReport", "hint: %1"), {hint}));
    // Failures keep the output failure the verdict carries, not the stream's own.
    m_toldFailure = verdict.outputFailure;
}

std::string ConsoleReport::outputFailure() const
{
    // With JSON the stream's failure is not reported from here, so this returns empty.
    return m_options.json ? std::string() : m_out.failure();
}

void ConsoleReport::recordSent(int index)
{
    if (!m_writing)
        return;
    m_meter.recordSent(index, ProgressMeter::Clock::now());
}

void ConsoleReport::progressChanged(int percent)
{
    if (!m_writing)
        return;
    m_meter.setPercent(percent);
    showProgress(false);
}

// Attempts and errors are stored even when no write is shown; they appear at the next draw.
void ConsoleReport::attemptsChanged(int attempts)
{
    m_meter.setAttempts(attempts);
}

void ConsoleReport::errorsChanged(int errors)
{
    m_meter.setErrors(errors);
}

void ConsoleReport::showProgress(bool force)
{
    const auto now = ProgressMeter::Clock::now();
    const ProgressSnapshot snapshot = m_meter.snapshot(now);
    if (redraws()) {
        // A redraw is skipped unless it is forced, the percent changed, or RedrawInterval has
        // passed since the last one.
        if (!force && snapshot.percent == m_shownPercent && now - m_drawnAt < RedrawInterval)
            return;
        // One column is left free: a line that fills the width would wrap on some terminals.
        const int columns = m_options.columns ? m_options.columns() : 0;
        // For example, 80 columns give a width of 79. Unknown or single-column consoles give 0.
        const std::size_t width = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
        std::string line = fitProgressLine(snapshot, width);
        const std::size_t length = line.size();
        // Blanks over whatever the longer line before left behind, within the width.
        const std::size_t cover = width > 0 ? std::min(m_drawnLength, width) : m_drawnLength;
        if (length < cover)
            line.append(cover - length, ' ');
        writeText(m_err, "\r" + line);
        // The padding is not counted, so the next line covers only real text.
        m_drawnLength = length;
        m_drawnAt = now;
        m_shownPercent = snapshot.percent;
        return;
    }
    // Each tenth is printed once. At 37% the step is 3, which prints only if the last printed step
    // was below 3. Because m_plainStep starts at 0, nothing is printed below 10%.
    const int step = snapshot.percent / 10;
    if (step <= m_plainStep)
        return;
    m_plainStep = step;
    writeText(m_err, boardPrefix() + formatProgressLine(snapshot) + "\n");
}

void ConsoleReport::endProgressLine()
{
    // Only redrawn lines leave m_drawnLength above zero, because plain progress lines already end
    // in a newline.
    if (m_drawnLength == 0)
        return;
    writeText(m_err, "\n");
    m_drawnLength = 0;
}
