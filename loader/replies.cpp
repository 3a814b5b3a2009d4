/*
 * Sorts the board's reply texts into kinds and decides which command a reply can answer. A reply
 * to a command is matched on its first four characters for versions or an old loader, and
 * otherwise whole. A reply to a record is matched on its first three characters, so text after
 * "(N)" still counts. The answers* checks build on these two sorters.
 */
#include "loader/replies.h"

namespace loader {

ReplyKind classifyCommandReply(std::string_view reply)
{
    // substr clamps to the reply's length, so a reply shorter than four characters is compared
    // whole.
    const std::string_view head = reply.substr(0, 4);
    if (head == "(%FB")
        return ReplyKind::Versions;
    if (head == "(%FA" || reply == "[I]" || reply == "[J]" || reply == "[K]" || reply == "[L]")
        return ReplyKind::OldLoader;
    if (reply == "(%E1)")
        return ReplyKind::Bank1Erased;
    if (reply == "(%E2)")
        return ReplyKind::Bank2Erased;
    if (reply == "(N)")
        return ReplyKind::Acknowledged;
    if (reply == "(S)")
        return ReplyKind::SendAgain;
    if (reply == "(R)")
        return ReplyKind::ErrorReport;
    return ReplyKind::Other;
}

ReplyKind classifyRecordReply(std::string_view reply)
{
    const std::string_view head = reply.substr(0, 3);
    if (head == "(N)")
        return ReplyKind::Acknowledged;
    if (head == "(S)")
        return ReplyKind::SendAgain;
    if (head == "(R)")
        return ReplyKind::ErrorReport;
    return ReplyKind::Other;
}

std::string bankVersion(std::string_view versionsReply, Bank bank)
{
    // The versions follow "(%FB": for "(%FB0102)", M1 reads "01" at 4 and M2 reads "02" at 6.
    const std::size_t first = bank == Bank::M1 ? 4 : 6;
    // A reply that ends before the bank's first character gives an empty version, and one that
    // ends after it gives a single character.
    if (first >= versionsReply.size())
        return {};
    return std::string(versionsReply.substr(first, 2));
}

bool answersProbe(std::string_view reply)
{
    const ReplyKind kind = classifyCommandReply(reply);
    return kind == ReplyKind::Versions || kind == ReplyKind::OldLoader;
}

bool answersErase(std::string_view reply, Bank bank)
{
    return classifyCommandReply(reply) == (bank == Bank::M1 ? ReplyKind::Bank1Erased : ReplyKind::Bank2Erased);
}

bool answersRecord(std::string_view reply)
{
    // "(S)" and "(R)" count as answers as well as "(N)".
    return classifyRecordReply(reply) != ReplyKind::Other;
}

} // namespace loader
