#include "cli/console_report.h"

#include <string>

namespace {
const char* bankLabel(loader::Bank bank)
{
    return bank == loader::Bank::M1 ? "bank 1" : "bank 2";
}
} // namespace

std::string serialPortLine(const SerialPortDescription& port)
{
    std::string line = port.path;
    line += "  " + (port.stableName.empty() ? std::string("-") : port.stableName);
    if (!port.description.empty())
        line += "  " + port.description;
    return line;
}

ConsoleReport::ConsoleReport(bool jsonOnStandardOutput, bool progressOnTerminal, std::FILE* out, std::FILE* err)
    : m_json(jsonOnStandardOutput), m_terminal(progressOnTerminal), m_out(out), m_err(err)
{
}

void ConsoleReport::message(const std::string& text)
{
    endProgressLine();
    std::fprintf(m_err, "%s\n", text.c_str());
    std::fflush(m_err);
}

void ConsoleReport::runStarted(const FlashRequest& request, std::string_view, const loader::FirmwareImage&)
{
    m_command = request.command;
    m_target = request.target();
}

void ConsoleReport::versionsRead(const loader::ProbeResult& result)
{
    const std::string bank1 = "bank 1: firmware " + bankVersionText(result.bank1Version);
    const std::string bank2 = "bank 2: firmware " + bankVersionText(result.bank2Version);
    if (m_command == FlashCommand::Probe && !m_json) {
        std::fprintf(m_out, "%s\n%s\n", bank1.c_str(), bank2.c_str());
        std::fflush(m_out);
    } else {
        message("board on " + m_target + ": " + bank1 + ", " + bank2);
    }
}

void ConsoleReport::eraseStarted(loader::Bank bank)
{
    message(std::string("erasing ") + bankLabel(bank) + " ...");
}

void ConsoleReport::bankErased(loader::Bank bank)
{
    message(std::string(bankLabel(bank)) + " erased; writing");
}

void ConsoleReport::writeStarted(loader::Bank, const loader::FirmwareImage& image)
{
    m_meter.start(image, ProgressMeter::Clock::now());
    m_writing = true;
    m_shownPercent = -1;
    m_plainStep = 0;
    showProgress(true);
}

void ConsoleReport::writeEnded(const loader::WriteResult&)
{
    showProgress(true);
    endProgressLine();
    m_writing = false;
}

void ConsoleReport::linkError(std::string_view text)
{
    message("link error: " + std::string(text));
}

void ConsoleReport::portFound(const SerialPortDescription& port)
{
    if (m_json)
        return;
    const std::string line = serialPortLine(port);
    std::fprintf(m_out, "%s\n", line.c_str());
    std::fflush(m_out);
}

void ConsoleReport::finished(const Verdict& verdict)
{
    endProgressLine();
    if (verdict.code == ExitCode::Success) {
        if (verdict.message.empty())
            return;
        // The ports' count goes beside the list, so that standard output is the list alone.
        std::FILE* stream = m_json || m_command == FlashCommand::Ports ? m_err : m_out;
        std::fprintf(stream, "%s\n", verdict.message.c_str());
        std::fflush(stream);
    } else {
        std::fprintf(m_err, "ktr06-flash: %s\n", verdict.message.c_str());
        std::fflush(m_err);
    }
}

void ConsoleReport::recordSent(int index)
{
    if (!m_writing)
        return;
    m_meter.recordSent(index, ProgressMeter::Clock::now());
    showProgress(false);
}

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
    if (m_terminal) {
        if (!force && snapshot.percent == m_shownPercent && now - m_drawnAt < RedrawInterval)
            return;
        std::string line = formatProgressLine(snapshot);
        const std::size_t length = line.size();
        // Blanks over whatever the longer line before left behind.
        if (length < m_drawnLength)
            line.append(m_drawnLength - length, ' ');
        std::fprintf(m_err, "\r%s", line.c_str());
        std::fflush(m_err);
        m_drawnLength = length;
        m_drawnAt = now;
        m_shownPercent = snapshot.percent;
        return;
    }
    const int step = snapshot.percent / 10;
    if (step <= m_plainStep)
        return;
    m_plainStep = step;
    std::fprintf(m_err, "%s\n", formatProgressLine(snapshot).c_str());
    std::fflush(m_err);
}

void ConsoleReport::endProgressLine()
{
    if (m_drawnLength == 0)
        return;
    std::fprintf(m_err, "\n");
    std::fflush(m_err);
    m_drawnLength = 0;
}
