/*
 * Writes the run's events as timestamped lines to a file, a device or pipe, or standard error, in
 * English whatever the user's language. Fixed texts go through english(). Texts from shared
 * functions are built under inLogLanguage(), which removes the installed translation while they
 * run. open() or openStandardError() must come first; writes before either, or after a failure,
 * are dropped. The first failure's message stays for outputFailure() and close(). writeStarted()
 * keeps a pointer to the image until writeEnded(), so replies, progress steps and repeats can name
 * their record.
 */
#include "cli/session_log.h"

#include "cli/terminal.h"
#include "data/version_info.h"
#include "core/file_access.h"
#include "core/translation.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {
// The log's own words: English, the one language support reads, whatever
// the user's locale (the verdict comes in English too).
std::string english(const char* text)
{
    return text;
}

std::string bankLabel(loader::Bank bank)
{
    return fillIn(english("bank %1"), {std::to_string(loader::bankNumber(bank))});
}

std::string seconds(std::chrono::milliseconds duration)
{
    char text[32];
    // Milliseconds as seconds to one decimal: 2340 ms gives "2.3 s".
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(duration.count()) / 1000);
    return text;
}
} // namespace

void inLogLanguage(const std::function<void()>& say)
{
    // The translation set aside while `say` runs, and put back even if it throws.
    struct Restore {
        TranslationLookup lookup;
        ~Restore() { installTranslationLookup(lookup); }
    } restore {installedTranslationLookup()};
    installTranslationLookup(nullptr);
    say();
}

bool SessionLog::open(const std::string& path)
{
    // Set before any open, so that fail() can name the path in its message.
    m_path = path;
    // A device or a named pipe (/dev/stderr, a collector) cannot be appended
    // to, only written.
    std::error_code statusError;
    const std::filesystem::file_status status = std::filesystem::status(fileSystemPath(path), statusError);
    // A path that does not exist, or whose status cannot be read, falls through to the ordinary
    // append below.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        bool noReader = false;
        std::string error;
        m_file = openForWritingWithoutWaiting(path, noReader, error);
        if (!m_file) {
            const std::string reason = noReader ? translate("SessionLog", "nobody reads this named pipe") : error;
            m_failure = fillIn(translate("SessionLog", "cannot write the log %1: %2"), {path, reason});
            return false;
        }
        return true;
    }
    m_file = openFile(path, "a");
    if (!m_file) {
        fail(errno);
        return false;
    }
    return true;
}

void SessionLog::openStandardError(bool nameBoard)
{
    // fail() returns at once for standard error, so a broken standard error never fails the run.
    // close() only flushes it and leaves it open.
    m_standardError = true;
    m_nameBoard = nameBoard;
    m_file = stderr;
}

void SessionLog::fail(int systemCode)
{
    if (m_standardError || !m_failure.empty())
        return;
    // A full disk is named by the system's own reason (ENOSPC), not a generic
    // one. The C library's words: the code is the C library's on every system.
    m_failure = fillIn(translate("SessionLog", "cannot write the log %1: %2"),
                       {m_path, std::strerror(systemCode != 0 ? systemCode : EIO)});
}

bool SessionLog::close()
{
    if (m_file) {
        errno = 0;
        const bool flushed = std::fflush(m_file) == 0;
        // errno is read after each call, so the close cannot overwrite the flush's reason; a
        // failed flush is reported in preference to the close. A call that fails without setting
        // errno leaves 0, which fail() turns into EIO.
        const int flushError = errno;
        const bool closed = m_standardError || std::fclose(m_file) == 0;
        const int closeError = errno;
        // Cleared before reporting, so a second close(), such as the destructor's, returns the
        // same answer without touching the stream again.
        m_file = nullptr;
        if (!flushed || !closed)
            fail(!flushed ? flushError : closeError);
    }
    return m_failure.empty();
}

