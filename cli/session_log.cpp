#include "cli/session_log.h"

#include "cli/terminal.h"
#include "data/version_info.h"
#include "translations/language.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

#include <cstdio>

namespace {
// The log's own words: English, the one language support reads, whatever
// the user's locale (the verdict comes in English too).
QString english(const char* text)
{
    return QString::fromUtf8(text);
}

std::string bankLabel(loader::Bank bank)
{
    return english("bank %1").arg(loader::bankNumber(bank)).toStdString();
}

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string seconds(std::chrono::milliseconds duration)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(duration.count()) / 1000);
    return text;
}
} // namespace

void inLogLanguage(const std::function<void()>& say)
{
    const QString language = translations::messageLanguage();
    translations::install(QString());
    say();
    if (!language.isEmpty())
        translations::install(language);
}

bool SessionLog::open(const std::string& path)
{
    m_path = path;
    m_file.setFileName(QString::fromStdString(path));
    // A device or a named pipe (/dev/stderr, a collector) cannot be appended
    // to, only written.
    const QFileInfo info(m_file.fileName());
    if (info.exists() && !info.isFile()) {
        bool noReader = false;
        std::string error;
        const int descriptor = openForWritingWithoutWaiting(path, noReader, error);
        if (descriptor < 0) {
            const QString reason = noReader ? QCoreApplication::translate("SessionLog", "nobody reads this named pipe")
                                            : QString::fromLocal8Bit(error.c_str());
            m_failure = QCoreApplication::translate("SessionLog", "cannot write the log %1: %2").arg(qs(path), reason).toStdString();
            return false;
        }
        // The run ends when its log cannot be written: the descriptor goes with it.
        if (!m_file.open(descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            fail();
            return false;
        }
        return true;
    }
    // Unbuffered: each line goes to the file with one call of its own, whose
    // failure carries the system's reason.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        fail();
        return false;
    }
    return true;
}

void SessionLog::openStandardError(bool nameBoard)
{
    m_standardError = true;
    m_nameBoard = nameBoard;
    m_file.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle);
}

void SessionLog::fail()
{
    if (m_standardError || !m_failure.empty())
        return;
    m_failure = QCoreApplication::translate("SessionLog", "cannot write the log %1: %2")
                    .arg(QString::fromStdString(m_path), m_file.errorString())
                    .toStdString();
}

void SessionLog::fail(int systemCode)
{
    if (m_standardError || !m_failure.empty())
        return;
    m_failure = QCoreApplication::translate("SessionLog", "cannot write the log %1: %2")
                    .arg(QString::fromStdString(m_path), loader::systemErrorText(systemCode))
                    .toStdString();
}

bool SessionLog::close()
{
    if (m_file.isOpen()) {
        const bool flushed = m_file.flush();
        m_file.close();
        if (!flushed || m_file.error() != QFileDevice::NoError)
            fail();
    }
    return m_failure.empty();
}

void SessionLog::write(const std::string& text)
{
    if (!m_file.isOpen() || !m_failure.empty())
        return;
    QByteArray line = m_prefix.empty() ? QByteArray() : QByteArray::fromStdString(m_prefix);
    line += QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8();
    line += "  ";
    line += QByteArray::fromStdString(text);
    line += '\n';
    // Every line reaches the file at once: a log is most wanted after a crash,
    // and a full disk is found at the line it took, by the system's own reason.
    if (const int error = writeAll(m_file.handle(), std::string_view(line.constData(), static_cast<std::size_t>(line.size()))))
        fail(error);
}

void SessionLog::runStarted(const FlashRequest& request, std::string_view /*imageName*/)
{
    // The image named in the log's own language, not the user's.
    const std::string imageName = request.imagePath.empty() ? "carried firmware " + embedded::carriedFirmwareVersion()
                                                            : request.imagePath;
    if (m_nameBoard && request.command != FlashCommand::Ports)
        m_prefix = request.target() + ": ";
    write(english("ktr06-flash, %1, carried %2")
              .arg(QString::fromLatin1(embedded::UpdaterFullVersion.data(),
                                       static_cast<qsizetype>(embedded::UpdaterFullVersion.size())),
                   qs(embedded::carriedFirmwareText()))
              .toStdString());
    switch (request.command) {
    case FlashCommand::Probe:
        write(english("command: probe the board on %1")
                  .arg(qs(request.target()))
                  .toStdString());
        break;
    case FlashCommand::Write:
        write(english("command: write %1 of the board on %2")
                  .arg(qs(bankLabel(request.bank)), qs(request.target()))
                  .toStdString() +
              (request.assumeYes ? " (--yes)" : "") + (request.skipCurrent ? " (--skip-current)" : "") +
              (request.verify ? " (--verify)" : ""));
        write((request.imageVersion.empty()
                   ? english("image: %1").arg(qs(imageName))
                   : english("image: %1, version %2")
                         .arg(qs(imageName), qs(request.imageVersion)))
                  .toStdString());
        break;
    case FlashCommand::Ports:
        write(english("command: list the serial ports").toStdString());
        break;
    }
}

void SessionLog::linkOpened(std::string_view description)
{
    write(english("link opened:").toStdString() + " " + std::string(description));
}

