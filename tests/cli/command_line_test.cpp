// ktr06-flash's command line: what each accepted form asks for, and every
// mistake turned into a usage error with a reason, before anything runs.
#include "cli/command_line.h"
#include "cli/exit_code.h"
#include "loader/outcome.h"
#include "data/project_version.h"
#include "loader/session_timings.h"
#include "translations/message_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <string>
#include <vector>

namespace {

// Checks parseCommandLine and the help, version and exit-code tables it draws on, by feeding it
// argument lists and inspecting the CommandLine it returns. Each list goes through argumentsOf,
// which adds the program name in front. Accepted forms come from a table whose every row must
// yield Action::Run and the FlashRequest fields it lists; refused forms must yield UsageError with
// a given phrase in the text. The help is checked for its options, its exit-code rows, word
// wrapping and an 80-column fit in both message tables, after which the default table is installed
// again. The last tests read the manual page and README from the source tree and look there for
// every exit code, option and ending name.
std::vector<std::string> argumentsOf(const std::vector<std::string>& arguments)
{
    // The program name stands first, as it would in argv, so the case tables hold only what
    // follows it.
    std::vector<std::string> list {"ktr06-flash"};
    list.insert(list.end(), arguments.begin(), arguments.end());
    return list;
}

// One accepted form and the request it must produce; tcpPort is only compared when host is set,
// and target only when the command is not Ports.
struct AcceptedCase {
    const char* name;
    std::vector<std::string> arguments;
    FlashCommand command;
    std::string serialPort;
    std::string host;
    // 0 in serial and ports rows, where it is never compared.
    int tcpPort;
    // M1 is expected whenever no bank is given, as in every probe and ports row.
    loader::Bank bank;
    bool assumeYes;
    bool json;
    std::string imagePath;
    std::string logPath;
    std::string target;
};

// The rows mix option orders and spellings: "HostWithItsPort" puts the command before --host,
// "TcpPortOption" uses the --option=value form, and "ShortOptionsAndAPortName" uses -p, -b and -y.
const AcceptedCase acceptedCases[] = {
    {"SerialProbe",
     {"--port", "/dev/ttyUSB0", "probe"},
     FlashCommand::Probe,
     "/dev/ttyUSB0",
     "",
     0,
     loader::Bank::M1,
     false,
     false,
     "",
     "",
     "/dev/ttyUSB0"},
    {"ShortOptionsAndAPortName",
     {"-p", "ttyUSB1", "write", "-b", "2", "-y"},
     FlashCommand::Write,
     "ttyUSB1",
     "",
     0,
     loader::Bank::M2,
     true,
     false,
     "",
     "",
     "ttyUSB1"},
    {"NetworkProbeOnTheBoardsPort",
     {"--host", "192.168.1.200", "probe"},
     FlashCommand::Probe,
     "",
     "192.168.1.200",
     1771,
     loader::Bank::M1,
     false,
     false,
     "",
     "",
     "192.168.1.200:1771"},
    {"HostName",
     {"--host", "localhost", "probe"},
     FlashCommand::Probe,
     "",
     "localhost",
     1771,
     loader::Bank::M1,
     false,
     false,
     "",
     "",
     "localhost:1771"},
    {"HostWithItsPort",
     {"probe", "--host", "127.0.0.1:40123"},
     FlashCommand::Probe,
     "",
     "127.0.0.1",
     40123,
     loader::Bank::M1,
     false,
     false,
     "",
     "",
     "127.0.0.1:40123"},
    {"TcpPortOption",
     {"--host=127.0.0.1", "--tcp-port=5000", "write", "--bank=1", "--yes"},
     FlashCommand::Write,
     "",
     "127.0.0.1",
     5000,
     loader::Bank::M1,
     true,
     false,
     "",
     "",
     "127.0.0.1:5000"},
    {"EverythingForAFleetJob",
     {"--host", "10.0.0.7", "write", "--bank", "2", "--yes", "--json", "--log", "board.log", "--image", "new.hex"},
     FlashCommand::Write,
     "",
     "10.0.0.7",
     1771,
     loader::Bank::M2,
     true,
     true,
     "new.hex",
     "board.log",
     "10.0.0.7:1771"},
    {"Ports", {"ports"}, FlashCommand::Ports, "", "", 0, loader::Bank::M1, false, false, "", "", ""},
    {"PortsAsJson", {"ports", "--json"}, FlashCommand::Ports, "", "", 0, loader::Bank::M1, false, true, "", "", ""},
};

class AcceptedCommandLine : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedCommandLine, AsksForWhatItSays)
{
    const AcceptedCase& c = GetParam();
    const CommandLine line = parseCommandLine(argumentsOf(c.arguments));
    // Stops here on a refusal, before the request is read, and prints the parser's text, which
    // holds its reason.
    ASSERT_EQ(line.action, CommandLine::Action::Run) << line.text;
    const FlashRequest& r = line.request;
    EXPECT_EQ(r.command, c.command);
    EXPECT_EQ(r.serialPort, c.serialPort);
    EXPECT_EQ(r.host, c.host);
    // A serial or ports row carries 0 here, so the TCP port is compared only for network rows.
    if (!c.host.empty()) {
        EXPECT_EQ(r.tcpPort, c.tcpPort);
    }
    EXPECT_EQ(r.bank, c.bank);
    EXPECT_EQ(r.assumeYes, c.assumeYes);
    EXPECT_EQ(r.json, c.json);
    EXPECT_EQ(r.imagePath, c.imagePath);
    EXPECT_EQ(r.logPath, c.logPath);
    // Ports has no board to reach, so it has no target to compare.
    if (c.command != FlashCommand::Ports) {
        EXPECT_EQ(r.target(), c.target);
    }
}

