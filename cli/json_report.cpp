/*
 * Turns each FlashEvents call into one JSON object written as one line to the OutputStream. Every
 * line goes through writeEvent, which adds the event name, the target set by runStarted, and the
 * milliseconds since the run's start. Progress lines appear only between writeStarted and
 * finished. In that window, recordSent, attemptsChanged and errorsChanged feed the ProgressMeter,
 * and progressChanged writes a line only when the meter's percent moves. finished turns off
 * progress and writes the verdict, with the core's account spread over fixed keys that are null
 * when the account is absent.
 */
#include "cli/json_report.h"

#include "data/version_info.h"

#include <cmath>

using nlohmann::json;

namespace {
std::string text(std::string_view bytes)
{
    return printableBytes(bytes);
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
    // Reached only when `command` holds a value none of the three cases names; the line then shows
    // "?" rather than nothing.
    return "?";
}
} // namespace

JsonReport::JsonReport(OutputStream& out, RunClock::time_point start) : m_out(out), m_start(start) {}

void JsonReport::writeEvent(const char* event, json fields)
{
    // duration_cast truncates toward zero, so 1999.7 ms since the start is reported as 1999.
    writeEvent(event, std::move(fields),
               std::chrono::duration_cast<std::chrono::milliseconds>(RunClock::now() - m_start));
}

void JsonReport::writeEvent(const char* event, json fields, std::chrono::milliseconds elapsed)
{
    fields["event"] = event;
    // The target is empty before runStarted and for a ports run, so the key is left out rather
    // than written as an empty string.
    if (!m_target.empty())
        fields["target"] = m_target;
    fields["elapsed_ms"] = static_cast<long long>(elapsed.count());
    // Keys in order, no spaces; bytes that are not UTF-8 (a device's name)
    // become U+FFFD rather than end the report.
    const std::string line = fields.dump(-1, ' ', false, json::error_handler_t::replace) + '\n';
    m_out.write(line);
}

void JsonReport::runStarted(const FlashRequest& request, std::string_view /*imageName*/)
{
    // A ports run addresses no board, so m_target stays empty and none of its lines carries a
    // target.
    if (request.command != FlashCommand::Ports)
        m_target = request.target();
    json fields {
        {"command", commandName(request.command)},
        {"updater", std::string(embedded::UpdaterFullVersion)},
        {"carried", embedded::carriedFirmwareVersion()},
    };
    if (request.command == FlashCommand::Write) {
        fields["bank"] = bankNumberOf(request.bank);
        // The file's path, or the carried image in the same words in every language.
        fields["image"]
            = request.imagePath.empty() ? "carried firmware " + embedded::carriedFirmwareVersion() : request.imagePath;
        // The version the bank reports once the image is in it, when known.
        const std::string version
            = request.imagePath.empty() ? embedded::carriedFirmwareVersion() : request.imageVersion;
        // When the version gives no reply characters (nullopt), image_version is written as null
        // rather than guessed.
        const std::optional<std::string> characters = versionReplyCharacters(version);
        fields["image_version"] = characters ? json(bankVersionText(*characters)) : json(nullptr);
        fields["skip_current"] = request.skipCurrent;
        fields["verify"] = request.verify;
    }
    writeEvent("start", fields);
}

void JsonReport::linkOpened(std::string_view description)
{
    writeEvent("link", {{"description", std::string(description)}});
}

