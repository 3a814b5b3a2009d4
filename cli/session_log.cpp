#include "cli/session_log.h"

#include "data/version_info.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

#include <cstdio>

namespace {
std::string bankLabel(loader::Bank bank)
{
    return "bank " + std::to_string(loader::bankNumber(bank));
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
    const QIODevice::OpenMode append = info.exists() && !info.isFile() ? QIODevice::NotOpen : QIODevice::Append;
    if (!m_file.open(QIODevice::WriteOnly | append | QIODevice::Text)) {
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
    write("ktr06-flash, " + embedded::updaterVersionText() + ", carried " + embedded::carriedFirmwareText());
    switch (request.command) {
    case FlashCommand::Probe:
        write("command: probe the board on " + request.target());
        break;
    case FlashCommand::Write:
        write("command: write " + bankLabel(request.bank) + " of the board on " + request.target() +
              (request.assumeYes ? " (--yes)" : "") + (request.skipCurrent ? " (--skip-current)" : "") +
              (request.verify ? " (--verify)" : ""));
        write("image: " + std::string(imageName) +
              (request.imageVersion.empty() ? std::string() : ", version " + request.imageVersion));
        break;
    case FlashCommand::Ports:
        write("command: list the serial ports");
        break;
    }
}

void SessionLog::linkOpened(std::string_view description)
{
    write("link opened: " + std::string(description));
}

void SessionLog::versionsRead(const loader::ProbeResult& result)
{
    write("bank 1: firmware " + bankVersionText(result.bank1Version) + ", bank 2: firmware " +
          bankVersionText(result.bank2Version));
}

void SessionLog::versionsAfterWrite(const loader::ProbeResult& result)
{
    write("after the write: bank 1: firmware " + bankVersionText(result.bank1Version) + ", bank 2: firmware " +
          bankVersionText(result.bank2Version));
}

void SessionLog::eraseStarted(loader::Bank bank)
{
    write("erasing " + bankLabel(bank));
}

void SessionLog::bankErased(loader::Bank bank)
{
    write(bankLabel(bank) + " erased");
}

void SessionLog::writeStarted(loader::Bank bank, const loader::FirmwareImage& image)
{
    m_image = &image;
    m_line = -1;
    m_loggedStep = 0;
    write("writing " + bankLabel(bank) + ": " + std::to_string(image.recordCount()) + " records");
}

void SessionLog::writeEnded(const loader::WriteResult& result)
{
    std::string text = std::string("write ended: ") + loader::toString(result.outcome);
    if (result.reason != loader::IncompleteReason::None)
        text += std::string(" (") + loader::toString(result.reason) + ")";
    if (!result.error.empty())
        text += ": " + result.error;
    text += ", at line " + std::to_string(result.lastLine) + ", after " + seconds(result.duration);
    write(text);
    m_image = nullptr;
}

void SessionLog::linkError(std::string_view message)
{
    write("link error: " + std::string(message));
}

void SessionLog::portFound(const SerialPortDescription& port)
{
    write("serial port: " + port.path + (port.stableName.empty() ? std::string() : " (" + port.stableName + ")") +
          (port.description.empty() ? std::string() : ", " + port.description));
}

void SessionLog::finished(const Verdict& verdict)
{
    write("verdict: " + std::string(verdictResult(verdict)) + " (exit " + std::to_string(exitStatus(verdict.code)) +
          ")" + (verdict.message.empty() ? std::string() : ": " + verdict.message));
    write("duration: " + seconds(verdict.duration));
}

void SessionLog::commandSent(std::string_view command)
{
    write("sent " + printableBytes(command));
}

void SessionLog::replyReceived(std::string_view reply)
{
    if (m_image && m_line >= 0)
        write("reply " + printableBytes(reply) + " to line " + std::to_string(m_line));
    else
        write("reply " + printableBytes(reply));
}

void SessionLog::replyIgnored(std::string_view reply)
{
    write("ignored reply " + printableBytes(reply) + " (it answers nothing that was sent)");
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
    write("sent " + std::to_string(percent) + " % (line " + std::to_string(m_line) + ")");
}

void SessionLog::errorsChanged(int errors)
{
    write("error replies (R) so far: " + std::to_string(errors));
}

void SessionLog::recordsRepeated(int firstLine, loader::RepeatCause cause)
{
    const bool address = m_image && firstLine >= 0 && firstLine < m_image->lineCount() &&
                         loader::recordField(m_image->line(firstLine), 8) == "04";
    write(std::string(address ? "address record at line " : "burst from line ") + std::to_string(firstLine) +
          " sent again: " + loader::toString(cause));
}
