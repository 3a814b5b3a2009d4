#pragma once
// One JSON object per line on standard output for each event of a run, for
// fleet tools to collect: the start, the link, the versions, the erase,
// progress at every 1 %, every repeated burst and the verdict, always last.
// Every object names the board ("target") and the time since the run began.
// The manual page lists every event and field; keys and values never change
// with the language.
#include "cli/flash_events.h"
#include "cli/output_stream.h"
#include "cli/progress_meter.h"

#include <nlohmann/json.hpp>

class JsonReport : public FlashEvents {
public:
    // `start`: the run's start on its one clock; every elapsed_ms counts from it.
    explicit JsonReport(OutputStream& out, RunClock::time_point start = RunClock::now());

    void runStarted(const FlashRequest& request, std::string_view imageName) override;
    void linkOpened(std::string_view description) override;
    void versionsRead(const loader::ProbeResult& result) override;
    void versionsAfterWrite(const loader::ProbeResult& result) override;
    void eraseStarted(loader::Bank bank) override;
    void bankErased(loader::Bank bank) override;
    void writeStarted(loader::Bank bank, const loader::FirmwareImage& image) override;
    void linkError(std::string_view message) override;
    void hangUpDeferred() override;
    void portFound(const SerialPortDescription& port) override;
    void finished(const Verdict& verdict) override;
    std::string outputFailure() const override { return m_out.failure(); }

    void recordSent(int index) override;
    void progressChanged(int percent) override;
    void attemptsChanged(int attempts) override;
    void errorsChanged(int errors) override;
    void recordsRepeated(int firstLine, loader::RepeatCause cause) override;
    void repliesResynchronised(int fromLine, loader::PairingAnomaly cause) override;

private:
    void writeEvent(const char* event, nlohmann::json fields);
    void writeEvent(const char* event, nlohmann::json fields, std::chrono::milliseconds elapsed);
    void writeVersions(const loader::ProbeResult& result, bool afterWrite);

    OutputStream& m_out;
    std::string m_target;
    RunClock::time_point m_start;
    ProgressMeter m_meter;
    bool m_writing = false;
    int m_lastPercent = -1;
};
