#pragma once
// What a person sees: the board's versions and the verdict on standard output
// (standard error when standard output carries JSON, and for failures), and
// the write's progress on standard error: one line redrawn in place on a
// terminal, one plain line per 10 % otherwise.
#include "cli/flash_events.h"
#include "cli/progress_meter.h"

#include <cstdio>

class ConsoleReport : public FlashEvents {
public:
    // progressOnTerminal: standard error is a terminal.
    ConsoleReport(bool jsonOnStandardOutput, bool progressOnTerminal, std::FILE* out = stdout, std::FILE* err = stderr);

    void runStarted(const FlashRequest& request, std::string_view imageName, const loader::FirmwareImage& image) override;
    void versionsRead(const loader::ProbeResult& result) override;
    void eraseStarted(loader::Bank bank) override;
    void bankErased(loader::Bank bank) override;
    void writeStarted(loader::Bank bank, const loader::FirmwareImage& image) override;
    void writeEnded(const loader::WriteResult& result) override;
    void linkError(std::string_view message) override;
    void portFound(const SerialPortDescription& port) override;
    void finished(const Verdict& verdict) override;

    void recordSent(int index) override;
    void attemptsChanged(int attempts) override;
    void errorsChanged(int errors) override;

private:
    // A terminal's line is redrawn at most this often (and whenever the percentage moves).
    static constexpr std::chrono::milliseconds RedrawInterval {200};

    void showProgress(bool force);
    void endProgressLine();
    void message(const std::string& text);

    bool m_json;
    bool m_terminal;
    std::FILE* m_out;
    std::FILE* m_err;
    FlashCommand m_command = FlashCommand::Probe;
    std::string m_target;
    ProgressMeter m_meter;
    bool m_writing = false;
    int m_shownPercent = -1;
    int m_plainStep = 0;                  // the last 10 % step printed
    std::size_t m_drawnLength = 0;        // characters of the line on the terminal now
    ProgressMeter::Clock::time_point m_drawnAt {};
};

// A serial port as the ports command lists it: the device, its stable name
// ("-" when it has none) and its description, two blanks apart.
std::string serialPortLine(const SerialPortDescription& port);
