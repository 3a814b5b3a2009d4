#pragma once
// The session log a technician can send to support: one timestamped line per
// event, appended to a file: the program and image, the link and its settings,
// every command and reply (ignored replies too), each repeated burst with its
// cause, the verdict and the duration. Records themselves are not listed;
// their replies are, with the line they answer.
#include "cli/flash_events.h"

#include <QFile>

#include <string>

class SessionLog : public FlashEvents {
public:
    SessionLog() = default;
    // Empty on success, otherwise the system's reason.
    std::string open(const std::string& path);

    void runStarted(const FlashRequest& request, std::string_view imageName, const loader::FirmwareImage& image) override;
    void linkOpened(std::string_view description) override;
    void versionsRead(const loader::ProbeResult& result) override;
    void eraseStarted(loader::Bank bank) override;
    void bankErased(loader::Bank bank) override;
    void writeStarted(loader::Bank bank, const loader::FirmwareImage& image) override;
    void writeEnded(const loader::WriteResult& result) override;
    void linkError(std::string_view message) override;
    void portFound(const SerialPortDescription& port) override;
    void finished(const Verdict& verdict) override;

    void commandSent(std::string_view command) override;
    void replyReceived(std::string_view reply) override;
    void replyIgnored(std::string_view reply) override;
    void recordSent(int index) override;
    void progressChanged(int percent) override;
    void errorsChanged(int errors) override;
    void recordsRepeated(int firstLine, loader::RepeatCause cause) override;

private:
    void write(const std::string& text);

    QFile m_file;
    const loader::FirmwareImage* m_image = nullptr;  // while a write runs
    int m_line = -1;                                  // the last image line sent
    int m_loggedStep = 0;                             // the last 10 % step logged
};
