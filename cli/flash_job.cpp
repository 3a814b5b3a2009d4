/*
 * Runs one command of the updater, from the parsed request to an exit code, and reports every step
 * to a FlashEvents consumer. run checks the image, the confirmation and the needed version before
 * opening a serial or TCP link, and runOnLink then probes the board. A write goes on in writeBank,
 * which confirms, erases and writes, and with --verify verifyBank probes once more. Every ending
 * passes through finish and report: they build one Verdict, word its sentences in the user's
 * language and again in English, and hand it to finished. m_probed carries the probe's account
 * into verdicts until the erase starts and is cleared from then on.
 */
#include "cli/flash_job.h"

#include "loader/linked_observer.h"

#include "cli/session_log.h"
#include "cli/terminal.h"
#include "core/exception.h"
#include "core/translation.h"
#include "data/version_info.h"
#include "loader/hex_image_check.h"
#include "loader/linked_observer.h"
#include "loader/serial_link.h"
#include "loader/tcp_link.h"
#include "net/socket_types.h"
#include "net/tcp_client.h"
#include "net/tcp_connection.h"
#include "serial/open_failure.h"
#include "serial/serial_port.h"

#include <algorithm>
#include <cerrno>

namespace {
// What the bank holds, as the end of a verdict says it: the window's words.
std::string bankContentSentence(const loader::OutcomeAccount& account)
{
    // An untouched bank gets the command line's own words; every other bank state takes the
    // loader's wording for the account.
    if (account.bankContent == loader::BankContent::Untouched)
        return translate("FlashJob", "nothing was erased");
    return loader::bankContentText(account);
}

// A link's error in the command line's own words: the system's, on one line.
std::string linkErrorWords(const std::exception& error)
{
    // An Exception that carries a system code is worded from that code alone. Any other error uses
    // what(), with line breaks turned into blanks, because verdicts and log lines stay on one
    // line.
    if (const auto* known = dynamic_cast<const Exception*>(&error); known && known->systemCode() != 0)
        return loader::systemErrorText(known->systemCode());
    std::string text = error.what();
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

const std::string& bankVersionIn(const loader::ProbeResult& probe, loader::Bank bank)
{
    // Any bank other than M1 reads the second version. The returned reference stays valid only
    // while the probe result lives.
    return bank == loader::Bank::M1 ? probe.bank1Version : probe.bank2Version;
}

// What to do next, as the account says, for the verdict's hints.
std::vector<FlashJob::Sentence> hintsOf(const loader::OutcomeAccount& account)
{
    if (account.next == loader::NextStep::None)
        return {};
    // The step is captured by value and worded only when the sentence is called. This lets report
    // say it once in the user's language and once in the log's.
    const loader::NextStep next = account.next;
    return {[next] { return loader::nextStepText(next); }};
}

// While it lives, a signal cancels every wait of the link (at once when one
// came already).
class CancelOnSignal {
public:
    CancelOnSignal(InterruptionWatch& watch, loader::BoardLink& link) : m_watch(watch)
    {
        // The callback covers signals from now on, and the interrupted() check covers one that
        // came before it was set, so no signal falls between the two.
        m_watch.setOnInterrupted([&link] { link.cancel(); });
        if (m_watch.interrupted())
            link.cancel();
    }
    // The object is declared after its link in run, so it is destroyed first. Clearing the
    // callback here means a late signal never cancels a link that is gone.
    ~CancelOnSignal() { m_watch.setOnInterrupted(nullptr); }
    // Copying is refused: a copy's destructor would clear the callback that the original still
    // relies on.
    CancelOnSignal(const CancelOnSignal&) = delete;
    CancelOnSignal& operator=(const CancelOnSignal&) = delete;

private:
    InterruptionWatch& m_watch;
};
} // namespace

FlashJob::FlashJob(const FlashRequest& request, const loader::SessionTimings& timings, FlashEvents& events,
                   EraseQuestion question, InterruptionWatch& watch, RunClock::time_point start)
    : m_request(request), m_timings(timings), m_events(events), m_question(std::move(question)), m_watch(watch),
      m_start(start)
{
}

// The verdict's sentences are said in the user's language for the terminal
// and the JSON, and once more in English for the log.
ExitCode FlashJob::report(Verdict verdict, const Sentence& message, const std::vector<Sentence>& hints)
{
    // Whatever else can be done, the account's next step is among the hints.
    const loader::NextStep next = verdict.account ? verdict.account->next : loader::NextStep::None;
    // say runs twice, once per language. The sentences are callables, so each translate inside
    // them follows the language in force at the moment of the call.
    const auto say = [&message, &hints, next](std::string& said, std::vector<std::string>& saidHints) {
        said = message ? message() : std::string();
        for (const Sentence& hint : hints)
            saidHints.push_back(hint());
        const std::string step = loader::nextStepText(next);
        // The account's next step is added only when no hint already has the same words. hintsOf
        // gives that very step, so it appears once, not twice.
        if (!step.empty() && std::find(saidHints.begin(), saidHints.end(), step) == saidHints.end())
            saidHints.push_back(step);
    };
    say(verdict.message, verdict.hints);
    // The second pass fills logMessage and logHints in the log's English, leaving the user's
    // wording untouched.
    inLogLanguage([&] { say(verdict.logMessage, verdict.logHints); });
    // Duration is taken just before the verdict is told, so it covers the whole run.
    verdict.duration = std::chrono::duration_cast<std::chrono::milliseconds>(RunClock::now() - m_start);
    m_events.finished(verdict);
    // An output that failed while the verdict itself was being written still makes the exit code
    // Failure, even though the verdict already shown carried the earlier code.
    return m_events.outputFailure().empty() ? verdict.code : ExitCode::Failure;
}

ExitCode FlashJob::finish(ExitCode code, const Sentence& message, bool unchanged)
{
    Verdict verdict;
    verdict.code = code;
    verdict.unchanged = unchanged;
    // Before the erase, m_probed holds the probe's account, so a refusal or an interruption there
    // still tells what the probe found. From the erase on it is empty, and the verdict carries no
    // account.
    verdict.account = m_probed;
    // An interruption marks the copied account Cancelled, so that it agrees with the Interrupted
    // code.
    if (verdict.account && code == ExitCode::Interrupted)
        verdict.account->ending = loader::Ending::Cancelled;
    return report(std::move(verdict), message, {});
}

ExitCode FlashJob::finish(ExitCode code, const Sentence& message, std::vector<Sentence> hints,
                          std::optional<loader::OutcomeAccount> account)
{
    Verdict verdict;
    verdict.code = code;
    // The caller gives the account, or none. m_probed plays no part in this overload.
    verdict.account = std::move(account);
    return report(std::move(verdict), message, hints);
}

ExitCode FlashJob::finishUnopened(const Sentence& message, std::vector<Sentence> hints, int systemCode)
{
    Verdict verdict;
    verdict.code = ExitCode::LinkFailed;
    verdict.systemCode = systemCode;
    // The same account as every other ending: nothing reached the board.
    verdict.account = loader::linkNotOpened({}, systemCode);
    return report(std::move(verdict), message, hints);
}

std::string FlashJob::imageName() const
{
    // Probe commands, and a write without --image, name the carried firmware; run makes the same
    // test.
    const bool carried = m_request.command != FlashCommand::Write || m_request.imagePath.empty();
    return carried ? fillIn(translate("FlashJob", "carried firmware %1"), {embedded::carriedFirmwareVersion()})
                   : m_request.imagePath;
}

// An erase or a write that did not end well: what ended it, where the write
// stood, what the bank holds; what to do goes apart, as a hint.
ExitCode FlashJob::finishFailed(const loader::OutcomeAccount& account)
{
    using loader::Ending;
    const bool write = account.operation == loader::Operation::Write;
    // Incomplete is the default, and NotStarted and Incomplete keep it.
    ExitCode code = ExitCode::Incomplete;
    switch (account.ending) {
    case Ending::Done:
    // Done and OldLoader are not endings a failed erase or write should report. They go through
    // the overload that carries m_probed, which is already reset, so no account is attached.
    case Ending::OldLoader:
        return finish(ExitCode::Failure, [] { return translate("FlashJob", "unexpected outcome"); });
    case Ending::NoReply: code = ExitCode::NoReply; break;
    case Ending::NotStarted:
    case Ending::Incomplete: break;
    // A link that fails during the write leaves a partly written bank and is Incomplete. One that
    // fails during the erase is LinkFailed.
    case Ending::LinkFailed: code = write ? ExitCode::Incomplete : ExitCode::LinkFailed; break;
    case Ending::Cancelled: code = ExitCode::Interrupted; break;
    }
    // account is captured by reference. The sentence is called only inside report, while account
    // still lives.
    const auto message = [&account, write]() -> std::string {
        // An account without a bank leaves the bank's name empty in the sentence.
        const std::string bank = account.bank ? loader::shownBankName(*account.bank) : std::string();
        const std::string holds = bankContentSentence(account);
        // lineReached and lineCount fill "record %2 of %3". For example, 120 and 800 read "stopped
        // at record 120 of 800".
        const std::string line = std::to_string(account.lineReached);
        const std::string count = std::to_string(account.lineCount);
        switch (account.ending) {
        case Ending::NoReply: return fillIn(translate("FlashJob", "no reply to the erase of %1: %2"), {bank, holds});
        case Ending::NotStarted:
            return fillIn(
                translate("FlashJob", "the write of %1 did not start, the board did not take the first record: %2"),
                {bank, holds});
        case Ending::Incomplete:
            return fillIn(translate("FlashJob", "the write of %1 stopped at record %2 of %3: %4; %5"),
                          {bank, line, count, loader::reasonText(account.reason), holds});
        case Ending::LinkFailed:
            // The placeholders are numbered, so %1 stays the bank even where the sentence puts the
            // record first.
            return write
                       ? fillIn(translate("FlashJob", "the link failed at record %2 of %3 of the write of %1: %4; %5"),
                                {bank, line, count, account.linkErrorText(), holds})
                       : fillIn(translate("FlashJob", "the link failed during the erase of %1: %2; %3"),
                                {bank, account.linkErrorText(), holds});
        case Ending::Cancelled:
            return write ? fillIn(translate("FlashJob", "the write of %1 was interrupted at record %2 of %3: %4"),
                                  {bank, line, count, holds})
                         : fillIn(translate("FlashJob", "interrupted during the erase: %1"), {holds});
        case Ending::Done:
        case Ending::OldLoader: break;
        }
        return {};
    };
    return finish(code, message, hintsOf(account), account);
}

std::optional<ExitCode> FlashJob::stopBeforeTouching(const Sentence& untouched)
{
    // Called before each step that would touch the board further. An interruption puts
    // "interrupted; " before the given sentence, and a lost output ends the run as Failure.
    if (m_watch.interrupted())
        return finish(ExitCode::Interrupted,
                      [&] { return fillIn(translate("FlashJob", "interrupted; %1"), {untouched()}); });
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
    // Reading at most one byte past the limit bounds memory for a file of any size, yet still
    // shows whether the file exceeds the limit.
    const FileContent content = readFileUnlessInterrupted(path, loader::MaxHexImageBytes + 1);
    // A signal while waiting for a named pipe's writer ends the run before any check.
    if (content.interrupted)
        return finish(ExitCode::Interrupted, [&] {
            return fillIn(translate("FlashJob", "interrupted while reading %1; nothing was sent to the board"), {path});
        });
    if (!content.error.empty())
        return finish(ExitCode::ImageRefused, [&] { return path + ": " + content.error; });
    // Read only one byte past the limit: its size is the file's, where known.
    if (content.bytes.size() > loader::MaxHexImageBytes)
        return finish(ExitCode::ImageRefused, [&] {
            const std::string limit = std::to_string(loader::MaxHexImageBytes);
            // fileSize is negative when the size is not known, as for a pipe. The message then
            // says only "more than" the limit.
            return content.fileSize >= 0
                       ? fillIn(translate("FlashJob", "%1: larger than any image the board takes (%2 "
                                                      "bytes, at most %3); nothing was sent"),
                                {path, std::to_string(content.fileSize), limit})
                       : fillIn(translate("FlashJob", "%1: larger than any image the board takes (more "
                                                      "than %2 bytes); nothing was sent"),
                                {path, limit});
        });
    auto checked = loader::checkHexImage(content.bytes);
    if (auto* problem = std::get_if<loader::HexImageProblem>(&checked)) {
        const std::string where
            = problem->line > 0 ? std::string(":").append(std::to_string(problem->line)) : std::string();
        return finish(ExitCode::ImageRefused, [&] {
            return fillIn(translate("FlashJob", "%1: %2; nothing was sent"), {path + where, problem->reason});
        });
    }
    // The checked image lives in m_fileImage, so the plain pointer m_image stays valid for the
    // whole job.
    m_fileImage.emplace(std::move(std::get<loader::FirmwareImage>(checked)));
    m_image = &*m_fileImage;
    return std::nullopt;
}

ExitCode FlashJob::run()
{
    const bool carried = m_request.command != FlashCommand::Write || m_request.imagePath.empty();
    // The version is turned into the characters a board reply would carry, so it compares directly
    // with bankVersionIn. A version that cannot be put that way leaves it empty, and a check
    // further on refuses that.
    m_imageVersion = versionReplyCharacters(carried ? embedded::carriedFirmwareVersion() : m_request.imageVersion)
                         .value_or(std::string());
    // runStarted comes first, before any check, as the interface requires.
    m_events.runStarted(m_request, imageName());
    const Sentence nothingSent = [] { return translate("FlashJob", "nothing was sent to the board"); };
    // The first stop comes before the image is read: an interruption, or an output already lost.
    if (auto stop = stopBeforeTouching(nothingSent))
        return *stop;

    if (carried) {
        m_image = &loader::FirmwareImage::carried();
    } else if (auto refused = loadImage()) {
        return *refused;
    }

    // Refused before the link is opened: nothing reaches the board.
    if (m_request.command == FlashCommand::Write && !m_request.assumeYes && !m_question.canAsk)
        return finish(ExitCode::NotConfirmed, [&] {
            return fillIn(translate("FlashJob",
                                    "standard input is not a terminal, so the erase cannot be confirmed; add --yes to "
                                    "erase bank %1 without asking"),
                          {std::to_string(loader::bankNumber(m_request.bank))});
        });
    // Comparing needs a known image version. Without one, --skip-current could never match and
    // --verify could never pass, so the run ends before the board is touched.
    if (m_request.command == FlashCommand::Write && (m_request.skipCurrent || m_request.verify)
        && m_imageVersion.empty())
        return finish(ExitCode::Failure, [&] {
            return fillIn(
                translate("FlashJob", "the version of %1 is not known, so %2 cannot compare it with the bank's"),
                {imageName(), m_request.skipCurrent ? "--skip-current" : "--verify"});
        });
    // Checked again because reading the image, from a pipe for example, can take a while.
    if (auto stop = stopBeforeTouching(nothingSent))
        return *stop;

    // Errors a link raises while its events are handled (a device pulled out)
    // are told; the session then sees the link fail.
    setUnhandledErrorHandler([this](const std::exception& error) { m_events.linkError(linkErrorWords(error)); });
    struct ResetHandler {
        ~ResetHandler() { setUnhandledErrorHandler(nullptr); }
    } resetHandler;

    if (m_request.usesSerial()) {
        SerialPort port;
        loader::SerialLink link(port);
        // Made before the open, so from here on a signal cancels the link's waits.
        CancelOnSignal cancelOnSignal(m_watch, link);
        try {
            link.open(m_request.serialPort);
        } catch (const SerialOpenError& error) {
            const OpenFailureExplanation& why = error.explanation();
            const auto message = [&] {
                // The serial component words the system's code through the project's table.
                std::string said = fillIn(translate("FlashJob", "cannot open %1: %2"),
                                          {why.path.empty() ? m_request.serialPort : why.path, why.reason});
                // Ports present are joined with commas, for example "(ports present: /dev/ttyUSB0,
                // /dev/ttyUSB1)". An empty list with absent set says none are present; otherwise
                // nothing is added.
                if (!why.present.empty()) {
                    std::string present;
                    for (const std::string& presentPort : why.present)
                        present += (present.empty() ? "" : ", ") + presentPort;
                    said += ' ' + fillIn(translate("FlashJob", "(ports present: %1)"), {present});
                } else if (why.absent) {
                    said += ' ' + translate("FlashJob", "(no serial ports are present)");
                }
                return said;
            };
            // The serial component words its reason and hints once, in the user's language.
            std::vector<Sentence> hints;
            for (const std::string& hint : why.hints)
                hints.push_back([hint] { return hint; });
            return finishUnopened(message, std::move(hints), error.systemCode());
        } catch (const std::exception& error) {
            // Errors other than an Exception carry no system code, so 0 is passed.
            const auto* known = dynamic_cast<const Exception*>(&error);
            return finishUnopened(
                [&] {
                    return fillIn(translate("FlashJob", "cannot open %1: %2"),
                                  {m_request.serialPort, linkErrorWords(error)});
                },
                {}, known ? known->systemCode() : 0);
        }
        const ExitCode code = runOnLink(link);
        // The link is closed after runOnLink, whatever code it returned.
        link.close();
        return code;
    }
    TcpClient client;
    loader::TcpLink link(client, m_timings);
    CancelOnSignal cancelOnSignal(m_watch, link);
    // An empty string means connected. --connect-timeout, in milliseconds, overrides the deadline
    // from the timings.
    const std::string failure = link.connect(
        m_request.host, m_request.tcpPort,
        m_request.connectTimeout ? std::chrono::milliseconds(*m_request.connectTimeout) : m_timings.connectDeadline);
    if (!failure.empty()) {
        // A cancelled connect is told as an interruption, not a link failure. Its account is empty
        // apart from the Cancelled ending.
        if (link.cancelled()) {
            // A link was tried: nothing reached the board.
            loader::OutcomeAccount untouched;
            untouched.ending = loader::Ending::Cancelled;
            return finish(
                ExitCode::Interrupted,
                [&] {
                    return fillIn(
                        translate("FlashJob", "interrupted while connecting to %1; nothing was sent to the board"),
                        {m_request.target()});
                },
                {}, untouched);
        }
        const int code = link.connectFailureCode();
        return finishUnopened(
            [&] {
                // Nobody answering in the command line's words; a refusal or a
                // failed lookup comes worded by the network room already.
                const std::string reason
                    = describeConnectFailure(code).noAnswer ? translate("FlashJob", "no answer") : failure;
                return fillIn(translate("FlashJob", "cannot connect to %1: %2"), {m_request.target(), reason});
            },
            {}, code);
    }
    const ExitCode code = runOnLink(link);
    // The TCP client is closed rather than the link.
    client.close();
    return code;
}

ExitCode FlashJob::runOnLink(loader::BoardLink& link)
{
    // The opened link is told before the probe, so every consumer knows which link the replies
    // come from.
    m_events.linkOpened(link.description());

    loader::LinkedObserver events(m_events, link);
    const loader::ProbeResult probe = loader::BoardSession(link, *m_image, &events, m_timings).probe();
    const loader::OutcomeAccount probed = loader::accountOf(probe, &link);
    // The link ended under the probe: that, not the silence after it, is the verdict.
    if (probed.ending == loader::Ending::LinkFailed)
        return finish(
            ExitCode::LinkFailed,
            [&] {
                return fillIn(translate("FlashJob", "the link to %1 failed: %2"),
                              {m_request.target(), probed.linkErrorText()});
            },
            hintsOf(probed), probed);
    switch (probe.outcome) {
    case loader::ProbeOutcome::Versions:
        m_events.versionsRead(probe);
        // m_probed is set only when versions were read. Every other ending is told with the
        // probe's account passed directly.
        m_probed = probed;
        break;
    case loader::ProbeOutcome::OldLoader:
        return finish(
            ExitCode::OldLoader,
            [&] {
                return fillIn(translate("FlashJob", "the board's loader answered %1: it is too old for this updater"),
                              {printableBytes(probe.reply)});
            },
            hintsOf(probed), probed);
    case loader::ProbeOutcome::NoReply:
        return finish(
            ExitCode::NoReply,
            [&] { return fillIn(translate("FlashJob", "no reply from the board on %1"), {m_request.target()}); },
            hintsOf(probed), probed);
    case loader::ProbeOutcome::LinkFailed:
        return finish(
            ExitCode::LinkFailed,
            [&] {
                return fillIn(translate("FlashJob", "the link to %1 failed: %2"),
                              {m_request.target(), probed.linkErrorText()});
            },
            hintsOf(probed), probed);
    case loader::ProbeOutcome::Cancelled:
        return finish(
            ExitCode::Interrupted, [] { return translate("FlashJob", "interrupted; nothing was erased"); }, {}, probed);
    }
    // The probe's own account, as for every other ending of a probe.
    if (m_request.command == FlashCommand::Probe)
        return finish(ExitCode::Success, Sentence(), {}, probed);
    // The bank already boots this image: a fleet run that comes again writes nothing.
    if (m_request.skipCurrent && bankVersionIn(probe, m_request.bank) == m_imageVersion)
        return finish(
            ExitCode::Success,
            [&] {
                return fillIn(translate("FlashJob", "bank %1 already holds firmware %2: nothing written"),
                              {std::to_string(loader::bankNumber(m_request.bank)), bankVersionText(m_imageVersion)});
            },
            true);
    return writeBank(link);
}

ExitCode FlashJob::writeBank(loader::BoardLink& link)
{
    const loader::Bank bank = m_request.bank;
    if (!m_request.assumeYes) {
        const std::string question
            = fillIn(translate("FlashJob", "erase bank %1 of the board on %2 and write %3?"),
                     {std::to_string(loader::bankNumber(bank)), m_request.target(), imageName()});
        // Without an ask function the answer counts as no.
        const bool yes = m_question.ask && m_question.ask(question);
        // A signal during the question may set the watch or cancel the link. It is checked before
        // the answer, so an interrupted prompt is not told as a refusal.
        if (m_watch.interrupted() || link.cancelled())
            return finish(ExitCode::Interrupted,
                          [] { return translate("FlashJob", "interrupted; nothing was erased"); });
        if (!yes)
            return finish(ExitCode::NotConfirmed,
                          [] { return translate("FlashJob", "not confirmed; nothing was erased"); });
    }
    // From the erase on, the whole image is the safest end: a hang-up lets
    // the write finish (told once, in the log and the JSON lines).
    m_watch.deferHangUps();
    m_watch.setOnHangUpDeferred([this] { m_events.hangUpDeferred(); });
    struct ForgetHangUpHandler {
        InterruptionWatch& watch;
        ~ForgetHangUpHandler() { watch.setOnHangUpDeferred(nullptr); }
    } forgetHangUpHandler {m_watch};
    // This is the last chance to stop with the bank untouched.
    if (auto stop = stopBeforeTouching([] { return translate("FlashJob", "nothing was erased"); }))
        return *stop;

    // From here on the bank is touched: the verdict tells the erase's or the write's account.
    m_probed.reset();
    m_events.eraseStarted(bank);
    loader::LinkedObserver events(m_events, link);
    const loader::EraseResult erased = loader::BoardSession(link, *m_image, &events, m_timings).erase(bank);
    const loader::OutcomeAccount erasure = loader::accountOf(bank, erased, &link);
    // A failed erase goes to finishFailed before any write event is told.
    if (!erasure.succeeded())
        return finishFailed(erasure);
    m_events.bankErased(bank);

    m_events.writeStarted(bank, *m_image);
    // Each step builds a fresh BoardSession over the same link, image, observer and timings.
    const loader::WriteResult written = loader::BoardSession(link, *m_image, &events, m_timings).writeBank();
    const loader::OutcomeAccount account = loader::accountOf(bank, written, *m_image, &link);
    // writeEnded is told whether the write succeeded or not, and before the verdict.
    m_events.writeEnded(account);
    if (!account.succeeded())
        return finishFailed(account);
    // The sentence captures this and bank. It is worded later, either by finish or inside
    // verifyBank's success sentence.
    const Sentence complete = [this, bank] {
        return fillIn(translate("FlashJob", "%1 written completely: %2, %3 records"),
                      {loader::shownBankName(bank), imageName(), std::to_string(m_image->recordCount())});
    };
    return m_request.verify ? verifyBank(link, complete) : finish(ExitCode::Success, complete, {}, account);
}

// The board offers no read-back: what can be checked is that the bank now
// reports the version of the image just written.
ExitCode FlashJob::verifyBank(loader::BoardLink& link, const Sentence& written)
{
    const int bank = loader::bankNumber(m_request.bank);
    loader::LinkedObserver events(m_events, link);
    const loader::ProbeResult probe = loader::BoardSession(link, *m_image, &events, m_timings).probe();
    const loader::OutcomeAccount probed = loader::accountOf(probe, &link);
    // A link failure under the second probe is NotVerified, not LinkFailed, because the write did
    // finish. These verdicts go through the overload carrying m_probed, which is reset, so they
    // carry no account.
    if (probed.ending == loader::Ending::LinkFailed)
        return finish(ExitCode::NotVerified, [&] {
            return fillIn(
                translate("FlashJob",
                          "bank %1 was written completely, but the link failed before its version was read: %2"),
                {std::to_string(bank), probed.linkErrorText()});
        });
    switch (probe.outcome) {
    case loader::ProbeOutcome::Versions: {
        m_events.versionsAfterWrite(probe);
        // Copied, so the comparison and the sentences use the version this probe read.
        const std::string reported = bankVersionIn(probe, m_request.bank);
        if (reported == m_imageVersion)
            return finish(ExitCode::Success, [&] {
                return fillIn(translate("FlashJob", "%1; the board now reports firmware %2 in bank %3"),
                              {written(), bankVersionText(reported), std::to_string(bank)});
            });
        // A mismatch shows both versions as the window does, for example "5.5" against the image's
        // "5.6".
        return finish(ExitCode::NotVerified, [&] {
            return fillIn(
                translate("FlashJob",
                          "bank %1 was written completely, but the board now reports firmware %2 there, not the "
                          "image's %3"),
                {std::to_string(bank), bankVersionText(reported), bankVersionText(m_imageVersion)});
        });
    }
    case loader::ProbeOutcome::OldLoader:
        return finish(ExitCode::NotVerified, [&] {
            return fillIn(
                translate("FlashJob",
                          "bank %1 was written completely, but after the write the board's loader answered %2"),
                {std::to_string(bank), printableBytes(probe.reply)});
        });
    case loader::ProbeOutcome::NoReply:
        return finish(ExitCode::NotVerified, [&] {
            return fillIn(
                translate("FlashJob",
                          "bank %1 was written completely, but the board did not answer the probe after the write"),
                {std::to_string(bank)});
        });
    case loader::ProbeOutcome::LinkFailed:
        return finish(ExitCode::NotVerified, [&] {
            return fillIn(
                translate("FlashJob",
                          "bank %1 was written completely, but the link failed before its version was read: %2"),
                {std::to_string(bank), probed.linkErrorText()});
        });
    // A signal during the verification probe is Interrupted, even though the bank was written
    // completely.
    case loader::ProbeOutcome::Cancelled:
        return finish(ExitCode::Interrupted, [&] {
            return fillIn(
                translate("FlashJob", "interrupted after the write: bank %1 was written completely but not verified"),
                {std::to_string(bank)});
        });
    }
    // Reached only for a probe outcome that the switch does not list.
    return finish(ExitCode::Failure, [] { return translate("FlashJob", "unexpected outcome"); });
}
