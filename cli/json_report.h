#pragma once
// One JSON object per line on standard output for each event of a run, for
// fleet tools to collect: the start, the link, the versions, the erase,
// progress at every 1 %, every repeated burst and the verdict, always last.
// Every object names the board ("target") and the time since the run began.
#include "cli/flash_events.h"
#include "cli/progress_meter.h"

#include <QJsonObject>

#include <cstdio>

class JsonReport : public FlashEvents {
public:
    explicit JsonReport(std::FILE* out = stdout);

    void runStarted(const FlashRequest& request, std::string_view imageName, const loader::FirmwareImage& image) override;
    void linkOpened(std::string_view description) override;
    void versionsRead(const loader::ProbeResult& result) override;
    void eraseStarted(loader::Bank bank) override;
    void bankErased(loader::Bank bank) override;
    void writeStarted(loader::Bank bank, const loader::FirmwareImage& image) override;
    void linkError(std::string_view message) override;
    void portFound(const SerialPortDescription& port) override;
    void finished(const Verdict& verdict) override;

    void recordSent(int index) override;
    void attemptsChanged(int attempts) override;
    void errorsChanged(int errors) override;
    void recordsRepeated(int firstLine, loader::RepeatCause cause) override;

private:
    void writeEvent(const char* event, QJsonObject fields);

    std::FILE* m_out;
    std::string m_target;
    ProgressMeter::Clock::time_point m_start = ProgressMeter::Clock::now();
    ProgressMeter m_meter;
    bool m_writing = false;
    int m_lastPercent = -1;
};
