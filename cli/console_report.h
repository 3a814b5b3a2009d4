#pragma once
// What a person sees: the board's versions and the verdict on standard output
// (standard error when standard output carries JSON, and for failures), and
// the write's progress on standard error: one line redrawn in place on a
// terminal, cut to its width, one plain line per 10 % otherwise. Off a
// terminal (a fleet job's collected output) every line on standard error
// names its board.
#include "cli/flash_events.h"
#include "cli/output_stream.h"
#include "cli/progress_meter.h"

#include <cstdio>
#include <functional>

struct ConsoleOptions {
    bool json = false;            // standard output carries JSON lines: people read standard error only
    bool errorIsTerminal = false; // standard error is a terminal: the progress line is redrawn in place
    Verbosity verbosity = Verbosity::Normal;
    std::function<int()> columns; // the terminal's width now (0 or no function: not known)
};

class ConsoleReport : public FlashEvents {
public:
    ConsoleReport(ConsoleOptions options, OutputStream& out, std::FILE* err = stderr);

    void runStarted(const FlashRequest& request, std::string_view imageName) override;
    void versionsRead(const loader::ProbeResult& result) override;
    void versionsAfterWrite(const loader::ProbeResult& result) override;
    void eraseStarted(loader::Bank bank) override;
    void bankErased(loader::Bank bank) override;
    void writeStarted(loader::Bank bank, const loader::FirmwareImage& image) override;
    void writeEnded(const loader::OutcomeAccount& result) override;
    void linkError(std::string_view message) override;
    void portFound(const SerialPortDescription& port) override;
    void finished(const Verdict& verdict) override;
    std::string outputFailure() const override;

    void recordSent(int index) override;
    void progressChanged(int percent) override;
    void attemptsChanged(int attempts) override;
    void errorsChanged(int errors) override;

    // The output failure told on standard error (in the verdict or on a line
    // of its own); empty when none was.
    const std::string& toldFailure() const { return m_toldFailure; }

private:
    // A terminal's line is redrawn at most this often (and whenever the percentage moves).
    static constexpr std::chrono::milliseconds RedrawInterval {200};

    void showProgress(bool force);
    void endProgressLine();
    void message(const std::string& text);
    void writeError(const std::string& line);
    // What goes before a line on standard error: the board, off a terminal.
    std::string boardPrefix() const;
    bool redraws() const;

    ConsoleOptions m_options;
    OutputStream& m_out;
    std::FILE* m_err;
    FlashCommand m_command = FlashCommand::Probe;
    std::string m_target;
    ProgressMeter m_meter;
    bool m_writing = false;
    int m_shownPercent = -1;
    int m_plainStep = 0;           // the last 10 % step printed
    std::size_t m_drawnLength = 0; // characters of the line on the terminal now
    ProgressMeter::Clock::time_point m_drawnAt {};
    std::string m_toldFailure;
};

// A serial port as the ports command lists it: the device, its stable name
// ("-" when it has none) and its description, two blanks apart.
std::string serialPortLine(const SerialPortDescription& port);
