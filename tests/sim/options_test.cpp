// The simulator's command line: what it accepts, what it refuses, and that
// --help documents every option.
#include "sim/options.h"

#include "data/project_version.h"

#include <gtest/gtest.h>

namespace {

// Takes the arguments by value so each test can pass a braced list straight in.
sim::ParseResult parse(std::vector<std::string> args)
{
    return sim::parseOptions(args);
}

// The rows show the defaults. With no arguments, only the network link runs, on port 1771. --pty
// alone leaves no TCP port. A bare --tcp takes 1771 even when another option follows it. Port 0 is
// accepted as given, and the --tcp=N form works too.
TEST(SimOptions, LinksDefaultToTheBoardsOwnPort)
{
    // Each row gives the arguments, whether the pseudo-terminal is expected, and the expected
    // tcpPort, where std::nullopt means no port was set.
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
        const auto result = parse(c.args);
        // An ASSERT inside the loop ends the whole test, so a refused row hides the rows after it;
        // the parser's message shows which row it was.
        ASSERT_TRUE(result.parsed) << result.message;
        EXPECT_EQ(result.parsed->pty, c.pty);
        EXPECT_EQ(result.parsed->tcpPort, c.port);
    }
}

// Every fault option is given on one command line, to show that each lands in its own field and
// none overrides another. The options not given, mute and silentAfterErase, stay false.
TEST(SimOptions, FaultsCombine)
{
    // The list mixes the separate-value form with the = form (--resend-every=5, --latency-ms=120).
    // It also passes --tcp 0 because --delayed-ack and --stop-reading-after are refused when only
    // the pseudo-terminal runs.
    const auto result = parse({"--pty",
                               "--drop-every",
                               "3",
                               "--resend-every=5",
                               "--wrong-ack-every",
                               "2",
                               "--wrong-ack",
                               "[Q]",
                               "--late-ms",
                               "40",
                               "--late-every",
                               "7",
                               "--noise",
                               "--split-replies",
                               "--old-loader",
                               "FA",
                               "--hangup-after",
                               "9",
                               "--silent-after",
                               "0",
                               "--reply-to-commands",
                               "(R)",
                               "--versions",
                               "1234",
                               "--erase-ms",
                               "5",
                               "--baud",
                               "9600",
                               "--report",
                               "/tmp/r.json",
                               "--tcp",
                               "0",
                               "--delayed-ack",
                               "--latency-ms=120",
                               "--stop-reading-after",
                               "300",
                               "--gap-ms",
                               "150"});
    ASSERT_TRUE(result.parsed) << result.message;
    const sim::Options& o = *result.parsed;
    EXPECT_EQ(o.dropEvery, 3);
    EXPECT_EQ(o.resendEvery, 5);
    EXPECT_EQ(o.wrongAckEvery, 2);
    EXPECT_EQ(o.wrongAck, "[Q]");
    EXPECT_EQ(o.lateMs, 40);
    EXPECT_EQ(o.lateEvery, 7);
    EXPECT_TRUE(o.noise && o.splitReplies);
    EXPECT_FALSE(o.mute);
    EXPECT_EQ(o.oldLoader, "FA");
    EXPECT_EQ(o.hangupAfter, 9);
    // Zero is a valid count for --silent-after, unlike --drop-every, where 0 is refused below.
    EXPECT_EQ(o.silentAfter, 0);
    EXPECT_EQ(o.replyToCommands, "(R)");
    EXPECT_EQ(o.versions, "1234");
    EXPECT_EQ(o.eraseMs, 5);
    EXPECT_EQ(o.baud, 9600);
    EXPECT_EQ(o.reportPath, "/tmp/r.json");
    EXPECT_TRUE(o.delayedAck);
    EXPECT_EQ(o.latencyMs, 120);
    EXPECT_EQ(o.stopReadingAfter, 300);
    EXPECT_EQ(o.gapMs, 150);
    EXPECT_FALSE(o.silentAfterErase);
}

// Options left off take their defaults: off, zero, or a gap of 1000 ms rather than 0. The later
// parses show that each option sets only its own field.
TEST(SimOptions, NewerOptionsAreOffUnlessGiven)
{
    const auto plain = parse({"--pty", "--tcp"});
    ASSERT_TRUE(plain.parsed) << plain.message;
    EXPECT_FALSE(plain.parsed->delayedAck);
    EXPECT_EQ(plain.parsed->latencyMs, 0);
    EXPECT_EQ(plain.parsed->gapMs, 1000);
    EXPECT_EQ(plain.parsed->stopReadingAfter, 0);
    EXPECT_FALSE(plain.parsed->silentAfterErase);
    EXPECT_FALSE(plain.parsed->versionAfterWrite);

    // There is no --pty or --tcp here, so the parse falls back to the default network link and
    // still succeeds.
    const auto written = parse({"--version-after-write", "5A"});
    ASSERT_TRUE(written.parsed) << written.message;
    EXPECT_EQ(written.parsed->versionAfterWrite, "5A");

    // --silent-for is given together with --silent-after-erase; on its own it is refused below.
    const auto silent = parse({"--pty", "--silent-after-erase", "--silent-for", "2"});
    ASSERT_TRUE(silent.parsed) << silent.message;
    EXPECT_TRUE(silent.parsed->silentAfterErase);
    EXPECT_EQ(silent.parsed->silentFor, 2);
    // --silent-after-erase does not set silentAfter, even though its name starts with that
    // option's name.
    EXPECT_FALSE(silent.parsed->silentAfter);
}

