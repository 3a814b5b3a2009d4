// Which reply is which, and which reply may answer which command.
#include "loader/replies.h"

#include <gtest/gtest.h>

#include <string>

using loader::Bank;
using loader::ReplyKind;

namespace {

// One row per reply string, giving what each classifier and matcher must say about it.
struct Case {
    std::string reply;
    ReplyKind command; // as the answer to a command
    // A string can be classified differently here than as a command reply: "(N)x)" is Other as a
    // command reply but Acknowledged as a record reply.
    ReplyKind record;  // as the answer to a record
    // These give the results of answersProbe, answersErase for M1 and for M2, and answersRecord.
    // In the rows, burst is true exactly where the record reply is Acknowledged, SendAgain or
    // ErrorReport.
    bool probe, eraseM1, eraseM2, burst;
};

// "(%FBxy" without its closing char still counts as Versions, while "(%E1)(N)" with text after a
// whole reply is Other both ways.
const Case Cases[] = {
    {"(%FB5634)", ReplyKind::Versions, ReplyKind::Other, true, false, false, false},
    {"(%FBxy", ReplyKind::Versions, ReplyKind::Other, true, false, false, false},
    {"(%FA5634C0)", ReplyKind::OldLoader, ReplyKind::Other, true, false, false, false},
    {"[I]", ReplyKind::OldLoader, ReplyKind::Other, true, false, false, false},
    {"[L]", ReplyKind::OldLoader, ReplyKind::Other, true, false, false, false},
    {"[M]", ReplyKind::Other, ReplyKind::Other, false, false, false, false},
    {"(%E1)", ReplyKind::Bank1Erased, ReplyKind::Other, false, true, false, false},
    {"(%E2)", ReplyKind::Bank2Erased, ReplyKind::Other, false, false, true, false},
    {"(%E1)(N)", ReplyKind::Other, ReplyKind::Other, false, false, false, false},
    {"(N)", ReplyKind::Acknowledged, ReplyKind::Acknowledged, false, false, false, true},
    {"(N)x)", ReplyKind::Other, ReplyKind::Acknowledged, false, false, false, true},
    {"(S)", ReplyKind::SendAgain, ReplyKind::SendAgain, false, false, false, true},
    {"(R)", ReplyKind::ErrorReport, ReplyKind::ErrorReport, false, false, false, true},
    {"(n)", ReplyKind::Other, ReplyKind::Other, false, false, false, false},
    {")", ReplyKind::Other, ReplyKind::Other, false, false, false, false},
    {"", ReplyKind::Other, ReplyKind::Other, false, false, false, false},
};

TEST(Replies, AreClassifiedAndMatchedToTheCommandsTheyCanAnswer)
{
    for (const Case& c : Cases) {
        // All rows share one test, so the trace labels each failure with the reply that caused it.
        SCOPED_TRACE("reply \"" + c.reply + "\"");
        EXPECT_EQ(loader::classifyCommandReply(c.reply), c.command);
        EXPECT_EQ(loader::classifyRecordReply(c.reply), c.record);
        EXPECT_EQ(loader::answersProbe(c.reply), c.probe);
        EXPECT_EQ(loader::answersErase(c.reply, Bank::M1), c.eraseM1);
        EXPECT_EQ(loader::answersErase(c.reply, Bank::M2), c.eraseM2);
        EXPECT_EQ(loader::answersRecord(c.reply), c.burst);
    }
}

// Both banks' characters are taken by position after the four-character "(%FB" prefix: M1 gets
// indexes 4 and 5, and M2 gets indexes 6 and 7.
TEST(Replies, TheVersionsReplyGivesEachBankItsTwoCharacters)
{
    EXPECT_EQ(loader::bankVersion("(%FB5634)", Bank::M1), "56");
    EXPECT_EQ(loader::bankVersion("(%FB5634)", Bank::M2), "34");
    // Characters that are not digits are shown as they are.
    EXPECT_EQ(loader::bankVersion("(%FBa-Z!)", Bank::M1), "a-");
    // A short reply gives what it has.
    EXPECT_EQ(loader::bankVersion("(%FB5)", Bank::M1), "5)");
    // "(%FB5)" has six characters, so M2's slice starts at its end and is empty.
    EXPECT_EQ(loader::bankVersion("(%FB5)", Bank::M2), "");
    // "(%FB56)" has seven characters, so M2 gets only index 6, which is ")".
    EXPECT_EQ(loader::bankVersion("(%FB56)", Bank::M2), ")");
}

} // namespace
