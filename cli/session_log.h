#pragma once
// The session log a technician can send to support: one timestamped line per
// event, appended to a file: the program and image, the link and its settings,
// every command and reply (ignored replies too), each repeated burst with its
// cause, the verdict and the duration. Records themselves are not listed;
// their replies are, with the line they answer. With --verbose the same lines
// go to standard error as well. A log that cannot be written is a failure of
// the run, found at each line and at the close.
#include "cli/flash_events.h"

#include <cstdio>
#include <functional>
#include <string>

// Runs `say` with the log's language in use: English, the source texts, the
// one language the log is written in whatever the user's locale.
void inLogLanguage(const std::function<void()>& say);

class SessionLog : public FlashEvents {
public:
    SessionLog() = default;
    ~SessionLog() override { close(); }
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;
    // Appends to the file. False when it cannot be opened; outputFailure() then says why.
    bool open(const std::string& path);
    // Standard error instead of a file (--verbose); off a terminal each line
    // names its board. Its write errors are nobody's to report.
    void openStandardError(bool nameBoard);
    // Flushes and closes the file; false when the log has failed.
    bool close();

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
    void finished(const Verdict& verdict) override;
    std::string outputFailure() const override { return m_failure; }

    void commandSent(std::string_view command) override;
    void replyReceived(std::string_view reply) override;
    void replyIgnored(std::string_view reply) override;
    void recordSent(int index) override;
    void progressChanged(int percent) override;
    void errorsChanged(int errors) override;
    void recordsRepeated(int firstLine, loader::RepeatCause cause) override;
    void repliesResynchronised(int fromLine, loader::PairingAnomaly cause) override;

private:
    void write(const std::string& text);
    void fail(int systemCode); // the system's code of what failed

    std::FILE* m_file = nullptr;
    std::string m_path;
    bool m_standardError = false;
    bool m_nameBoard = false;
    std::string m_prefix; // the board, on standard error off a terminal
    std::string m_failure;
    const loader::FirmwareImage* m_image = nullptr; // while a write runs
    int m_line = -1;                                // the last image line sent
    int m_loggedStep = 0;                           // the last 10 % step logged
};
