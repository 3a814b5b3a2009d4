// Serial replies are assembled from whatever bytes arrive, however they are split.
#include "app/reply_framing.h"
#include "tests/transfer/window_fixture.h"

#include <cctype>

#include <string>
#include <vector>

namespace {

struct FramingCase {
    const char* name;
    std::vector<std::string> chunks; // bytes as they arrive, one event each
    std::string reply;               // the last complete reply
    std::string frame;               // what is left assembling
};

const FramingCase FramingCases[] = {
    {"plain", {"(N)"}, "(N)", ""},
    {"stray bytes before", {"xy(N)"}, "(N)", ""},
    {"closing char in a later event", {"xy(N", ")"}, "(N)", ""},
    {"split everywhere", {"(", "%", "E", "1", ")"}, "(%E1)", ""},
    {"opening char inside a frame restarts it", {"(a[b)"}, "[b)", ""},
    {"a lone closing char is a reply", {")"}, ")", ""},
    {"noise then a lone closing char", {"zz", "]"}, "zz]", ""},
    {"two frames in one event: the second wins", {"(S)(N)"}, "(N)", ""},
    {"half a frame stays for later", {"(N)(%F"}, "(N)", "(%F"},
    {"mixed brackets", {"[I)"}, "[I)", ""},
    {"NUL bytes are ordinary", {std::string("(\0\0)", 4)}, std::string("(\0\0)", 4), ""},
};

void PrintTo(const FramingCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReplyFraming : public ::testing::TestWithParam<FramingCase> {};

} // namespace

TEST_P(ReplyFraming, AssemblesTheLastCompleteReply)
{
    const FramingCase& c = GetParam();
    std::string frame;
    std::string reply;
    for (const std::string& chunk : c.chunks)
        for (char byte : chunk)
            FrameReplyByte(frame, reply, byte);
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(frame, c.frame);
}

INSTANTIATE_TEST_SUITE_P(Table, ReplyFraming, ::testing::ValuesIn(FramingCases),
                         [](const ::testing::TestParamInfo<FramingCase>& param) {
                             std::string name;
                             for (char ch : std::string(param.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST(ReplyFramingNoise, LineNoiseIsBoundedAndAFrameStillComesThrough)
{
    std::string frame;
    std::string reply;
    for (int i = 0; i < 100000; ++i)
        FrameReplyByte(frame, reply, static_cast<char>('a' + i % 26));
    EXPECT_EQ(frame.size(), MaxUnframedBytes);
    EXPECT_EQ(frame.back(), static_cast<char>('a' + 99999 % 26)); // the newest bytes are kept
    for (char byte : std::string("(N)"))
        FrameReplyByte(frame, reply, byte);
    EXPECT_EQ(reply, "(N)");
    EXPECT_TRUE(frame.empty());
}

// The same rules through the real window: bytes written to the far end of a
// pseudo-terminal in separate pieces reach ComPort1RxChar in separate events.
TEST_F(WindowTest, SerialBytesInSeparateEventsMakeOneReply)
{
    RawPty pty;
    ASSERT_FALSE(pty.SlavePath.empty());
    OpenSerialPort(pty.SlavePath);

    ASSERT_TRUE(pty.Write("xy(N"));
    ASSERT_TRUE(WaitUntil([&] { return Form().RxFrame == "(N"; }, 3000));
    EXPECT_TRUE(Form().RxReply.empty());
    ASSERT_TRUE(pty.Write(")"));
    ASSERT_TRUE(WaitUntil([&] { return Form().RxReply == "(N)"; }, 3000));
    EXPECT_TRUE(Form().RxFrame.empty());

    // A reply completed before a wait starts is not taken as the answer to it.
    std::string reply;
    Form().ReadKTR(100, reply);
    EXPECT_TRUE(reply.empty());

    Form().BitBtn1->click();
    EXPECT_FALSE(Form().ComPort1->isOpen());
}