void SessionLog::write(const std::string& text)
{
    // After the first failure nothing more is attempted, so the message stays the one for the
    // first lost line.
    if (!m_file || !m_failure.empty())
        return;
    const std::string line = m_prefix + localTimestamp() + "  " + text + '\n';
    // Every line reaches the file at once: a log is most wanted after a crash,
    // and a full disk is found at the line it took, by the system's own reason.
    if (!writeText(m_file, line))
        fail(errno);
}

void SessionLog::runStarted(const FlashRequest& request, std::string_view /*imageName*/)
{
    // The image named in the log's own language, not the user's.
    const std::string imageName
        = request.imagePath.empty() ? "carried firmware " + embedded::carriedFirmwareVersion() : request.imagePath;
    // The board prefix is used only on standard error off a terminal, and not for the ports
    // command. Lines written before this have no prefix.
    if (m_nameBoard && request.command != FlashCommand::Ports)
        m_prefix = request.target() + ": ";
    write(fillIn(english("ktr06-flash, %1, carried %2"),
                 {embedded::UpdaterFullVersion, embedded::carriedFirmwareText()}));
    switch (request.command) {
    case FlashCommand::Probe: write(fillIn(english("command: probe the board on %1"), {request.target()})); break;
    case FlashCommand::Write:
        write(fillIn(english("command: write %1 of the board on %2"), {bankLabel(request.bank), request.target()})
              + (request.assumeYes ? " (--yes)" : "") + (request.skipCurrent ? " (--skip-current)" : "")
              + (request.verify ? " (--verify)" : ""));
        write(request.imageVersion.empty()
                  ? fillIn(english("image: %1"), {imageName})
                  : fillIn(english("image: %1, version %2"), {imageName, request.imageVersion}));
        break;
    case FlashCommand::Ports: write(english("command: list the serial ports")); break;
    }
}

void SessionLog::linkOpened(std::string_view description)
{
    write(english("link opened:") + " " + std::string(description));
}

void SessionLog::versionsRead(const loader::ProbeResult& result)
{
    write(fillIn(english("bank 1: firmware %1, bank 2: firmware %2"),
                 {bankVersionText(result.bank1Version), bankVersionText(result.bank2Version)}));
}

void SessionLog::versionsAfterWrite(const loader::ProbeResult& result)
{
    write(fillIn(english("after the write: bank 1: firmware %1, bank 2: firmware %2"),
                 {bankVersionText(result.bank1Version), bankVersionText(result.bank2Version)}));
}

void SessionLog::eraseStarted(loader::Bank bank)
{
    write(fillIn(english("erasing %1"), {bankLabel(bank)}));
}

void SessionLog::bankErased(loader::Bank bank)
{
    write(fillIn(english("%1 erased"), {bankLabel(bank)}));
}

void SessionLog::writeStarted(loader::Bank bank, const loader::FirmwareImage& image)
{
    // The image must outlive the write: writeEnded() clears the pointer. m_line at -1 means no
    // record has been sent yet, so replies until the first record carry no record number.
    m_image = &image;
    m_line = -1;
    // The step restarts for each write, and 0 to 9 % is never logged; the first line comes at 10
    // %.
    m_loggedStep = 0;
    write(fillIn(english("writing %1: %2 records"), {bankLabel(bank), std::to_string(image.recordCount())}));
}

void SessionLog::writeEnded(const loader::OutcomeAccount& result)
{
    std::string text;
    // Every part, including names and the link error's text from the loader, is built with no
    // translation installed. Any part that would be translated therefore comes out in English.
    inLogLanguage([&] {
        // The ending, how the link ended and the bank's content by the names the JSON verdict gives them.
        text = "write ended: " + std::string(loader::endingName(result.ending));
        if (result.linkEnding)
            text += std::string(" (") + loader::linkEndName(result.linkEnding->kind) + ")";
        if (result.reason != loader::IncompleteReason::None)
            text += " (" + loader::reasonText(result.reason) + ")";
        if (result.ending == loader::Ending::LinkFailed)
            text += ": " + result.linkErrorText();
        text += ", "
                + fillIn(english("at record %1, bank %2, %3 error replies (R), after %4"),
                         {std::to_string(result.lineReached), loader::bankContentName(result.bankContent),
                          std::to_string(result.errorReplies), seconds(result.duration)});
    });
    write(text);
    m_image = nullptr;
}

