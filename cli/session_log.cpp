#include "cli/session_log.h"

#include "cli/terminal.h"
#include "data/version_info.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

#include <cstdio>

namespace {
std::string bankLabel(loader::Bank bank)
{
    return QCoreApplication::translate("SessionLog", "bank %1").arg(loader::bankNumber(bank)).toStdString();
}

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// How a write ended, by the name scripts read in the verdict's result.
const char* endingName(const loader::OutcomeAccount& account)
{
    switch (account.ending) {
    case loader::Ending::Done: return "complete";
    case loader::Ending::NotStarted: return "not started";
    case loader::Ending::Incomplete: return "incomplete";
    case loader::Ending::LinkFailed: return "link failed";
    case loader::Ending::Cancelled: return "cancelled";
    case loader::Ending::NoReply: return "no reply";
    case loader::Ending::OldLoader: return "old loader";
    }
    return "?";
}

std::string seconds(std::chrono::milliseconds duration)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(duration.count()) / 1000);
    return text;
}
} // namespace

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
        if (!m_file.open(descriptor, QIODevice::WriteOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
            fail();
            return false;
        }
        return true;
    }
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        fail();
        return false;
    }
    return true;
}

void SessionLog::openStandardError(bool nameBoard)
{
    m_standardError = true;
    m_nameBoard = nameBoard;
    m_file.open(stderr, QIODevice::WriteOnly | QIODevice::Text, QFileDevice::DontCloseHandle);
}

void SessionLog::fail()
{
    if (m_standardError || !m_failure.empty())
        return;
    m_failure = QCoreApplication::translate("SessionLog", "cannot write the log %1: %2")
                    .arg(QString::fromStdString(m_path), m_file.errorString())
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
    // and a full disk is found at the line it took.
    if (m_file.write(line) != line.size() || !m_file.flush())
        fail();
}

void SessionLog::runStarted(const FlashRequest& request, std::string_view imageName)
{
    if (m_nameBoard && request.command != FlashCommand::Ports)
        m_prefix = request.target() + ": ";
    write(QCoreApplication::translate("SessionLog", "ktr06-flash, %1, carried %2")
              .arg(qs(embedded::updaterVersionText()), qs(embedded::carriedFirmwareText()))
              .toStdString());
    switch (request.command) {
    case FlashCommand::Probe:
        write(QCoreApplication::translate("SessionLog", "command: probe the board on %1")
                  .arg(qs(request.target()))
                  .toStdString());
        break;
    case FlashCommand::Write:
        write(QCoreApplication::translate("SessionLog", "command: write %1 of the board on %2")
                  .arg(qs(bankLabel(request.bank)), qs(request.target()))
                  .toStdString() +
              (request.assumeYes ? " (--yes)" : "") + (request.skipCurrent ? " (--skip-current)" : "") +
              (request.verify ? " (--verify)" : ""));
        write((request.imageVersion.empty()
                   ? QCoreApplication::translate("SessionLog", "image: %1").arg(qs(std::string(imageName)))
                   : QCoreApplication::translate("SessionLog", "image: %1, version %2")
                         .arg(qs(std::string(imageName)), qs(request.imageVersion)))
                  .toStdString());
        break;
    case FlashCommand::Ports:
        write(tr("command: list the serial ports").toStdString());
        break;
    }
}

void SessionLog::linkOpened(std::string_view description)
{
    write(tr("link opened:").toStdString() + " " + std::string(description));
}

void SessionLog::versionsRead(const loader::ProbeResult& result)
{
    write(QCoreApplication::translate("SessionLog", "bank 1: firmware %1, bank 2: firmware %2")
              .arg(qs(bankVersionText(result.bank1Version)), qs(bankVersionText(result.bank2Version)))
              .toStdString());
}

void SessionLog::versionsAfterWrite(const loader::ProbeResult& result)
{
    write(QCoreApplication::translate("SessionLog", "after the write: bank 1: firmware %1, bank 2: firmware %2")
              .arg(qs(bankVersionText(result.bank1Version)), qs(bankVersionText(result.bank2Version)))
              .toStdString());
}