void SessionLog::versionsRead(const loader::ProbeResult& result)
{
    write(english("bank 1: firmware %1, bank 2: firmware %2")
              .arg(qs(bankVersionText(result.bank1Version)), qs(bankVersionText(result.bank2Version)))
              .toStdString());
}

void SessionLog::versionsAfterWrite(const loader::ProbeResult& result)
{
    write(english("after the write: bank 1: firmware %1, bank 2: firmware %2")
              .arg(qs(bankVersionText(result.bank1Version)), qs(bankVersionText(result.bank2Version)))
              .toStdString());
}

void SessionLog::eraseStarted(loader::Bank bank)
{
    write(english("erasing %1").arg(qs(bankLabel(bank))).toStdString());
}

void SessionLog::bankErased(loader::Bank bank)
{
    write(english("%1 erased").arg(qs(bankLabel(bank))).toStdString());
}

void SessionLog::writeStarted(loader::Bank bank, const loader::FirmwareImage& image)
{
    m_image = &image;
    m_line = -1;
    m_loggedStep = 0;
    write(english("writing %1: %2 records")
              .arg(qs(bankLabel(bank)))
              .arg(image.recordCount())
              .toStdString());
}

void SessionLog::writeEnded(const loader::OutcomeAccount& result)
{
    std::string text;
    inLogLanguage([&] {
        // The ending, how the link ended and the bank's content by the names the JSON verdict gives them.
        text = "write ended: " + std::string(loader::endingName(result.ending));
        if (result.linkEnding)
            text += std::string(" (") + loader::linkEndName(result.linkEnding->kind) + ")";
        if (result.reason != loader::IncompleteReason::None)
            text += " (" + loader::reasonText(result.reason).toStdString() + ")";
        if (result.ending == loader::Ending::LinkFailed)
            text += ": " + result.linkErrorText().toStdString();
        text += ", " + english("at record %1, bank %2, %3 error replies (R), after %4")
                           .arg(result.lineReached)
                           .arg(QString::fromLatin1(loader::bankContentName(result.bankContent)))
                           .arg(result.errorReplies)
                           .arg(qs(seconds(result.duration)))
                           .toStdString();
    });
    write(text);
    m_image = nullptr;
}

void SessionLog::linkError(std::string_view message)
{
    write(english("link error:").toStdString() + " " + std::string(message));
}

void SessionLog::hangUpDeferred()
{
    write(english("hang-up (SIGHUP) during the write: it goes on to its end").toStdString());
}

void SessionLog::portFound(const SerialPortDescription& port)
{
    write(english("serial port:").toStdString() + " " + port.path + (port.stableName.empty() ? std::string() : " (" + port.stableName + ")") +
          (port.description.empty() ? std::string() : ", " + port.description));
}

void SessionLog::finished(const Verdict& verdict)
{
    const std::string& message = verdict.logMessage.empty() ? verdict.message : verdict.logMessage;
    write("verdict: " + std::string(verdictResult(verdict)) + " (exit " + std::to_string(exitStatus(verdict.code)) +
          ")" + (message.empty() ? std::string() : ": " + message));
    for (const std::string& hint : verdict.logMessage.empty() ? verdict.hints : verdict.logHints)
        write(english("hint:").toStdString() + " " + hint);
    write(english("duration:").toStdString() + " " + seconds(verdict.duration));
}

void SessionLog::commandSent(std::string_view command)
{
    write(english("sent %1").arg(qs(printableBytes(command))).toStdString());
}

void SessionLog::replyReceived(std::string_view reply)
{
    if (m_image && m_line >= 0)
        write(english("reply %1 to record %2")
                  .arg(qs(printableBytes(reply)))
                  .arg(m_line)
                  .toStdString());
    else
        write(english("reply %1").arg(qs(printableBytes(reply))).toStdString());
}

void SessionLog::replyIgnored(std::string_view reply)
{
    write(english("ignored reply %1 (it answers nothing that was sent)")
              .arg(qs(printableBytes(reply)))
              .toStdString());
}

void SessionLog::recordSent(int index)
{
    m_line = index;
}

void SessionLog::progressChanged(int percent)
{
    if (!m_image || percent / 10 <= m_loggedStep)
        return;
    m_loggedStep = percent / 10;
    write(english("sent %1 % (record %2)").arg(percent).arg(m_line).toStdString());
}

void SessionLog::errorsChanged(int errors)
{
    // The count going back to 0 at a write's start is no reply of the board's.
    if (errors > 0)
        write(english("error replies (R) so far: %1").arg(errors).toStdString());
}

void SessionLog::repliesResynchronised(int fromLine, loader::PairingAnomaly cause)
{
    write(english("replies out of step (%1): the line falls quiet, then sending again from record %2")
              .arg(QString::fromLatin1(loader::pairingAnomalyName(cause)))
              .arg(fromLine)
              .toStdString());
}

void SessionLog::recordsRepeated(int firstLine, loader::RepeatCause cause)
{
    const bool address = m_image && firstLine >= 0 && firstLine < m_image->lineCount() &&
                         loader::recordField(m_image->line(firstLine), 8) == "04";
    write((address ? english("address record %1 sent again: %2")
                   : english("burst from record %1 sent again: %2"))
              .arg(firstLine)
              .arg(QString::fromLatin1(loader::repeatCauseName(cause)))
              .toStdString());
}