void JsonReport::writeVersions(const loader::ProbeResult& result, bool afterWrite)
{
    writeEvent("versions", {{"bank1", bankVersionText(result.bank1Version)},
                            {"bank2", bankVersionText(result.bank2Version)},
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
    // Resetting m_lastPercent to -1 makes the first progressChanged of this write always produce a
    // line, even at 0 %.
    m_meter.start(image, ProgressMeter::Clock::now());
    m_writing = true;
    m_lastPercent = -1;
    writeEvent("write", {{"bank", bankNumberOf(bank)}, {"records", image.recordCount()}});
}

void JsonReport::linkError(std::string_view message)
{
    writeEvent("link_error", {{"message", std::string(message)}});
}

void JsonReport::hangUpDeferred()
{
    writeEvent("hangup", json::object());
}

void JsonReport::portFound(const SerialPortDescription& port)
{
    writeEvent("port", {{"path", port.path}, {"stable_name", port.stableName}, {"description", port.description}});
}

void JsonReport::finished(const Verdict& verdict)
{
    // Cleared first, so progress calls arriving after the verdict neither feed the meter nor write
    // a line; the verdict stays the last progress-related line.
    m_writing = false;
    const std::string_view result = verdictResult(verdict);
    json fields {{"result", std::string(result)},
                 {"exit_code", exitStatus(verdict.code)},
                 {"message", verdict.message},
                 {"hints", verdict.hints},
                 {"duration_ms", static_cast<long long>(verdict.duration.count())}};
    // Every verdict carries the same keys, null where they say nothing (a
    // verdict without a board operation, a write's line after a probe).
    // How the probe, the erase or the write ended, what the bank holds and
    // what to do, by the core's one account.
    const loader::OutcomeAccount* account = verdict.account ? &*verdict.account : nullptr;
    const bool wrote = account && account->operation == loader::Operation::Write;
    fields["ending"] = account ? json(loader::endingName(account->ending)) : json(nullptr);
    fields["bank_state"] = account ? json(loader::bankContentName(account->bankContent)) : json(nullptr);
    fields["next_step"] = account ? json(loader::nextStepName(account->next)) : json(nullptr);
    // line and errors describe how far a write got, so a probe's or an erase's account gives null
    // for both.
    fields["line"] = wrote ? json(account->lineReached) : json(nullptr);
    fields["errors"] = wrote ? json(account->errorReplies) : json(nullptr);
    fields["link_end"]
        = account && account->linkEnding ? json(loader::linkEndName(account->linkEnding->kind)) : json(nullptr);
    // The account's own system code wins when it is not zero. Otherwise the verdict's code is
    // used, and the value is null when both are 0.
    if (account && account->systemCode != 0)
        fields["system_error"] = account->systemCode;
    else
        fields["system_error"] = verdict.systemCode != 0 ? json(verdict.systemCode) : json(nullptr);
    // The verdict's time is its duration: one clock, one reading.
    writeEvent("verdict", fields, verdict.duration);
}

void JsonReport::recordSent(int index)
{
    // Records reported outside a write, before writeStarted or after finished, are not counted by
    // the meter.
    if (m_writing)
        m_meter.recordSent(index, ProgressMeter::Clock::now());
}

void JsonReport::progressChanged(int percent)
{
    if (!m_writing)
        return;
    m_meter.setPercent(percent);
    const ProgressSnapshot s = m_meter.snapshot(ProgressMeter::Clock::now());
    // Only a change of the meter's percent writes a line. For example, calls giving 37, 37 and 38
    // produce two lines, one at 37 and one at 38.
    if (s.percent == m_lastPercent)
        return;
    m_lastPercent = s.percent;
    json fields {{"percent", s.percent},
                 {"record", s.record},
                 {"records", s.records},
                 {"attempts", s.attempts},
                 {"errors", s.errors}};
    // A rate of 1234.6 bytes per second is rounded to 1235. A rate of zero or below means none is
    // known yet and is written as null.
    fields["bytes_per_second"]
        = s.bytesPerSecond > 0 ? json(static_cast<long long>(std::lround(s.bytesPerSecond))) : json(nullptr);
    // seconds_left is null until the meter can estimate the time remaining.
    fields["seconds_left"] = s.timeLeft ? json(static_cast<long long>(s.timeLeft->count())) : json(nullptr);
    writeEvent("progress", fields);
}

void JsonReport::attemptsChanged(int attempts)
{
    // Attempts and errors only update the meter; they show in the next progress line, never in a
    // line of their own.
    m_meter.setAttempts(attempts);
}

void JsonReport::errorsChanged(int errors)
{
    m_meter.setErrors(errors);
}

void JsonReport::repliesResynchronised(int fromLine, loader::PairingAnomaly cause)
{
    writeEvent("resync", {{"line", fromLine}, {"cause", loader::pairingAnomalyName(cause)}});
}

void JsonReport::recordsRepeated(int firstLine, loader::RepeatCause cause)
{
    writeEvent("retry", {{"line", firstLine}, {"cause", loader::repeatCauseName(cause)}});
}
