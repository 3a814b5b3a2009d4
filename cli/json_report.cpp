#include "cli/json_report.h"

#include "data/version_info.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
QString text(std::string_view bytes)
{
    return QString::fromStdString(printableBytes(bytes));
}

int bankNumberOf(loader::Bank bank)
{
    return loader::bankNumber(bank);
}

const char* commandName(FlashCommand command)
{
    switch (command) {
    case FlashCommand::Probe: return "probe";
    case FlashCommand::Write: return "write";
    case FlashCommand::Ports: return "ports";
    }
    return "?";
}
} // namespace

JsonReport::JsonReport(OutputStream& out, RunClock::time_point start) : m_out(out), m_start(start) {}

void JsonReport::writeEvent(const char* event, QJsonObject fields)
{
    writeEvent(event, std::move(fields),
               std::chrono::duration_cast<std::chrono::milliseconds>(RunClock::now() - m_start));
}

void JsonReport::writeEvent(const char* event, QJsonObject fields, std::chrono::milliseconds elapsed)
{
    fields.insert(QStringLiteral("event"), QString::fromLatin1(event));
    if (!m_target.empty())
        fields.insert(QStringLiteral("target"), QString::fromStdString(m_target));
    fields.insert(QStringLiteral("elapsed_ms"), static_cast<qint64>(elapsed.count()));
    const QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n';
    m_out.write(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
}

void JsonReport::runStarted(const FlashRequest& request, std::string_view /*imageName*/)
{
    if (request.command != FlashCommand::Ports)
        m_target = request.target();
    QJsonObject fields {
        {"command", commandName(request.command)},
        {"updater", QString::fromLatin1(embedded::UpdaterFullVersion.data(),
                                        static_cast<qsizetype>(embedded::UpdaterFullVersion.size()))},
        {"carried", QString::fromStdString(embedded::carriedFirmwareVersion())},
    };
    if (request.command == FlashCommand::Write) {
        fields.insert("bank", bankNumberOf(request.bank));
        // The file's path, or the carried image in the same words in every language.
        fields.insert("image", request.imagePath.empty()
                                   ? QStringLiteral("carried firmware %1").arg(QString::fromStdString(embedded::carriedFirmwareVersion()))
                                   : QString::fromStdString(request.imagePath));
        // The version the bank reports once the image is in it, when known.
        const std::string version =
            request.imagePath.empty() ? embedded::carriedFirmwareVersion() : request.imageVersion;
        const std::optional<std::string> characters = versionReplyCharacters(version);
        fields.insert("image_version", characters ? QJsonValue(QString::fromStdString(bankVersionText(*characters)))
                                                  : QJsonValue());
        fields.insert("skip_current", request.skipCurrent);
        fields.insert("verify", request.verify);
    }
    writeEvent("start", fields);
}

void JsonReport::linkOpened(std::string_view description)
{
    writeEvent("link", {{"description", QString::fromStdString(std::string(description))}});
}

void JsonReport::writeVersions(const loader::ProbeResult& result, bool afterWrite)
{
    writeEvent("versions", {{"bank1", QString::fromStdString(bankVersionText(result.bank1Version))},
                            {"bank2", QString::fromStdString(bankVersionText(result.bank2Version))},
                            {"reply", text(result.reply)},
                            {"after_write", afterWrite}});
}

void JsonReport::versionsRead(const loader::ProbeResult& result)
{
    writeVersions(result, false);
}

void JsonReport::versionsAfterWrite(const loader::ProbeResult& result)
{
    writeVersions(result, true);
}

void JsonReport::eraseStarted(loader::Bank bank)
{
    writeEvent("erase", {{"bank", bankNumberOf(bank)}});
}

void JsonReport::bankErased(loader::Bank bank)
{
    writeEvent("erased", {{"bank", bankNumberOf(bank)}});
}

void JsonReport::writeStarted(loader::Bank bank, const loader::FirmwareImage& image)
{
    m_meter.start(image, ProgressMeter::Clock::now());
    m_writing = true;
    m_lastPercent = -1;
    writeEvent("write", {{"bank", bankNumberOf(bank)}, {"records", image.recordCount()}});
}

void JsonReport::linkError(std::string_view message)
{
    writeEvent("link_error", {{"message", QString::fromStdString(std::string(message))}});
}

void JsonReport::hangUpDeferred()
{
    writeEvent("hangup", {});
}

void JsonReport::portFound(const SerialPortDescription& port)
{
    writeEvent("port", {{"path", QString::fromStdString(port.path)},
                        {"stable_name", QString::fromStdString(port.stableName)},
                        {"description", QString::fromStdString(port.description)}});
}

void JsonReport::finished(const Verdict& verdict)
{
    m_writing = false;
    const std::string_view result = verdictResult(verdict);
    QJsonArray hints;
    for (const std::string& hint : verdict.hints)
        hints.append(QString::fromStdString(hint));
    QJsonObject fields {{"result", QString::fromLatin1(result.data(), static_cast<qsizetype>(result.size()))},
                        {"exit_code", exitStatus(verdict.code)},
                        {"message", QString::fromStdString(verdict.message)},
                        {"hints", hints},
                        {"duration_ms", static_cast<qint64>(verdict.duration.count())}};
    // How the probe, the erase or the write ended, by the core's one account.
    if (verdict.account)
        fields.insert("ending", QString::fromLatin1(loader::endingName(verdict.account->ending)));
    if (verdict.account && verdict.account->bank) {
        const loader::OutcomeAccount& account = *verdict.account;
        fields.insert("bank_state", QString::fromLatin1(loader::bankContentName(account.bankContent)));
        if (account.operation == loader::Operation::Write) {
            fields.insert("line", account.lineReached);
            fields.insert("errors", account.errorReplies);
        }
    }
    if (verdict.account && verdict.account->linkEnding)
        fields.insert("link_end", QString::fromLatin1(loader::linkEndName(verdict.account->linkEnding->kind)));
    if (verdict.account && verdict.account->systemCode != 0)
        fields.insert("system_error", verdict.account->systemCode);
    else if (verdict.systemCode != 0)
        fields.insert("system_error", verdict.systemCode);
    // The verdict's time is its duration: one clock, one reading.
    writeEvent("verdict", fields, verdict.duration);
}

void JsonReport::recordSent(int index)
{
    if (m_writing)
        m_meter.recordSent(index, ProgressMeter::Clock::now());
}

void JsonReport::progressChanged(int percent)
{
    if (!m_writing)
        return;
    m_meter.setPercent(percent);
    const ProgressSnapshot s = m_meter.snapshot(ProgressMeter::Clock::now());
    if (s.percent == m_lastPercent)
        return;
    m_lastPercent = s.percent;
    QJsonObject fields {{"percent", s.percent}, {"record", s.record},       {"records", s.records},
                        {"attempts", s.attempts}, {"errors", s.errors}};
    fields.insert("bytes_per_second", s.bytesPerSecond > 0 ? QJsonValue(qRound(s.bytesPerSecond)) : QJsonValue());
    fields.insert("seconds_left", s.timeLeft ? QJsonValue(static_cast<qint64>(s.timeLeft->count())) : QJsonValue());
    writeEvent("progress", fields);
}

void JsonReport::attemptsChanged(int attempts)
{
    m_meter.setAttempts(attempts);
}

void JsonReport::errorsChanged(int errors)
{
    m_meter.setErrors(errors);
}

void JsonReport::repliesResynchronised(int fromLine, loader::PairingAnomaly cause)
{
    writeEvent("resync", {{"line", fromLine}, {"cause", QString::fromLatin1(loader::pairingAnomalyName(cause))}});
}

void JsonReport::recordsRepeated(int firstLine, loader::RepeatCause cause)
{
    writeEvent("retry", {{"line", firstLine}, {"cause", QString::fromLatin1(loader::repeatCauseName(cause))}});
}