// Each test is named after its row, so row names must stay unique and usable as test names.
INSTANTIATE_TEST_SUITE_P(Forms, AcceptedCommandLine, ::testing::ValuesIn(acceptedCases),
                         [](const auto& param) { return std::string(param.param.name); });

struct RefusedCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* reason; // a phrase of the message
};

// Each reason is searched as a substring of the message, so a short phrase is enough:
// "UnknownOption" only needs "baud" to appear.
const RefusedCase refusedCases[] = {
    {"NoCommand", {"--port", "/dev/ttyUSB0"}, "no command given"},
    {"UnknownCommand", {"--port", "/dev/ttyUSB0", "flash"}, "unknown command 'flash'"},
    {"TwoCommands", {"--port", "/dev/ttyUSB0", "probe", "write"}, "one command at a time"},
    {"UnknownOption", {"--port", "/dev/ttyUSB0", "--baud", "9600", "probe"}, "baud"},
    {"NoLink", {"probe"}, "give the board's --port DEVICE or --host ADDRESS"},
    {"BothLinks", {"--port", "/dev/ttyUSB0", "--host", "127.0.0.1", "probe"}, "not both"},
    {"WriteWithoutBank", {"--port", "/dev/ttyUSB0", "write"}, "write needs --bank"},
    {"BankThree", {"--port", "/dev/ttyUSB0", "write", "--bank", "3"}, "--bank takes 1 or 2, not '3'"},
    {"BankWithProbe", {"--port", "/dev/ttyUSB0", "probe", "--bank", "1"}, "--bank goes with write"},
    {"ImageWithProbe", {"--port", "/dev/ttyUSB0", "probe", "--image", "x.hex"}, "--image goes with write"},
    {"EmptyImage", {"--port", "/dev/ttyUSB0", "write", "--bank", "1", "--image="}, "--image needs a file"},
    {"TwoBanks", {"--port", "/dev/ttyUSB0", "write", "--bank", "1", "--bank", "2"}, "--bank is given more than once"},
    {"PortForPorts", {"--port", "/dev/ttyUSB0", "ports"}, "ports takes no --port or --host"},
    {"HostPortNotANumber",
     {"--host", "127.0.0.1:http", "probe"},
     "--host 127.0.0.1:http: The port 'http' is not a number"},
    {"HostPortZero", {"--host", "127.0.0.1:0", "probe"}, "The port must be from 1 to 65535"},
    {"HostPortTooLarge", {"--host", "127.0.0.1:65536", "probe"}, "The port must be from 1 to 65535"},
    {"HostWithoutAddress", {"--host", ":1771", "probe"}, "The host is missing"},
    {"NotAnAddress", {"--host", "192.168.1.300", "probe"}, "is not a valid IPv4 address"},
    {"Broadcast", {"--host", "255.255.255.255", "probe"}, "broadcast address"},
    {"PortTwice", {"--host", "127.0.0.1:1771", "--tcp-port", "1771", "probe"}, "not both"},
    {"TcpPortNotANumber", {"--host", "127.0.0.1", "--tcp-port", "x", "probe"}, "--tcp-port takes a number"},
    {"TcpPortWithSerial", {"--port", "/dev/ttyUSB0", "--tcp-port", "1771", "probe"}, "--tcp-port goes with --host"},
    {"MissingOptionValue", {"probe", "--port"}, "port"},
    {"VerboseAndQuiet", {"--port", "/dev/ttyUSB0", "probe", "-v", "-q"}, "--verbose and --quiet contradict"},
    {"ConnectTimeoutWithSerial",
     {"--port", "/dev/ttyUSB0", "--connect-timeout", "5", "probe"},
     "--connect-timeout goes with --host"},
    {"ConnectTimeoutZero", {"--host", "127.0.0.1", "--connect-timeout", "0", "probe"}, "from 1 to 600"},
    {"ConnectTimeoutTooLong", {"--host", "127.0.0.1", "--connect-timeout", "601", "probe"}, "from 1 to 600"},
    {"ConnectTimeoutFraction", {"--host", "127.0.0.1", "--connect-timeout", "1.5", "probe"}, "from 1 to 600"},
    {"SkipCurrentWithProbe", {"--port", "/dev/ttyUSB0", "probe", "--skip-current"}, "--skip-current goes with write"},
    {"VerifyWithProbe", {"--port", "/dev/ttyUSB0", "probe", "--verify"}, "--verify goes with write"},
    {"ImageVersionWithoutImage",
     {"--port", "/dev/ttyUSB0", "write", "--bank", "1", "--image-version", "5.7"},
     "--image-version goes with --image"},
    {"SkipCurrentImageWithoutItsVersion",
     {"--port", "/dev/ttyUSB0", "write", "--bank", "1", "--image", "x.hex", "--skip-current"},
     "--skip-current with --image needs --image-version"},
    {"VerifyImageWithoutItsVersion",
     {"--port", "/dev/ttyUSB0", "write", "--bank", "1", "--image", "x.hex", "--verify"},
     "--verify with --image needs --image-version"},
    {"ImageVersionNotAsTheBoardReportsIt",
     {"--port", "/dev/ttyUSB0", "write", "--bank", "1", "--image", "x.hex", "--image-version", "5.10"},
     "such as 5.7, not '5.10'"},
};

