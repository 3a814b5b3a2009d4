// The simulator's command line: what it accepts, what it refuses, and that
// --help documents every option.
#include "sim/options.h"

#include <gtest/gtest.h>

namespace {

sim::ParseResult Parse(std::vector<std::string> args)
{
    return sim::ParseOptions(args);
}

TEST(SimOptions, LinksDefaultToTheBoardsOwnPort)
{
    const struct {
        std::vector<std::string> args;
        bool pty;
        std::optional<int> port;
    } cases[] = {
        {{}, false, 1771},
        {{"--pty"}, true, std::nullopt},
        {{"--pty", "--tcp", "1771"}, true, 1771},
        {{"--tcp", "0", "--pty"}, true, 0},
        {{"--tcp", "--pty"}, true, 1771},
        {{"--tcp=2000"}, false, 2000},
    };
    for (const auto& c : cases) {
        const auto result = Parse(c.args);
        ASSERT_TRUE(result.Parsed) << result.Message;
        EXPECT_EQ(result.Parsed->Pty, c.pty);
        EXPECT_EQ(result.Parsed->TcpPort, c.port);
    }
}

TEST(SimOptions, FaultsCombine)
{
    const auto result = Parse({"--pty", "--drop-every", "3", "--resend-every=5", "--wrong-ack-every", "2",
                               "--wrong-ack", "[Q]", "--late-ms", "40", "--late-every", "7", "--noise",
                               "--split-replies", "--old-loader", "FA", "--hangup-after", "9",
                               "--silent-after", "0", "--reply-to-commands", "(R)", "--versions", "1234",
                               "--erase-ms", "5", "--baud", "9600", "--report", "/tmp/r.json"});
    ASSERT_TRUE(result.Parsed) << result.Message;
    const sim::Options& o = *result.Parsed;
    EXPECT_EQ(o.DropEvery, 3);
    EXPECT_EQ(o.ResendEvery, 5);
    EXPECT_EQ(o.WrongAckEvery, 2);
    EXPECT_EQ(o.WrongAck, "[Q]");
    EXPECT_EQ(o.LateMs, 40);
    EXPECT_EQ(o.LateEvery, 7);
    EXPECT_TRUE(o.Noise && o.SplitReplies);
    EXPECT_FALSE(o.Mute);
    EXPECT_EQ(o.OldLoader, "FA");
    EXPECT_EQ(o.HangupAfter, 9);
    EXPECT_EQ(o.SilentAfter, 0);
    EXPECT_EQ(o.ReplyToCommands, "(R)");
    EXPECT_EQ(o.Versions, "1234");
    EXPECT_EQ(o.EraseMs, 5);
    EXPECT_EQ(o.Baud, 9600);
    EXPECT_EQ(o.ReportPath, "/tmp/r.json");
}

TEST(SimOptions, MistakesAreRefusedWithExitCode2)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--frobnicate"},
        {"--drop-every"},
        {"--drop-every", "0"},
        {"--drop-every", "x"},
        {"--erase-ms", "-1"},
        {"--versions", "123"},
        {"--old-loader", "Z"},
        {"--tcp", "70000"},
        {"--baud", "0"},
        {"--late-every", "2"},
        {"--mute=yes"},
    };
    for (const auto& args : cases) {
        const auto result = Parse(args);
        EXPECT_FALSE(result.Parsed) << args[0];
        EXPECT_EQ(result.ExitCode, 2) << args[0];
        EXPECT_NE(result.Message.find("ktr06-sim: "), std::string::npos);
    }
}

TEST(SimOptions, HelpNamesEveryOption)
{
    const auto result = Parse({"--pty", "--help"});
    EXPECT_FALSE(result.Parsed);
    EXPECT_EQ(result.ExitCode, 0);
    for (const char* name : {"--pty", "--tcp", "--baud", "--versions", "--erase-ms", "--report", "--drop-every",
                             "--silent-after", "--resend-every", "--wrong-ack-every", "--wrong-ack ",
                             "--reply-to-commands", "--late-ms", "--late-every", "--split-replies", "--noise",
                             "--mute", "--old-loader", "--hangup-after"})
        EXPECT_NE(result.Message.find(name), std::string::npos) << name;
}

} // namespace
