#include "cli/flash_job.h"

#include "cli/terminal.h"
#include "core/exception.h"
#include "data/version_info.h"
#include "loader/hex_image_check.h"
#include "loader/serial_link.h"
#include "loader/tcp_link.h"
#include "net/tcp_client.h"
#include "serial/serial_port.h"

#include <QFile>

namespace {
std::string bankLabel(loader::Bank bank)
{
    return "bank " + std::to_string(loader::bankNumber(bank));
}
} // namespace

FlashJob::FlashJob(const FlashRequest& request, FlashEvents& events, EraseQuestion question)
    : m_request(request), m_events(events), m_question(std::move(question)), m_start(std::chrono::steady_clock::now())
{
}

ExitCode FlashJob::finish(ExitCode code, std::string message)
{
    Verdict verdict;
    verdict.code = code;
    verdict.message = std::move(message);
    verdict.duration =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start);
    m_events.finished(verdict);
    return code;
}

// The carried image, or the --image file once it has passed the check.
std::optional<ExitCode> FlashJob::loadImage()
{
    if (m_request.imagePath.empty()) {
        m_image = &loader::FirmwareImage::carried();
        m_imageName = "carried firmware " + embedded::carriedFirmwareVersion();
        return std::nullopt;
    }
    const std::string& path = m_request.imagePath;
    m_imageName = path;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return finish(ExitCode::ImageRefused, path + ": " + file.errorString().toStdString());
    // One byte more than allowed tells a file that is too large without reading it all.
    const QByteArray text = file.read(static_cast<qint64>(loader::MaxHexImageBytes) + 1);
    if (file.error() != QFileDevice::NoError)
        return finish(ExitCode::ImageRefused, path + ": " + file.errorString().toStdString());
    auto checked = loader::checkHexImage(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    if (auto* problem = std::get_if<loader::HexImageProblem>(&checked)) {
        const std::string where = problem->line > 0 ? std::string(":").append(std::to_string(problem->line)) : std::string();
        return finish(ExitCode::ImageRefused, path + where + ": " + problem->reason + "; nothing was sent");
    }
    m_fileImage.emplace(std::move(std::get<loader::FirmwareImage>(checked)));
    m_image = &*m_fileImage;
    return std::nullopt;
}

ExitCode FlashJob::run()
{
    if (m_request.command == FlashCommand::Write) {
        if (auto refused = loadImage())
            return *refused;
    } else {
        m_image = &loader::FirmwareImage::carried();
        m_imageName = "carried firmware " + embedded::carriedFirmwareVersion();
    }
    m_events.runStarted(m_request, m_imageName, *m_image);

    // Refused before the link is opened: nothing reaches the board.
    if (m_request.command == FlashCommand::Write && !m_request.assumeYes && !m_question.canAsk)
        return finish(ExitCode::NotConfirmed,
                      "standard input is not a terminal, so the erase cannot be confirmed; add --yes to erase " +
                          bankLabel(m_request.bank) + " without asking");

    // Errors a link raises while its events are handled (a device pulled out)
    // are told; the session then sees the link fail.
    setUnhandledErrorHandler([this](const std::exception& error) { m_events.linkError(error.what()); });
    struct ResetHandler {
        ~ResetHandler() { setUnhandledErrorHandler(nullptr); }
    } resetHandler;

    if (m_request.usesSerial()) {
        SerialPort port;
        loader::SerialLink link(port);
        try {
            link.open(m_request.serialPort);
        } catch (const std::exception& error) {
            return finish(ExitCode::LinkFailed, "cannot open " + m_request.serialPort + ": " + error.what());
        }
        const ExitCode code = runOnLink(link);
        link.close();
        return code;
    }
    TcpClient client;
    loader::TcpLink link(client);
    const std::string failure = link.connect(m_request.host, m_request.tcpPort, ConnectTimeout);
    if (!failure.empty())
        return finish(ExitCode::LinkFailed, "cannot connect to " + m_request.target() + ": " + failure);
    const ExitCode code = runOnLink(link);
    client.close();
    return code;
}

ExitCode FlashJob::runOnLink(loader::BoardLink& link)
{
    m_events.linkOpened(link.description());
    InterruptionWatch watch([&link] { link.cancel(); });

    const loader::ProbeResult probe = loader::BoardSession(link, *m_image, &m_events).probe();
    switch (probe.outcome) {
    case loader::ProbeOutcome::Versions:
        m_events.versionsRead(probe);
        break;
    case loader::ProbeOutcome::OldLoader:
        return finish(ExitCode::OldLoader, "the board's loader answered " + printableBytes(probe.reply) +
                                               ": it is too old for this updater");
    case loader::ProbeOutcome::NoReply:
        return finish(ExitCode::NoReply, "no reply from the board on " + m_request.target());
    case loader::ProbeOutcome::LinkFailed:
        return finish(ExitCode::LinkFailed, "the link to " + m_request.target() + " failed: " + probe.error);
    case loader::ProbeOutcome::Cancelled:
        return finish(ExitCode::Interrupted, "interrupted; nothing was erased");
    }
    if (m_request.command == FlashCommand::Probe)
        return finish(ExitCode::Success, {});
    return writeBank(link);
}

ExitCode FlashJob::writeBank(loader::BoardLink& link)
{
    const loader::Bank bank = m_request.bank;
    const std::string name = bankLabel(bank);
    if (!m_request.assumeYes) {
        const std::string question = "erase " + name + " of the board on " + m_request.target() +
                                     " and write " + m_imageName + "?";
        const bool yes = m_question.ask && m_question.ask(question);
        if (link.cancelled())
            return finish(ExitCode::Interrupted, "interrupted; nothing was erased");
        if (!yes)
            return finish(ExitCode::NotConfirmed, "not confirmed; nothing was erased");
    }

    m_events.eraseStarted(bank);
    const loader::EraseResult erased = loader::BoardSession(link, *m_image, &m_events).erase(bank);
    switch (erased.outcome) {
    case loader::EraseOutcome::Erased:
        m_events.bankErased(bank);
        break;
    case loader::EraseOutcome::NoReply:
        return finish(ExitCode::NoReply, "no reply to the erase of " + name + ": the bank may be erased; "
                                                                           "run the write again");
    case loader::EraseOutcome::LinkFailed:
        return finish(ExitCode::LinkFailed, "the link failed during the erase of " + name + ": " + erased.error);
    case loader::EraseOutcome::Cancelled:
        return finish(ExitCode::Interrupted, "interrupted during the erase: " + name + " may be erased");
    }

    m_events.writeStarted(bank, *m_image);
    const loader::WriteResult written = loader::BoardSession(link, *m_image, &m_events).writeBank();
    m_events.writeEnded(written);
    switch (written.outcome) {
    case loader::WriteOutcome::Complete:
        return finish(ExitCode::Success, name + " written completely: " + m_imageName + ", " +
                                             std::to_string(m_image->recordCount()) + " records");
    case loader::WriteOutcome::NotStarted:
        return finish(ExitCode::Incomplete, "the board did not take the first record: " + name +
                                                " is erased and holds no firmware");
    case loader::WriteOutcome::Incomplete:
        return finish(ExitCode::Incomplete, "write incomplete at line " + std::to_string(written.lastLine) + ", " +
                                                loader::toString(written.reason) + ": " + name +
                                                " holds part of the image; run the write again");
    case loader::WriteOutcome::LinkFailed:
        return finish(ExitCode::Incomplete, "the link failed at line " + std::to_string(written.lastLine) +
                                                (written.error.empty() ? std::string() : ": " + written.error) +
                                                "; " + name + " holds part of the image");
    case loader::WriteOutcome::Cancelled:
        return finish(ExitCode::Interrupted, "interrupted at line " + std::to_string(written.lastLine) + ": " +
                                                 name + " holds part of the image");
    }
    return finish(ExitCode::Failure, "unknown write outcome");
}
