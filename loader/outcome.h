#pragma once
// How an operation on the board ended, told once for every front end: what
// ended it, the line a write really reached, what the bank holds now, the
// reason, the link's own error and what to do next. The window, ktr06-flash's
// terminal lines, its JSON and its log all word this one account; none of them
// decides on its own what an outcome means.
#include "loader/board_session.h"

#include <chrono>
#include <optional>
#include <string>

namespace loader {

enum class Operation { Probe, Erase, Write };

enum class Ending {
    Done,       // versions read, bank erased, or bank written whole
    NoReply,    // the board did not answer the probe or the erase
    OldLoader,  // the probe met a loader too old for this updater
    NotStarted, // the write's first record was not taken, or no link was open for it
    Incomplete, // the write was given up
    LinkFailed, // the link failed under the operation
    Cancelled,  // stopped from outside (a signal, the window closing)
};

// What the bank holds once the operation has ended.
enum class BankContent {
    Untouched,     // nothing was erased or written
    MaybeErased,   // the erase went out but was not confirmed
    Erased,        // erased, and nothing of the image taken
    PartlyWritten, // the image's lines before `lineReached` were acknowledged; the rest is missing
    Whole,         // every record acknowledged
    // Every record went out and was acknowledged, but a reply after the last
    // one says a reply was credited to the wrong burst somewhere: the bank may
    // hold the whole image or only part of it.
    WholeOrPart,
};

enum class NextStep {
    None,
    RepeatWrite,          // erase and write the bank again
    CheckBoardThenRepeat, // the board did not answer: its power, cable and address, then again
    CheckLinkThenRepeat,  // the link failed: the cable or the network, then again
    UpdateLoader,         // the board's loader is too old for this updater
};

struct OutcomeAccount {
    Operation operation = Operation::Probe;
    Ending ending = Ending::Done;
    std::optional<Bank> bank; // the bank erased or written
    BankContent bankContent = BankContent::Untouched;
    // Lines are counted as the records go out: from 0, the first record, to
    // the end-of-file record, whose number is the image's record count.
    int lineReached = 0; // a write: the image line it stood at when it ended
    int lineCount = 0;   // a write: the image's record count (the last line's number)
    IncompleteReason reason = IncompleteReason::None;
    std::string linkError;                // the link's own message, as its component words it
    std::optional<LinkEnding> linkEnding; // how the link ended under the operation, when it did
    int systemCode = 0;                   // the system's code behind it (errno; negative: the resolver's), 0 if none
    int errorReplies = 0;                 // a write: the "(R)" replies it counted
    std::chrono::milliseconds duration {0};
    NextStep next = NextStep::None;

    bool succeeded() const { return ending == Ending::Done; }
    // Why the link failed, never empty, for every front end: how it ended
    // when it ended under the operation, else the system's code in the
    // project's words, else the component's message, else that it ended.
    std::string linkErrorText() const;
};

// `link`, when given, is the link the operation ran on: how it ended goes
// into the account.
OutcomeAccount accountOf(const ProbeResult& result, const BoardLink* link = nullptr);
OutcomeAccount accountOf(Bank bank, const EraseResult& result, const BoardLink* link = nullptr);
OutcomeAccount accountOf(Bank bank, const WriteResult& result, const FirmwareImage& image,
                         const BoardLink* link = nullptr);
// A write asked for when no link was open any more (the board went away while
// the erase was being confirmed): nothing was sent, the bank stays erased.
OutcomeAccount writeWithoutLink(Bank bank);
// The link could not be opened (a port that does not open, a connection
// refused or unanswered): nothing reached the board, no bank was touched.
OutcomeAccount linkNotOpened(const std::string& error, int code);
// The bank was erased and the write then declined (the technician answered
// "No" to writing it): nothing was sent, the bank stays erased.
OutcomeAccount writeDeclined(Bank bank);

// Names for JSON and logs, read by scripts: never translated. Each comes
// from one table, and every front end uses it.
const char* endingName(Ending ending);
const char* bankContentName(BankContent content);
const char* nextStepName(NextStep step);
const char* linkEndName(LinkEnd end);
const char* repeatCauseName(RepeatCause cause);
const char* pairingAnomalyName(PairingAnomaly anomaly);

// Words for people, through the translation system (context "Outcome").
std::string reasonText(IncompleteReason reason);
std::string nextStepText(NextStep step);
// How a link ended, with the system's words for its code when it has one.
std::string linkEndingText(const LinkEnding& ending);
// The operating system's error code (errno, or the resolver's negative
// codes) in the words of the project's translations, whatever locales the
// machine has: the window and ktr06-flash word it through one table.
std::string systemErrorText(int code);

// A bank as both front ends name it: "M1", "M2", as the board's own texts do.
const char* shownBankName(Bank bank);
// What the bank holds once the account's operation ended, as one clause
// ("M1 holds only part of the image"); empty when no bank was touched.
std::string bankContentText(const OutcomeAccount& account);

} // namespace loader
