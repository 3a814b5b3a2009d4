// Replies are assembled from whatever bytes arrive, however they are split.
#include "loader/reply_framer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

using loader::ReplyFramer;

namespace {

// Each chunk is fed in order, then every queued reply is taken and the partial frame is compared.
struct FramingCase {
    const char* name;
    std::vector<std::string> chunks;  // bytes as they arrive
    std::vector<std::string> replies; // complete replies, in order
    // Bytes after the last reply stay here even with no opening char among them, as the "\r\n" in
    // "noise around a reply" shows.
    std::string frame;                // what is left assembling
    // Fed byte by byte (every byte a read of its own), when that differs.
    std::vector<std::string> repliesByteByByte = {};
};

// In these rows '(' or '[' opens a frame and ')' or ']' closes one, in any mix. An opening char
// mid-frame starts the frame again. Unframed bytes before a closing char make up the reply, as
// with "zz]".
const FramingCase FramingCases[] = {
    {"plain", {"(N)"}, {"(N)"}, ""},
    {"stray bytes before", {"xy(N)"}, {"(N)"}, ""},
    {"closing char in a later chunk", {"xy(N", ")"}, {"(N)"}, ""},
    {"split everywhere", {"(", "%", "E", "1", ")"}, {"(%E1)"}, ""},
    {"opening char inside a frame restarts it", {"(a[b)"}, {"[b)"}, ""},
    {"a lone closing char is a reply", {")"}, {")"}, ""},
    {"noise then a lone closing char", {"zz", "]"}, {"zz]"}, ""},
    {"of two frames in one read the last is kept", {"(S)(N)"}, {"(N)"}, "", {"(S)", "(N)"}},
    {"frames in separate reads come out in order", {"(S)", "xx(N)"}, {"(S)", "(N)"}, ""},
    {"a frame finished by a later read counts as that read's", {"(S", ")(R)(N)"}, {"(N)"}, "", {"(S)", "(R)", "(N)"}},
    {"half a frame stays for later", {"(N)(%F"}, {"(N)"}, "(%F"},
    {"mixed brackets", {"[I)"}, {"[I)"}, ""},
    {"noise around a reply", {std::string("\0\x7E\xFF(N)\r\n", 8)}, {"(N)"}, "\r\n"},
    {"NUL bytes are ordinary", {std::string("(\0\0)", 4)}, {std::string("(\0\0)", 4)}, ""},
};

// Test parameter names may only hold letters, digits and '_', so every other character becomes
// '_', e.g. "stray bytes before" becomes "stray_bytes_before".
std::string TestName(const ::testing::TestParamInfo<FramingCase>& param)
{
    std::string name;
    for (char ch : std::string(param.param.name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

class ReplyFraming : public ::testing::TestWithParam<FramingCase> {};

TEST_P(ReplyFraming, AssemblesEveryCompleteReplyInOrder)
{
    const FramingCase& c = GetParam();
    // Fed chunk by chunk, and again byte by byte: the result is the same.
    for (bool byteByByte : {false, true}) {
        // Each mode gets its own framer, so the first pass leaves nothing behind for the second.
        ReplyFramer framer;
        for (const std::string& chunk : c.chunks) {
            if (byteByByte)
                for (char byte : chunk)
                    framer.feed(byte);
            else
                framer.feed(chunk);
        }
        std::vector<std::string> replies;
        while (auto reply = framer.takeReply())
            replies.push_back(*reply);
        // The byte-by-byte list replaces the chunk list only where a row gives one.
        EXPECT_EQ(replies, byteByByte && !c.repliesByteByByte.empty() ? c.repliesByteByByte : c.replies);
        EXPECT_EQ(framer.partialFrame(), c.frame);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReplyFraming, ::testing::ValuesIn(FramingCases), TestName);

// A hundred thousand letters arrive with no closing char. The partial frame stays capped at
// MaxFrameBytes and keeps the newest bytes. The last byte fed is 'a' + 99999 % 26 = 'a' + 3 = 'd'.
TEST(ReplyFramingBounds, LineNoiseIsBoundedAndAFrameStillComesThrough)
{
    ReplyFramer framer;
    for (int i = 0; i < 100000; ++i)
        framer.feed(static_cast<char>('a' + i % 26));
    EXPECT_EQ(framer.partialFrame().size(), ReplyFramer::MaxFrameBytes);
    EXPECT_EQ(framer.partialFrame().back(), static_cast<char>('a' + 99999 % 26)); // the newest bytes are kept
    EXPECT_FALSE(framer.hasReply());
    // The '(' starts the frame again, so the reply comes out whole and nothing is left assembling.
    framer.feed("(N)");
    EXPECT_EQ(framer.takeReply(), "(N)");
    EXPECT_TRUE(framer.partialFrame().empty());
}

// A thousand replies are queued, each from its own feed call. Only MaxQueuedReplies of them
// survive, the oldest dropped, so the last taken is still "(999)".
TEST(ReplyFramingBounds, UntakenRepliesAreBoundedAndTheNewestKept)
{
    ReplyFramer framer;
    for (int i = 0; i < 1000; ++i)
        framer.feed(std::string("(").append(std::to_string(i)).append(")"));
    int taken = 0;
    std::string last;
    while (auto reply = framer.takeReply()) {
        ++taken;
        last = *reply;
    }
    EXPECT_EQ(taken, static_cast<int>(ReplyFramer::MaxQueuedReplies));
    EXPECT_EQ(last, "(999)");
}

// A reply stands alone after a complete reply or with nothing before it, as with "(N)[I]" and "]".
// It does not after noise ("zz[I]", "zz)") or after an unfinished frame ("(%FB[I]").
TEST(ReplyFramingBounds, AReplyBeginsCleanOnlyWithNothingUnframedBeforeIt)
{
    struct Case {
        const char* bytes;
        bool stoodAlone;
    };
    const Case cases[] = {
        {"[I]", true}, {"(N)[I]", true}, {"zz[I]", false}, {"(%FB[I]", false}, {"zz)", false}, {"]", true},
    };
    for (const Case& c : cases) {
        ReplyFramer framer;
        for (const char* b = c.bytes; *b; ++b)
            framer.feed(*b);
        std::optional<std::string> last;
        while (auto reply = framer.takeReply())
            last = reply;
        // Stops this test at a case that gave no reply, since the next check concerns the last
        // reply taken.
        ASSERT_TRUE(last.has_value()) << c.bytes;
        EXPECT_EQ(framer.lastTakenStoodAlone(), c.stoodAlone) << c.bytes;
    }
}

// Clear discards the queued "(%E1)" and "(N)" along with the partial "(%F". The later "B5634)" has
// no opener, so it comes out as a reply made of those bytes alone.
TEST(ReplyFramingBounds, ClearDropsThePartialFrameAndTheQueue)
{
    ReplyFramer framer;
    framer.feed("(%E1)(N)(%F");
    framer.clear();
    EXPECT_FALSE(framer.hasReply());
    EXPECT_TRUE(framer.partialFrame().empty());
    framer.feed("B5634)");
    // The rest of a frame begun before the clear is no reply of its own opening.
    EXPECT_EQ(framer.takeReply(), "B5634)");
}

} // namespace
