#include "cli/flash_job.h"

#include "cli/terminal.h"
#include "core/exception.h"
#include "data/version_info.h"
#include "loader/hex_image_check.h"
#include "loader/serial_link.h"
#include "loader/tcp_link.h"
#include "net/tcp_client.h"
#include "serial/serial_port.h"

#include <QCoreApplication>

namespace {
std::string bankLabel(loader::Bank bank)
{
    return "bank " + std::to_string(loader::bankNumber(bank));
}

QString tr(const char* source)
{
    return QCoreApplication::translate("FlashJob", source);
}

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

const std::string& bankVersionIn(const loader::ProbeResult& probe, loader::Bank bank)
{
    return bank == loader::Bank::M1 ? probe.bank1Version : probe.bank2Version;
}

// While it lives, a signal cancels every wait of the link (at once when one
// came already).
class CancelOnSignal {
public:
    CancelOnSignal(InterruptionWatch& watch, loader::BoardLink& link) : m_watch(watch)
    {
        m_watch.setOnInterrupted([&link] { link.cancel(); });
        if (m_watch.interrupted())
            link.cancel();
    }
    ~CancelOnSignal() { m_watch.setOnInterrupted(nullptr); }
    CancelOnSignal(const CancelOnSignal&) = delete;
    CancelOnSignal& operator=(const CancelOnSignal&) = delete;

private:
    InterruptionWatch& m_watch;
};
} // namespace

FlashJob::FlashJob(const FlashRequest& request, FlashEvents& events, EraseQuestion question, InterruptionWatch& watch)
    : m_request(request), m_events(events), m_question(std::move(question)), m_watch(watch),
      m_start(std::chrono::steady_clock::now())
{
}

ExitCode FlashJob::finish(ExitCode code, std::string message, bool unchanged)
{
    Verdict verdict;
    verdict.code = code;
    verdict.message = std::move(message);
    verdict.unchanged = unchanged;
    verdict.duration =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start);
    m_events.finished(verdict);
    return m_events.outputFailure().empty() ? code : ExitCode::Failure;
}

std::optional<ExitCode> FlashJob::stopBeforeTouching(const std::string& untouched)
{
    if (m_watch.interrupted())
        return finish(ExitCode::Interrupted, tr("interrupted; %1").arg(qs(untouched)).toStdString());
    // The events then put the output's failure before these words.
    if (!m_events.outputFailure().empty())
        return finish(ExitCode::Failure, untouched);
    return std::nullopt;
}

