#pragma once
// What a run of ktr06-flash reports: the loader session's own events, and
// around them the run's: the link, the board's versions, the erase, the write
// and the verdict. Each consumer (the terminal, JSON lines, the session log)
// takes the ones it needs; every call has an empty default.
#include "cli/command_line.h"
#include "cli/exit_code.h"
#include "loader/board_session.h"
#include "loader/outcome.h"
#include "serial/port_discovery.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The run's one clock: every time a report gives is counted from the run's start on it.
using RunClock = std::chrono::steady_clock;

struct Verdict {
    ExitCode code = ExitCode::Failure;
    std::string message;                           // one sentence for a person, on one line
    std::vector<std::string> hints;                // what can be done about it, each a sentence
    std::optional<loader::OutcomeAccount> account; // how the erase or the write ended, when one ran
    int systemCode = 0;                            // without an account: the system's code behind the failure (errno)
    std::chrono::milliseconds duration {0};        // since the run began
    bool unchanged = false;                        // --skip-current: the bank held the image's version; nothing written
    std::string outputFailure;                     // output that could not be written, which made the run a failure
    // The message and hints in the log's language (English); empty: as above.
    std::string logMessage;
    std::vector<std::string> logHints;
};

// The verdict's result for JSON and logs: the exit code's name, or
// "unchanged" when nothing needed writing.
std::string_view verdictResult(const Verdict& verdict);

class FlashEvents : public loader::SessionObserver {
public:
    // First, before anything is read or opened. imageName: "carried firmware
    // V5.6" or the --image file's path.
    virtual void runStarted(const FlashRequest& /*request*/, std::string_view /*imageName*/) {}
    virtual void linkOpened(std::string_view /*description*/) {}
    virtual void versionsRead(const loader::ProbeResult& /*result*/) {}
    // --verify: what the board reports once the write is complete.
    virtual void versionsAfterWrite(const loader::ProbeResult& /*result*/) {}
    virtual void eraseStarted(loader::Bank /*bank*/) {}
    virtual void bankErased(loader::Bank /*bank*/) {}
    virtual void writeStarted(loader::Bank /*bank*/, const loader::FirmwareImage& /*image*/) {}
    virtual void writeEnded(const loader::OutcomeAccount& /*result*/) {}
    // An error a link raised while its events were handled (a device pulled out).
    virtual void linkError(std::string_view /*message*/) {}
    // A hang-up (SIGHUP) came once the bank was being erased or written: the
    // run goes on to its verdict.
    virtual void hangUpDeferred() {}
    // One serial port present, for the ports command.
    virtual void portFound(const SerialPortDescription& /*port*/) {}
    // Once, at the end of every run.
    virtual void finished(const Verdict& /*verdict*/) {}

    // Why this consumer's output can no longer be written ("cannot write
    // standard output: No space left on device"); empty while it can.
    virtual std::string outputFailure() const { return {}; }
};

// Hands every event to each of its consumers, in the order they were added.
class FlashEventsFanOut : public FlashEvents {
public:
    void add(FlashEvents& consumer) { m_consumers.push_back(&consumer); }

    void runStarted(const FlashRequest& request, std::string_view imageName) override;
    void linkOpened(std::string_view description) override;
    void versionsRead(const loader::ProbeResult& result) override;
    void versionsAfterWrite(const loader::ProbeResult& result) override;
    void eraseStarted(loader::Bank bank) override;
    void bankErased(loader::Bank bank) override;
    void writeStarted(loader::Bank bank, const loader::FirmwareImage& image) override;
    void writeEnded(const loader::OutcomeAccount& result) override;
    void linkError(std::string_view message) override;
    void hangUpDeferred() override;
    void portFound(const SerialPortDescription& port) override;
    // Output that could not be written makes the run a failure: each consumer
    // is told so as soon as it is known, so that the log records a lost
    // standard output even when the verdict line was the write that failed.
    void finished(const Verdict& verdict) override;
    // The first consumer's failure.
    std::string outputFailure() const override;

    void commandSent(std::string_view command) override;
    void replyReceived(std::string_view reply) override;
    void replyIgnored(std::string_view reply) override;
    void recordSent(int index) override;
    void progressChanged(int percent) override;
    void attemptsChanged(int attempts) override;
    void errorsChanged(int errors) override;
    void recordsRepeated(int firstLine, loader::RepeatCause cause) override;
    void repliesResynchronised(int fromLine, loader::PairingAnomaly cause) override;

private:
    template <typename Call>
    void each(Call call)
    {
        for (FlashEvents* consumer : m_consumers)
            call(*consumer);
    }

    std::vector<FlashEvents*> m_consumers;
};

// Reply and command bytes as text a log or a terminal can show: printable
// ASCII as it is, every other byte as \xHH.
std::string printableBytes(std::string_view bytes);

// A bank's version as the window shows it: "5.6" from the reply's "56".
std::string bankVersionText(std::string_view version);