// Each row is checked for three things: nothing parsed, exit code 2, and a message that contains
// the program's name.
TEST(SimOptions, MistakesAreRefusedWithExitCode2)
{
    // The rows cover several kinds of mistake: an unknown option, a missing value, a zero or
    // negative value, non-numbers, text of the wrong length, and a port or baud rate out of range.
    // They also include the = form on options that take no value, and options that depend on
    // another option. --late-every or --late-at without --late-ms is refused, and so is giving
    // both of them with it.
    const std::vector<std::vector<std::string>> cases = {
        {"--frobnicate"},
        {"--drop-every"},
        {"--drop-every", "0"},
        {"--drop-every", "x"},
        {"--erase-ms", "-1"},
        {"--gap-ms", "0"},
        {"--versions", "123"},
        {"--version-after-write", "5"},
        {"--version-after-write", "567"},
        {"--old-loader", "Z"},
        {"--tcp", "70000"},
        {"--baud", "0"},
        {"--late-every", "2"},
        {"--late-at", "3"},
        {"--late-ms", "100", "--late-at", "3", "--late-every", "2"},
        {"--double-reply-every", "0"},
        {"--spare-reply-at", "x"},
        {"--mute=yes"},
        {"--silent-for", "2"},
        {"--latency-ms", "-1"},
        {"--latency-ms", "fast"},
        {"--stop-reading-after", "0"},
        {"--delayed-ack=1"},
        {"--silent-after-erase=yes"},
        // Options of the network link refused when only the pseudo-terminal runs.
        {"--pty", "--delayed-ack"},
        {"--pty", "--stop-reading-after", "5"},
        {"--pty", "--nagle"},
        {"--tcp", "--adapter-ms", "16"},
        {"--copy-ms", "5"},
        {"--lose-sending-at", "0"},
        {"--resend-at", "0"},
        {"--drop-at", "0"},
    };
    for (const auto& args : cases) {
        // The arguments are joined into one string so that a failing row names its command line.
        std::string given;
        for (const auto& arg : args)
            given += arg + " ";
        const auto result = parse(args);
        EXPECT_FALSE(result.parsed) << given;
        EXPECT_EQ(result.exitCode, 2) << given;
        EXPECT_NE(result.message.find("ktr06-sim: "), std::string::npos);
    }
}

// --help after a valid option still yields no options and exit code 0, with the help text in the
// message.
TEST(SimOptions, HelpNamesEveryOption)
{
    const auto result = parse({"--pty", "--help"});
    EXPECT_FALSE(result.parsed);
    EXPECT_EQ(result.exitCode, 0);
    // "--wrong-ack " carries a trailing space because without it "--wrong-ack" would also be found
    // inside "--wrong-ack-every".
    for (const char* name : {"--pty",
                             "--tcp",
                             "--baud",
                             "--versions",
                             "--erase-ms",
                             "--report",
                             "--drop-every",
                             "--silent-after",
                             "--resend-every",
                             "--wrong-ack-every",
                             "--wrong-ack ",
                             "--reply-to-commands",
                             "--late-ms",
                             "--late-every",
                             "--split-replies",
                             "--noise",
                             "--mute",
                             "--old-loader",
                             "--hangup-after",
                             "--delayed-ack",
                             "--latency-ms",
                             "--stop-reading-after",
                             "--silent-after-erase",
                             "--silent-for",
                             "--late-at",
                             "--double-reply-every",
                             "--spare-reply-at",
                             "--version-after-write",
                             "--version",
                             "--split-pause-ms",
                             "--gap-ms",
                             "--nagle",
                             "--adapter-ms",
                             "--copy-at",
                             "--copy-ms",
                             "--lose-sending-at",
                             "--resend-at",
                             "--drop-at"})
        EXPECT_NE(result.message.find(name), std::string::npos) << name;
}

// --version names the program and the project's full version, whatever else is
// on the line; "--versions" is the probe reply's option, not this.
TEST(SimOptions, VersionNamesTheSimulatorAndItsFullVersion)
{
    // The third row shows that --version wins even when an earlier argument, a non-numeric
    // --drop-every, would be refused on its own.
    for (const auto& args :
         {std::vector<std::string> {"--version"}, {"--pty", "--version"}, {"--drop-every", "x", "--version"}}) {
        const auto result = parse(args);
        EXPECT_FALSE(result.parsed);
        EXPECT_EQ(result.exitCode, 0);
        // KTR_VERSION is a string literal from the project's version header, joined onto the
        // program name at compile time. The newline is part of the expected text.
        EXPECT_EQ(result.message, "ktr06-sim " KTR_VERSION "\n");
    }
    // --versions takes a four-character value (three characters is refused above) and is parsed as
    // an ordinary option, not as --version.
    const auto probeVersions = parse({"--versions", "1234"});
    ASSERT_TRUE(probeVersions.parsed);
    EXPECT_EQ(probeVersions.parsed->versions, "1234");
}

} // namespace
