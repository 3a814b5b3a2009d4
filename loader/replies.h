#pragma once
// What the board says back, and which reply may answer which command.
#include <string>
#include <string_view>

namespace loader {

// The board's two program banks.
enum class Bank { M1 = 1, M2 = 2 };

inline int bankNumber(Bank bank)
{
    return static_cast<int>(bank);
}

enum class ReplyKind {
    Versions,     // "(%FB" + the two banks' versions
    OldLoader,    // "(%FA..." or "[I]" "[J]" "[K]" "[L]": a loader this updater cannot use
    Bank1Erased,  // "(%E1)"
    Bank2Erased,  // "(%E2)"
    Acknowledged, // "(N)": the burst or record was taken
    SendAgain,    // "(S)": the board asks for the same burst again
    ErrorReport,  // "(R)": the board found an error
    Other,
};

// Replies to a command are matched on their first four characters (versions,
// old loader) or whole; replies to records on their first three.
ReplyKind classifyCommandReply(std::string_view reply);
ReplyKind classifyRecordReply(std::string_view reply);

// The two characters of a version reply that give a bank's version; fewer when
// the reply is shorter.
std::string bankVersion(std::string_view versionsReply, Bank bank);

// The replies each command can have; anything else on the link is not its answer.
bool answersProbe(std::string_view reply);
bool answersErase(std::string_view reply, Bank bank);
bool answersRecord(std::string_view reply);

} // namespace loader