void SessionLog::eraseStarted(loader::Bank bank)
{
    write(QCoreApplication::translate("SessionLog", "erasing %1").arg(qs(bankLabel(bank))).toStdString());
}

void SessionLog::bankErased(loader::Bank bank)
{
    write(QCoreApplication::translate("SessionLog", "%1 erased").arg(qs(bankLabel(bank))).toStdString());
}

void SessionLog::writeStarted(loader::Bank bank, const loader::FirmwareImage& image)
{
    m_image = &image;
    m_line = -1;
    m_loggedStep = 0;
    write(QCoreApplication::translate("SessionLog", "writing %1: %2 records")
              .arg(qs(bankLabel(bank)))
              .arg(image.recordCount())
              .toStdString());
}

void SessionLog::writeEnded(const loader::OutcomeAccount& result)
{
    // The outcome and the bank's content by the names the JSON verdict gives them.
    std::string text = "write ended: " + std::string(endingName(result));
    if (result.reason != loader::IncompleteReason::None)
        text += " (" + loader::reasonText(result.reason) + ")";
    if (result.ending == loader::Ending::LinkFailed)
        text += ": " + result.linkErrorText();
    text += ", " + QCoreApplication::translate("SessionLog", "at line %1, bank %2, %3 error replies (R), after %4")
                       .arg(result.lineReached)
                       .arg(QString::fromLatin1(loader::bankContentName(result.bankContent)))
                       .arg(result.errorReplies)
                       .arg(qs(seconds(result.duration)))
                       .toStdString();
    write(text);
    m_image = nullptr;
}

void SessionLog::linkError(std::string_view message)
{
    write(tr("link error:").toStdString() + " " + std::string(message));
}

void SessionLog::portFound(const SerialPortDescription& port)
{
    write(tr("serial port:").toStdString() + " " + port.path + (port.stableName.empty() ? std::string() : " (" + port.stableName + ")") +
          (port.description.empty() ? std::string() : ", " + port.description));
}

void SessionLog::finished(const Verdict& verdict)
{
    write("verdict: " + std::string(verdictResult(verdict)) + " (exit " + std::to_string(exitStatus(verdict.code)) +
          ")" + (verdict.message.empty() ? std::string() : ": " + verdict.message));
    for (const std::string& hint : verdict.hints)
        write(tr("hint:").toStdString() + " " + hint);
    write(tr("duration:").toStdString() + " " + seconds(verdict.duration));
}

void SessionLog::commandSent(std::string_view command)
{
    write(QCoreApplication::translate("SessionLog", "sent %1").arg(qs(printableBytes(command))).toStdString());
}

void SessionLog::replyReceived(std::string_view reply)
{
    if (m_image && m_line >= 0)
        write(QCoreApplication::translate("SessionLog", "reply %1 to line %2")
                  .arg(qs(printableBytes(reply)))
                  .arg(m_line)
                  .toStdString());
    else
        write(QCoreApplication::translate("SessionLog", "reply %1").arg(qs(printableBytes(reply))).toStdString());
}

void SessionLog::replyIgnored(std::string_view reply)
{
    write(QCoreApplication::translate("SessionLog", "ignored reply %1 (it answers nothing that was sent)")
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
    write(QCoreApplication::translate("SessionLog", "sent %1 % (line %2)").arg(percent).arg(m_line).toStdString());
}

void SessionLog::errorsChanged(int errors)
{
    // The count going back to 0 at a write's start is no reply of the board's.
    if (errors > 0)
        write(QCoreApplication::translate("SessionLog", "error replies (R) so far: %1").arg(errors).toStdString());
}

void SessionLog::recordsRepeated(int firstLine, loader::RepeatCause cause)
{
    const bool address = m_image && firstLine >= 0 && firstLine < m_image->lineCount() &&
                         loader::recordField(m_image->line(firstLine), 8) == "04";
    write((address ? QCoreApplication::translate("SessionLog", "address record at line %1 sent again: %2")
                   : QCoreApplication::translate("SessionLog", "burst from line %1 sent again: %2"))
              .arg(firstLine)
              .arg(QString::fromLatin1(loader::toString(cause)))
              .toStdString());
}