// The --image file once it has passed the check. A named pipe is read as it
// comes; a signal ends the wait for its writer.
std::optional<ExitCode> FlashJob::loadImage()
{
    const std::string& path = m_request.imagePath;
    const FileContent content = readFileUnlessInterrupted(path, loader::MaxHexImageBytes + 1);
    if (content.interrupted)
        return finish(ExitCode::Interrupted,
                      tr("interrupted while reading %1; nothing was sent to the board").arg(qs(path)).toStdString());
    if (!content.error.empty())
        return finish(ExitCode::ImageRefused, path + ": " + content.error);
    auto checked = loader::checkHexImage(content.bytes);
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
    const bool carried = m_request.command != FlashCommand::Write || m_request.imagePath.empty();
    m_imageName = carried ? "carried firmware " + embedded::carriedFirmwareVersion() : m_request.imagePath;
    m_imageVersion = versionReplyCharacters(carried ? embedded::carriedFirmwareVersion() : m_request.imageVersion)
                         .value_or(std::string());
    m_events.runStarted(m_request, m_imageName);
    const std::string nothingSent = tr("nothing was sent to the board").toStdString();
    if (auto stop = stopBeforeTouching(nothingSent))
        return *stop;

    if (carried) {
        m_image = &loader::FirmwareImage::carried();
    } else if (auto refused = loadImage()) {
        return *refused;
    }

    // Refused before the link is opened: nothing reaches the board.
    if (m_request.command == FlashCommand::Write && !m_request.assumeYes && !m_question.canAsk)
        return finish(ExitCode::NotConfirmed,
                      "standard input is not a terminal, so the erase cannot be confirmed; add --yes to erase " +
                          bankLabel(m_request.bank) + " without asking");
    if (m_request.command == FlashCommand::Write && (m_request.skipCurrent || m_request.verify) &&
        m_imageVersion.empty())
        return finish(ExitCode::Failure, tr("the version of %1 is not known, so %2 cannot compare it with the bank's")
                                             .arg(qs(m_imageName), m_request.skipCurrent ? "--skip-current" : "--verify")
                                             .toStdString());
    if (auto stop = stopBeforeTouching(nothingSent))
        return *stop;

    // Errors a link raises while its events are handled (a device pulled out)
    // are told; the session then sees the link fail.
    setUnhandledErrorHandler([this](const std::exception& error) { m_events.linkError(error.what()); });
    struct ResetHandler {
        ~ResetHandler() { setUnhandledErrorHandler(nullptr); }
    } resetHandler;

    if (m_request.usesSerial()) {
        SerialPort port;
        loader::SerialLink link(port);
        CancelOnSignal cancelOnSignal(m_watch, link);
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
    link.setSendLimit(m_timings.sendLimit);
    CancelOnSignal cancelOnSignal(m_watch, link);
    const std::string failure = link.connect(m_request.host, m_request.tcpPort,
                                             m_request.connectTimeout ? std::chrono::milliseconds(*m_request.connectTimeout)
                                                                      : m_timings.connectDeadline);
    if (!failure.empty()) {
        if (link.cancelled())
            return finish(ExitCode::Interrupted, tr("interrupted while connecting to %1; nothing was sent to the board")
                                                     .arg(qs(m_request.target()))
                                                     .toStdString());
        return finish(ExitCode::LinkFailed, "cannot connect to " + m_request.target() + ": " + failure);
    }
    const ExitCode code = runOnLink(link);
    client.close();
    return code;
}

ExitCode FlashJob::runOnLink(loader::BoardLink& link)
{
    m_events.linkOpened(link.description());

    const loader::ProbeResult probe = loader::BoardSession(link, *m_image, &m_events, m_timings).probe();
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
    // The bank already boots this image: a fleet run that comes again writes nothing.
    if (m_request.skipCurrent && bankVersionIn(probe, m_request.bank) == m_imageVersion)
        return finish(ExitCode::Success,
                      tr("bank %1 already holds firmware %2: nothing written")
                          .arg(loader::bankNumber(m_request.bank))
                          .arg(qs(bankVersionText(m_imageVersion)))
                          .toStdString(),
                      true);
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
        if (m_watch.interrupted() || link.cancelled())
            return finish(ExitCode::Interrupted, "interrupted; nothing was erased");
        if (!yes)
            return finish(ExitCode::NotConfirmed, "not confirmed; nothing was erased");
    }
    if (auto stop = stopBeforeTouching(tr("nothing was erased").toStdString()))
        return *stop;

    m_events.eraseStarted(bank);
    const loader::EraseResult erased = loader::BoardSession(link, *m_image, &m_events, m_timings).erase(bank);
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
    const loader::WriteResult written = loader::BoardSession(link, *m_image, &m_events, m_timings).writeBank();
    m_events.writeEnded(written);
    switch (written.outcome) {
    case loader::WriteOutcome::Complete: {
        const std::string complete = name + " written completely: " + m_imageName + ", " +
                                     std::to_string(m_image->recordCount()) + " records";
        return m_request.verify ? verifyBank(link, complete) : finish(ExitCode::Success, complete);
    }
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

// The board offers no read-back: what can be checked is that the bank now
// reports the version of the image just written.
ExitCode FlashJob::verifyBank(loader::BoardLink& link, const std::string& written)
{
    const int bank = loader::bankNumber(m_request.bank);
    const loader::ProbeResult probe = loader::BoardSession(link, *m_image, &m_events, m_timings).probe();
    switch (probe.outcome) {
    case loader::ProbeOutcome::Versions: {
        m_events.versionsAfterWrite(probe);
        const std::string reported = bankVersionIn(probe, m_request.bank);
        if (reported == m_imageVersion)
            return finish(ExitCode::Success, tr("%1; the board now reports firmware %2 in bank %3")
                                                 .arg(qs(written), qs(bankVersionText(reported)))
                                                 .arg(bank)
                                                 .toStdString());
        return finish(ExitCode::NotVerified,
                      tr("bank %1 was written completely, but the board now reports firmware %2 there, not the "
                         "image's %3")
                          .arg(bank)
                          .arg(qs(bankVersionText(reported)), qs(bankVersionText(m_imageVersion)))
                          .toStdString());
    }
    case loader::ProbeOutcome::OldLoader:
        return finish(ExitCode::NotVerified,
                      tr("bank %1 was written completely, but after the write the board's loader answered %2")
                          .arg(bank)
                          .arg(qs(printableBytes(probe.reply)))
                          .toStdString());
    case loader::ProbeOutcome::NoReply:
        return finish(ExitCode::NotVerified,
                      tr("bank %1 was written completely, but the board did not answer the probe after the write")
                          .arg(bank)
                          .toStdString());
    case loader::ProbeOutcome::LinkFailed:
        return finish(ExitCode::NotVerified,
                      tr("bank %1 was written completely, but the link failed before its version was read: %2")
                          .arg(bank)
                          .arg(qs(probe.error))
                          .toStdString());
    case loader::ProbeOutcome::Cancelled:
        return finish(ExitCode::Interrupted,
                      tr("interrupted after the write: bank %1 was written completely but not verified")
                          .arg(bank)
                          .toStdString());
    }
    return finish(ExitCode::Failure, "unknown probe outcome");
}