void SessionLog::linkError(std::string_view message)
{
    write(english("link error:") + " " + std::string(message));
}

void SessionLog::hangUpDeferred()
{
    write(english("hang-up (SIGHUP) during the write: it goes on to its end"));
}

void SessionLog::portFound(const SerialPortDescription& port)
{
    write(english("serial port:") + " " + port.path
          + (port.stableName.empty() ? std::string() : " (" + port.stableName + ")")
          + (port.description.empty() ? std::string() : ", " + port.description));
}

void SessionLog::finished(const Verdict& verdict)
{
    // A verdict's separate log message replaces the user's one when present. The hints follow the
    // same choice, so the message and hints logged always come as a pair.
    const std::string& message = verdict.logMessage.empty() ? verdict.message : verdict.logMessage;
    write("verdict: " + std::string(verdictResult(verdict)) + " (exit " + std::to_string(exitStatus(verdict.code)) + ")"
          + (message.empty() ? std::string() : ": " + message));
    for (const std::string& hint : verdict.logMessage.empty() ? verdict.hints : verdict.logHints)
        write(english("hint:") + " " + hint);
    write(english("duration:") + " " + seconds(verdict.duration));
}

void SessionLog::commandSent(std::string_view command)
{
    write(fillIn(english("sent %1"), {printableBytes(command)}));
}

void SessionLog::replyReceived(std::string_view reply)
{
    // Replies are tied to the last record sent only while a write runs; outside one they stand
    // alone.
    if (m_image && m_line >= 0)
        write(fillIn(english("reply %1 to record %2"), {printableBytes(reply), std::to_string(m_line)}));
    else
        write(fillIn(english("reply %1"), {printableBytes(reply)}));
}

void SessionLog::replyIgnored(std::string_view reply)
{
    write(fillIn(english("ignored reply %1 (it answers nothing that was sent)"), {printableBytes(reply)}));
}

void SessionLog::recordSent(int index)
{
    m_line = index;
}

void SessionLog::progressChanged(int percent)
{
    // Logs once per 10 % step. With 20 % already logged, 25 % is dropped, while 31 % is logged and
    // moves the step to 3. A jump from 20 % to 45 % logs once, at step 4.
    if (!m_image || percent / 10 <= m_loggedStep)
        return;
    m_loggedStep = percent / 10;
    write(fillIn(english("sent %1 % (record %2)"), {std::to_string(percent), std::to_string(m_line)}));
}

void SessionLog::errorsChanged(int errors)
{
    // The count going back to 0 at a write's start is no reply of the board's.
    if (errors > 0)
        write(fillIn(english("error replies (R) so far: %1"), {std::to_string(errors)}));
}

void SessionLog::repliesResynchronised(int fromLine, loader::PairingAnomaly cause)
{
    write(fillIn(english("replies out of step (%1): the line falls quiet, then sending again from record %2"),
                 {loader::pairingAnomalyName(cause), std::to_string(fromLine)}));
}

void SessionLog::recordsRepeated(int firstLine, loader::RepeatCause cause)
{
    // The bounds check keeps recordField() away from lines the image lacks. Without an image, or
    // with an index out of range, the burst wording is used.
    const bool address = m_image && firstLine >= 0 && firstLine < m_image->lineCount()
                         && loader::recordField(m_image->line(firstLine), 8) == "04";
    write(fillIn(address ? english("address record %1 sent again: %2") : english("burst from record %1 sent again: %2"),
                 {std::to_string(firstLine), loader::repeatCauseName(cause)}));
}
