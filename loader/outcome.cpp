// The one account of how a probe, an erase or a bank write ended, built from
// the session's results, and the words every front end shares for its parts.
#include "loader/outcome.h"

#include "core/system_error_words.h"
#include "core/translation.h"

namespace loader {

namespace {
// Every link failure is told the same way: the link's words and code are kept and the next step is
// to check the link; callers set the bank and its content themselves.
OutcomeAccount linkFailure(Operation operation, const std::string& error, int code)
{
    OutcomeAccount account;
    account.operation = operation;
    account.ending = Ending::LinkFailed;
    account.linkError = error;
    account.systemCode = code;
    account.next = NextStep::CheckLinkThenRepeat;
    return account;
}

} // namespace

// A link that never opened is told as a failed probe, with the bank and bank content left at the
// account's defaults.
OutcomeAccount linkNotOpened(const std::string& error, int code)
{
    return linkFailure(Operation::Probe, error, code);
}

namespace {

// Versions and Cancelled leave the next step at the account's default; only an old loader or
// silence asks for something to be done.
OutcomeAccount probeAccount(const ProbeResult& result)
{
    OutcomeAccount account;
    account.operation = Operation::Probe;
    switch (result.outcome) {
    case ProbeOutcome::Versions: account.ending = Ending::Done; break;
    case ProbeOutcome::OldLoader:
        account.ending = Ending::OldLoader;
        account.next = NextStep::UpdateLoader;
        break;
    case ProbeOutcome::NoReply:
        account.ending = Ending::NoReply;
        account.next = NextStep::CheckBoardThenRepeat;
        break;
    // linkFailure already sets the operation to Probe, so its account is returned as it comes.
    case ProbeOutcome::LinkFailed: return linkFailure(Operation::Probe, result.error, result.errorCode);
    case ProbeOutcome::Cancelled: account.ending = Ending::Cancelled; break;
    }
    return account;
}

// Every ending but Erased marks the bank as possibly erased, so that case is never ruled out.
OutcomeAccount eraseAccount(Bank bank, const EraseResult& result)
{
    OutcomeAccount account;
    switch (result.outcome) {
    case EraseOutcome::Erased:
        account.ending = Ending::Done;
        account.bankContent = BankContent::Erased;
        break;
    case EraseOutcome::NoReply:
        // The command went out: the board may have erased the bank and said nothing.
        account.ending = Ending::NoReply;
        account.bankContent = BankContent::MaybeErased;
        account.next = NextStep::RepeatWrite;
        break;
    case EraseOutcome::LinkFailed:
        // The whole account is replaced here, so the content is set afterwards, and the operation
        // and bank are set after the switch, where they survive the replacement.
        account = linkFailure(Operation::Erase, result.error, result.errorCode);
        account.bankContent = BankContent::MaybeErased;
        break;
    case EraseOutcome::Cancelled:
        account.ending = Ending::Cancelled;
        account.bankContent = BankContent::MaybeErased;
        account.next = NextStep::RepeatWrite;
        break;
    }
    account.operation = Operation::Erase;
    account.bank = bank;
    return account;
}

OutcomeAccount writeAccount(Bank bank, const WriteResult& result, const FirmwareImage& image)
{
    OutcomeAccount account;
    switch (result.outcome) {
    case WriteOutcome::Complete: account.ending = Ending::Done; break;
    case WriteOutcome::NotStarted: account.ending = Ending::NotStarted; break;
    case WriteOutcome::Incomplete: account.ending = Ending::Incomplete; break;
    // As in eraseAccount, this replaces the account, and everything after the switch is set on top
    // of it.
    case WriteOutcome::LinkFailed: account = linkFailure(Operation::Write, result.error, result.errorCode); break;
    case WriteOutcome::Cancelled: account.ending = Ending::Cancelled; break;
    }
    account.operation = Operation::Write;
    account.bank = bank;
    account.reason = result.reason;
    account.lineCount = image.recordCount();
    account.lineReached = result.outcome == WriteOutcome::Complete ? image.recordCount() : result.lastLine;
    account.errorReplies = result.errorReplies;
    account.duration = result.duration;
    // Line 0 is the first record: until it is acknowledged nothing stands in the bank.
    if (account.ending == Ending::Done)
        account.bankContent = BankContent::Whole;
    else if (account.ending == Ending::NotStarted || account.lineReached <= 0)
        account.bankContent = BankContent::Erased;
    else if (result.reason == IncompleteReason::ReplyAfterEnd)
        account.bankContent = BankContent::WholeOrPart;
    else
        account.bankContent = BankContent::PartlyWritten;
    // A link failure already asks for the link to be checked and keeps that step; any other
    // unfinished ending still without a next step is told to repeat the write.
    if (account.ending != Ending::Done && account.next == NextStep::None)
        account.next = NextStep::RepeatWrite;
    return account;
}

// The link ended under an operation that did not end well: that is what
// ended it, whatever the session made of the silence that followed.
void takeLinkEnding(OutcomeAccount& account, const BoardLink* link)
{
    // Nothing changes without a link, without a recorded ending of that link, or when the
    // operation was Done or Cancelled.
    if (!link || !link->ending() || account.ending == Ending::Done || account.ending == Ending::Cancelled)
        return;
    account.ending = Ending::LinkFailed;
    account.linkEnding = link->ending();
    // The session's reason is dropped, so no incomplete-write reason is shown beside the link
    // ending.
    account.reason = IncompleteReason::None;
    // A code already taken from the session's result is kept; the link's code fills in only for 0.
    if (account.systemCode == 0)
        account.systemCode = link->ending()->systemCode;
    account.next = NextStep::CheckLinkThenRepeat;
}
} // namespace

// The most specific words win: a recorded link ending first, then the system's words for a
// non-zero code, then the link's own words, then a fixed phrase.
std::string OutcomeAccount::linkErrorText() const
{
    if (linkEnding)
        return linkEndingText(*linkEnding);
    if (systemCode != 0)
        return systemErrorText(systemCode);
    if (!linkError.empty())
        return linkError;
    return translate("Outcome", "the link ended");
}

// Each accountOf builds the account from the session's result and then lets the link's recorded
// ending override it; the link may be null.
OutcomeAccount accountOf(const ProbeResult& result, const BoardLink* link)
{
    OutcomeAccount account = probeAccount(result);
    takeLinkEnding(account, link);
    return account;
}

OutcomeAccount accountOf(Bank bank, const EraseResult& result, const BoardLink* link)
{
    OutcomeAccount account = eraseAccount(bank, result);
    takeLinkEnding(account, link);
    return account;
}

OutcomeAccount accountOf(Bank bank, const WriteResult& result, const FirmwareImage& image, const BoardLink* link)
{
    OutcomeAccount account = writeAccount(bank, result, image);
    takeLinkEnding(account, link);
    return account;
}

// The same as writeDeclined except for the next step, which here is to check the link rather than
// simply repeat the write.
OutcomeAccount writeWithoutLink(Bank bank)
{
    OutcomeAccount account;
    account.operation = Operation::Write;
    account.ending = Ending::NotStarted;
    account.bank = bank;
    account.bankContent = BankContent::Erased;
    account.next = NextStep::CheckLinkThenRepeat;
    return account;
}

const char* endingName(Ending ending)
{
    // The verdict's exit codes share these words where they mean the same.
    switch (ending) {
    case Ending::Done: return "complete";
    case Ending::NoReply: return "no_reply";
    case Ending::OldLoader: return "old_loader";
    case Ending::NotStarted: return "not_started";
    case Ending::Incomplete: return "incomplete";
    case Ending::LinkFailed: return "link_failed";
    // Cancelled is named "interrupted" rather than after its enumerator.
    case Ending::Cancelled: return "interrupted";
    }
    return "?";
}

// Like the other name functions here, this gives "?" for a value outside the listed enumerators.
const char* linkEndName(LinkEnd end)
{
    switch (end) {
    case LinkEnd::ClosedByBoard: return "closed_by_board";
    case LinkEnd::Reset: return "reset";
    case LinkEnd::DeviceGone: return "device_gone";
    case LinkEnd::ReadError: return "read_error";
    }
    return "?";
}

const char* repeatCauseName(RepeatCause cause)
{
    switch (cause) {
    case RepeatCause::NoReply: return "no_reply";
    case RepeatCause::ErrorReport: return "error_reply";
    case RepeatCause::AskedAgain: return "asked_again";
    }
    return "?";
}

const char* pairingAnomalyName(PairingAnomaly anomaly)
{
    switch (anomaly) {
    case PairingAnomaly::NoReply: return "no_reply";
    case PairingAnomaly::ReplyNotOwed: return "reply_not_owed";
    case PairingAnomaly::ReplyBeforeSent: return "reply_before_sent";
    case PairingAnomaly::ConflictingReplies: return "conflicting_replies";
    case PairingAnomaly::QuietCheckBroken: return "quiet_check_broken";
    case PairingAnomaly::ReplyTooEarly: return "reply_too_early";
    }
    return "?";
}

// A write that never started on an erased bank, so only the write needs to run again.
OutcomeAccount writeDeclined(Bank bank)
{
    OutcomeAccount account;
    account.operation = Operation::Write;
    account.ending = Ending::NotStarted;
    account.bank = bank;
    account.bankContent = BankContent::Erased;
    account.next = NextStep::RepeatWrite;
    return account;
}

const char* bankContentName(BankContent content)
{
    switch (content) {
    case BankContent::Untouched: return "untouched";
    case BankContent::MaybeErased: return "maybe_erased";
    case BankContent::Erased: return "erased";
    case BankContent::PartlyWritten: return "partly_written";
    case BankContent::Whole: return "whole";
    case BankContent::WholeOrPart: return "whole_or_part";
    }
    return "?";
}

const char* nextStepName(NextStep step)
{
    switch (step) {
    case NextStep::None: return "none";
    case NextStep::RepeatWrite: return "repeat_write";
    case NextStep::CheckBoardThenRepeat: return "check_board";
    case NextStep::CheckLinkThenRepeat: return "check_link";
    case NextStep::UpdateLoader: return "update_loader";
    }
    return "?";
}

// None gives an empty text; every other reason gives one translated sentence.
std::string reasonText(IncompleteReason reason)
{
    switch (reason) {
    case IncompleteReason::None: return {};
    case IncompleteReason::BurstNotAcknowledged:
        return translate("Outcome", "a burst was not acknowledged after every sending");
    case IncompleteReason::AddressNotAcknowledged:
        return translate("Outcome", "an address record was not acknowledged");
    case IncompleteReason::AskedAgainTooOften:
        return translate("Outcome", "the board asked for the same burst again too often");
    case IncompleteReason::OutputNotDrained: return translate("Outcome", "the last bytes did not leave in time");
    case IncompleteReason::RepliesOutOfStep:
        return translate("Outcome", "the board's replies fell out of step with the bursts sent");
    case IncompleteReason::ReplyAfterEnd:
        return translate("Outcome", "a reply came after the last record, while none was owed");
    }
    return {};
}

std::string nextStepText(NextStep step)
{
    switch (step) {
    case NextStep::None: return {};
    case NextStep::RepeatWrite: return translate("Outcome", "run the write again");
    case NextStep::CheckBoardThenRepeat:
        return translate("Outcome", "check that the board is powered and connected, then try again");
    case NextStep::CheckLinkThenRepeat: return translate("Outcome", "check the cable or the network, then try again");
    case NextStep::UpdateLoader:
        return translate("Outcome", "the board's loader must be replaced before it can be updated");
    }
    return {};
}

std::string linkEndingText(const LinkEnding& ending)
{
    std::string text;
    switch (ending.kind) {
    case LinkEnd::ClosedByBoard: text = translate("Outcome", "the board closed the link"); break;
    case LinkEnd::Reset: text = translate("Outcome", "the board reset the connection"); break;
    case LinkEnd::DeviceGone: text = translate("Outcome", "the serial device went away"); break;
    case LinkEnd::ReadError: text = translate("Outcome", "reading from the link failed"); break;
    }
    // A non-zero system code adds its words in parentheses after the sentence for the kind of
    // ending.
    if (ending.systemCode != 0)
        text = fillIn("%1 (%2)", {text, systemErrorText(ending.systemCode)});
    return text;
}

std::string systemErrorText(int code)
{
    return SystemErrors::words(code);
}

const char* shownBankName(Bank bank)
{
    // Any bank other than M1 is shown as M2.
    return bank == Bank::M1 ? "M1" : "M2";
}

std::string bankContentText(const OutcomeAccount& account)
{
    // An account without a bank, and an untouched bank, give an empty text.
    if (!account.bank)
        return {};
    const std::string bank = shownBankName(*account.bank);
    switch (account.bankContent) {
    case BankContent::Untouched: return {};
    case BankContent::MaybeErased: return fillIn(translate("Outcome", "%1 may be erased"), {bank});
    case BankContent::Erased: return fillIn(translate("Outcome", "%1 is erased and holds no firmware"), {bank});
    case BankContent::PartlyWritten: return fillIn(translate("Outcome", "%1 holds only part of the image"), {bank});
    case BankContent::Whole: return fillIn(translate("Outcome", "%1 holds the whole image"), {bank});
    case BankContent::WholeOrPart:
        return fillIn(translate("Outcome", "%1 may hold the whole image or only part of it"), {bank});
    }
    return {};
}

} // namespace loader
