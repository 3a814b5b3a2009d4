/*
 * Passes each run and session event to every consumer, in the order the consumers were added. The
 * file also gives the verdict's result name and two helpers that turn raw reply bytes into text a
 * person can read. Most forwarders hand their arguments on unchanged through each(). finished
 * works differently: before telling each consumer, it asks all consumers for an output failure
 * again. A failure that arose while an earlier consumer wrote its verdict therefore reaches the
 * later ones as a Failure verdict naming the lost output.
 */
#include "cli/flash_events.h"

std::string_view verdictResult(const Verdict& verdict)
{
    // "unchanged" counts only while the code is still Success. A verdict that finished turned into
    // Failure has unchanged cleared, and so reports the code's name.
    if (verdict.unchanged && verdict.code == ExitCode::Success)
        return "unchanged";
    return exitCodeName(verdict.code);
}

void FlashEventsFanOut::runStarted(const FlashRequest& request, std::string_view imageName)
{
    each([&](FlashEvents& c) { c.runStarted(request, imageName); });
}

void FlashEventsFanOut::linkOpened(std::string_view description)
{
    each([&](FlashEvents& c) { c.linkOpened(description); });
}

void FlashEventsFanOut::versionsRead(const loader::ProbeResult& result)
{
    each([&](FlashEvents& c) { c.versionsRead(result); });
}

void FlashEventsFanOut::versionsAfterWrite(const loader::ProbeResult& result)
{
    each([&](FlashEvents& c) { c.versionsAfterWrite(result); });
}

void FlashEventsFanOut::eraseStarted(loader::Bank bank)
{
    each([&](FlashEvents& c) { c.eraseStarted(bank); });
}

void FlashEventsFanOut::bankErased(loader::Bank bank)
{
    each([&](FlashEvents& c) { c.bankErased(bank); });
}

void FlashEventsFanOut::writeStarted(loader::Bank bank, const loader::FirmwareImage& image)
{
    each([&](FlashEvents& c) { c.writeStarted(bank, image); });
}

void FlashEventsFanOut::writeEnded(const loader::OutcomeAccount& result)
{
    each([&](FlashEvents& c) { c.writeEnded(result); });
}

void FlashEventsFanOut::linkError(std::string_view message)
{
    each([&](FlashEvents& c) { c.linkError(message); });
}

void FlashEventsFanOut::hangUpDeferred()
{
    each([](FlashEvents& c) { c.hangUpDeferred(); });
}

void FlashEventsFanOut::portFound(const SerialPortDescription& port)
{
    each([&](FlashEvents& c) { c.portFound(port); });
}

void FlashEventsFanOut::finished(const Verdict& verdict)
{
    for (FlashEvents* consumer : m_consumers) {
        // Every consumer gets a fresh copy of the original verdict, so one consumer's rewrite
        // never stacks onto the next.
        Verdict told = verdict;
        // The failure is asked for again on each pass, because the previous consumer's own
        // finished may just have failed to write.
        const std::string failure = outputFailure();
        // A verdict that already names an output failure passes as it is, so the failure is never
        // prefixed twice.
        if (!failure.empty() && told.outputFailure.empty()) {
            told.code = ExitCode::Failure;
            told.unchanged = false;
            // The failure leads the sentence. For example, "cannot write standard output: No space
            // left on device" and "no reply from the board on COM3" become "cannot write standard
            // output: No space left on device; no reply from the board on COM3".
            told.message = told.message.empty() ? failure : failure + "; " + told.message;
            // An empty log message means the log shows the message itself, which already carries
            // the failure. Only a log message that is present gets its own prefix.
            if (!told.logMessage.empty())
                told.logMessage = failure + "; " + told.logMessage;
            told.outputFailure = failure;
        }
        consumer->finished(told);
    }
}

std::string FlashEventsFanOut::outputFailure() const
{
    // The first non-empty reason in consumer order wins; reasons from later consumers are not
    // reported.
    for (const FlashEvents* consumer : m_consumers)
        if (std::string failure = consumer->outputFailure(); !failure.empty())
            return failure;
    return {};
}

void FlashEventsFanOut::commandSent(std::string_view command)
{
    each([&](FlashEvents& c) { c.commandSent(command); });
}

void FlashEventsFanOut::replyReceived(std::string_view reply)
{
    each([&](FlashEvents& c) { c.replyReceived(reply); });
}

void FlashEventsFanOut::replyIgnored(std::string_view reply)
{
    each([&](FlashEvents& c) { c.replyIgnored(reply); });
}

void FlashEventsFanOut::recordSent(int index)
{
    each([&](FlashEvents& c) { c.recordSent(index); });
}

void FlashEventsFanOut::progressChanged(int percent)
{
    each([&](FlashEvents& c) { c.progressChanged(percent); });
}

void FlashEventsFanOut::attemptsChanged(int attempts)
{
    each([&](FlashEvents& c) { c.attemptsChanged(attempts); });
}

void FlashEventsFanOut::errorsChanged(int errors)
{
    each([&](FlashEvents& c) { c.errorsChanged(errors); });
}

void FlashEventsFanOut::repliesResynchronised(int fromLine, loader::PairingAnomaly cause)
{
    each([&](FlashEvents& c) { c.repliesResynchronised(fromLine, cause); });
}

void FlashEventsFanOut::recordsRepeated(int firstLine, loader::RepeatCause cause)
{
    each([&](FlashEvents& c) { c.recordsRepeated(firstLine, cause); });
}

std::string printableBytes(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (char c : bytes) {
        // The cast to unsigned char keeps bytes above 0x7F from going negative, so the nibbles
        // index digits as 8 to F.
        const auto code = static_cast<unsigned char>(c);
        // A backslash is escaped too, so that a reply holding the text \x41 cannot be mistaken for
        // an escaped byte. For example, 'A', 0x0D and '\\' become A\x0D\x5C.
        if (code >= 0x20 && code < 0x7F && c != '\\') {
            text += c;
        } else {
            text += "\\x";
            text += digits[code >> 4];
            text += digits[code & 0xF];
        }
    }
    return text;
}

std::string bankVersionText(std::string_view version)
{
    // The window shows the first character, a dot and the second; a short
    // reply shows what it has.
    std::string text = printableBytes(version.substr(0, 1));
    // The dot is always written. "56" gives "5.6", "5" gives "5." and an empty version gives ".".
    // Each character passes through printableBytes, so a control byte shows as \xHH.
    text += '.';
    if (version.size() > 1)
        text += printableBytes(version.substr(1, 1));
    return text;
}