class RefusedCommandLine : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedCommandLine, IsAUsageErrorWithTheReason)
{
    const RefusedCase& c = GetParam();
    const CommandLine line = parseCommandLine(argumentsOf(c.arguments));
    EXPECT_EQ(line.action, CommandLine::Action::UsageError);
    // A find rather than equality, so the wording around the phrase may change without breaking
    // the case.
    EXPECT_NE(line.text.find(c.reason), std::string::npos) << line.text;
}

INSTANTIATE_TEST_SUITE_P(Mistakes, RefusedCommandLine, ::testing::ValuesIn(refusedCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(CommandLine, HelpNamesTheCommandsAndEveryExitCode)
{
    const CommandLine line = parseCommandLine(argumentsOf({"--help"}));
    ASSERT_EQ(line.action, CommandLine::Action::ShowHelp);
    // Every command and long option must appear; "-V,", "-v," and "-q," with their commas match
    // the short form listed before its long one.
    for (const char* phrase : {"probe",
                               "write",
                               "ports",
                               "--port",
                               "--host",
                               "--tcp-port",
                               "--bank",
                               "--yes",
                               "--image",
                               "--json",
                               "--log",
                               "--version",
                               "-V,",
                               "--verbose",
                               "-v,",
                               "--quiet",
                               "-q,",
                               "--skip-current",
                               "--verify",
                               "--image-version",
                               "--connect-timeout"})
        EXPECT_NE(line.text.find(phrase), std::string::npos) << phrase;
    // A row broken over lines goes on indented further than a row starts.
    std::string rows = line.text;
    // Each newline followed by three or more blanks, with those blanks, becomes one blank, joining
    // a wrapped row back into one line: "  9  stopped by\n     Ctrl+C" becomes "  9  stopped by
    // Ctrl+C". A new row starts with only two blanks, so it is left alone.
    for (std::size_t at; (at = rows.find("\n   ")) != std::string::npos;)
        rows.replace(at, rows.find_first_not_of(' ', at + 1) - at, " ");
    for (const ExitCodeEntry& entry : exitCodeTable()) {
        // Two blanks, the number, two blanks and the meaning, the shape of the "exit code row"
        // case below.
        const std::string row = "  " + std::to_string(exitStatus(entry.code)) + "  " + std::string(entry.meaning);
        EXPECT_NE(rows.find(row), std::string::npos) << row;
    }
}

// Lines longer than the console's width break at blanks, never inside a
// word, and go on under where their text begins.
TEST(CommandLine, HelpLinesBreakBetweenWords)
{
    // A text, the console width in columns and the text wrappedAtWords must return.
    const struct {
        const char* name;
        const char* text;
        std::size_t columns;
        const char* wrapped;
    } cases[] = {
        {"fits", "short line\n\nnext", 20, "short line\n\nnext"},
        {"exactly the width", "twelve chars", 12, "twelve chars"},
        {"paragraph", "one two three four five", 10, "one two\nthree four\nfive"},
        {"indented paragraph", "  one two three four", 10, "  one two\n  three\n  four"},
        {"exit code row", "  9  stopped by Ctrl+C or Ctrl+Break", 20,
         "  9  stopped by\n     Ctrl+C or\n     Ctrl+Break"},
        {"option row", "  -p, --port <x>  The board on serial port", 36,
         "  -p, --port <x>  The board on\n                  serial port"},
        {"word longer than a line stays whole", "a supercalifragilistic b", 8, "a\nsupercalifragilistic\nb"},
        {"characters, not bytes", "ação é já feita", 10, "ação é já\nfeita"},
        {"blanks at the break dropped", "one   two", 4, "one\ntwo"},
        {"description too far right is a paragraph", "abcdefghij  k l m n", 12, "abcdefghij\nk l m n"},
    };
    // For "one two three four five" at 10 columns, "one two" is 7 characters and adding " three"
    // makes 13, so the break falls before "three".
    for (const auto& c : cases)
        EXPECT_EQ(wrappedAtWords(c.text, c.columns), c.wrapped) << c.name;
}

// The whole help fits an 80-column console, in either language.
TEST(CommandLine, HelpFitsAnEightyColumnConsole)
{
    // The empty name and "pt_BR" select the two message tables; installing one changes what every
    // later call prints.
    for (const char* language : {"", "pt_BR"}) {
        translations::installMessageTable(language);
        const std::string help = parseCommandLine(argumentsOf({"--help"})).text;
        std::istringstream lines(help);
        for (std::string line; std::getline(lines, line);) {
            // Counts UTF-8 characters, not bytes: bytes of the form 10xxxxxx continue a character
            // and are skipped, so "ação" counts 4 columns though it takes 6 bytes.
            const auto columns = std::count_if(line.begin(), line.end(),
                                               [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
            EXPECT_LE(columns, 79) << language << ": " << line;
        }
    }
    // Puts the default table back so tests run after this one see the same help as before it.
    translations::installMessageTable("");
}

TEST(CommandLine, VersionNamesTheProgramItsFullVersionAndTheCarriedFirmware)
{
    for (const char* option : {"--version", "-V"}) {
        const CommandLine line = parseCommandLine(argumentsOf({option}));
        ASSERT_EQ(line.action, CommandLine::Action::ShowVersion) << option;
        // KTR_VERSION is joined to the literals around it at compile time, so the whole line,
        // newline included, must match exactly.
        EXPECT_EQ(line.text, "ktr06-flash " KTR_VERSION " (Firmware V5.6 M7.0)\n");
    }
}

// What an unattended job asks for: the options of flashing tools and of a
// fleet run, and what each leaves at its default.
TEST(CommandLine, UnattendedOptions)
{
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        Verbosity verbosity;
        bool skipCurrent;
        bool verify;
        std::string imageVersion;
        int connectSeconds;
    } cases[] = {
        {"Defaults", {"--host", "10.0.0.7", "write", "--bank", "1"}, Verbosity::Normal, false, false, "", 20},
        {"Verbose", {"-v", "--port", "/dev/ttyUSB0", "probe"}, Verbosity::Verbose, false, false, "", 20},
        {"QuietFleetRun",
         {"--host", "10.0.0.7", "write", "-b", "2", "-yq", "--skip-current", "--verify", "--connect-timeout", "5"},
         Verbosity::Quiet,
         true,
         true,
         "",
         5},
        {"ImageWithItsVersion",
         {"--verbose", "--host", "10.0.0.7", "write", "--bank", "1", "--image", "new.hex", "--image-version", "V5.7",
          "--skip-current"},
         Verbosity::Verbose,
         true,
         false,
         "V5.7",
         20},
        {"LongestConnectTimeout",
         {"--host", "10.0.0.7", "--connect-timeout=600", "probe", "--quiet"},
         Verbosity::Quiet,
         false,
         false,
         "",
         600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandLine line = parseCommandLine(argumentsOf(c.arguments));
        ASSERT_EQ(line.action, CommandLine::Action::Run) << line.text;
        EXPECT_EQ(line.request.verbosity, c.verbosity);
        EXPECT_EQ(line.request.skipCurrent, c.skipCurrent);
        EXPECT_EQ(line.request.verify, c.verify);
        EXPECT_EQ(line.request.imageVersion, c.imageVersion);
        // The default connect deadline in whole seconds, truncated by duration_cast; the
        // "Defaults" rows expect 20.
        const auto deadline
            = std::chrono::duration_cast<std::chrono::seconds>(loader::SessionTimings {}.connectDeadline);
        // A request with no --connect-timeout falls back to that default, so rows with and without
        // the option compare the same way.
        EXPECT_EQ(line.request.connectTimeout.value_or(deadline).count(), c.connectSeconds);
    }
}

TEST(CommandLine, VersionsAsTheBoardReportsThem)
{
    // The dot and a leading V or v are dropped, leaving two characters: "V5.6" gives "56" and
    // "A.9" gives "A9"; "5.10" has too many, "56" has no dot and "5,6" the wrong separator, so
    // each gives nullopt.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"5.6", "56"},        {"V5.6", "56"},     {"v5.6", "56"},      {"A.9", "A9"},         {"5.10", std::nullopt},
        {"56", std::nullopt}, {"", std::nullopt}, {"V", std::nullopt}, {" .6", std::nullopt}, {"5,6", std::nullopt},
    };
    for (const auto& [text, characters] : cases)
        EXPECT_EQ(versionReplyCharacters(text), characters) << text;
}

TEST(CommandLine, ExitCodesAreDistinct)
{
    std::vector<int> seen;
    for (const ExitCodeEntry& entry : exitCodeTable()) {
        const int status = exitStatus(entry.code);
        // A status already in seen means two codes share one exit status.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), status), 0) << status;
        seen.push_back(status);
        // The name the code reports must be the name its table entry holds.
        EXPECT_EQ(exitCodeName(entry.code), entry.name);
    }
}

} // namespace

namespace {

// Reads a file under the KTR_SOURCE_DIR prefix into a string; a file that cannot be opened gives
// an empty string, which the callers assert against.
std::string sourceFile(const char* relativePath)
{
    std::ifstream file(std::string(KTR_SOURCE_DIR) + "/" + relativePath);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A code or an option added to the program and left out of the manual page or
// the README is caught here.
TEST(FlashDocumentation, TheManualAndTheReadmeNameEveryExitCodeAndOption)
{
    const std::string manual = sourceFile("packaging/ktr06-flash.1.in");
    const std::string readme = sourceFile("README.md");
    ASSERT_FALSE(manual.empty());
    ASSERT_FALSE(readme.empty());
    // From the heading to the end of the manual; a manual without the heading makes find return
    // npos and substr throw std::out_of_range, failing the test.
    const std::string exitStatus = manual.substr(manual.find(".SH EXIT STATUS"));
    for (const ExitCodeEntry& entry : exitCodeTable()) {
        // The leading :: reaches the function, since the local string exitStatus hides it here.
        const std::string number = std::to_string(::exitStatus(entry.code));
        // The manual lists a status as a ".TP" paragraph whose ".B" line is the number alone; the
        // README as a table row starting "| 3 | " for status 3.
        EXPECT_NE(exitStatus.find(".TP\n.B " + number + "\n"), std::string::npos) << "manual, exit " << number;
        EXPECT_NE(readme.find("| " + number + " | "), std::string::npos) << "README, exit " << number;
    }
    // Given the full list directly, the program name included, rather than through argumentsOf.
    const CommandLine help = parseCommandLine({"ktr06-flash", "--help"});
    for (const char* option : {"port", "host", "tcp-port", "bank", "yes", "image", "json", "log", "help", "version",
                               "verbose", "quiet", "skip-current", "verify", "image-version", "connect-timeout"}) {
        // The option must be in the help before the manual is searched for it, so help and manual
        // are checked against one list.
        ASSERT_NE(help.text.find(std::string("--") + option), std::string::npos) << option;
        // The manual page escapes each hyphen as "\-", so "tcp-port" is searched as
        // "\-\-tcp\-port".
        std::string escaped = "\\-\\-";
        for (const char* c = option; *c; ++c)
            escaped += *c == '-' ? std::string("\\-") : std::string(1, *c);
        EXPECT_NE(manual.find(escaped), std::string::npos) << "manual, --" << option;
    }
}

// Every name a script can read in the verdict and the retry lines, from the
// outcome's one table, is explained in the manual page's JSON section.
TEST(FlashDocumentation, TheManualExplainsEveryNameOfAnEnding)
{
    const std::string manual = sourceFile("packaging/ktr06-flash.1.in");
    // The JSON section runs from its heading to the end of the manual; each ending, link end and
    // repeat cause named below must occur somewhere in it.
    const std::string json = manual.substr(manual.find(".SH JSON LINES"));
    using namespace loader;
    for (const Ending ending : {Ending::Done, Ending::NoReply, Ending::OldLoader, Ending::NotStarted,
                                Ending::Incomplete, Ending::LinkFailed, Ending::Cancelled})
        EXPECT_NE(json.find(endingName(ending)), std::string::npos) << endingName(ending);
    for (const LinkEnd end : {LinkEnd::ClosedByBoard, LinkEnd::Reset, LinkEnd::DeviceGone, LinkEnd::ReadError})
        EXPECT_NE(json.find(linkEndName(end)), std::string::npos) << linkEndName(end);
    for (const RepeatCause cause : {RepeatCause::NoReply, RepeatCause::ErrorReport, RepeatCause::AskedAgain})
        EXPECT_NE(json.find(repeatCauseName(cause)), std::string::npos) << repeatCauseName(cause);
}

} // namespace
