/*
 * Turns the arguments of ktr06-flash into a CommandLine: one action (run, show help, show the
 * version or report a usage error), its text, and for a run a filled FlashRequest. CLI11 only
 * gathers raw values, under loose rules: extras allowed, each value option optional-valued and
 * repeatable. A chain of check functions then judges those values in a fixed order and fills the
 * request; the first problem found becomes the whole error message. The help text is wrapped by a
 * word wrapper that counts UTF-8 characters as columns and hangs each continued line under its
 * description.
 */
#include "cli/command_line.h"

#include "cli/exit_code.h"
#include "cli/terminal.h"
#include "data/version_info.h"
#include "loader/session_timings.h"
#include "loader/tcp_link.h"
#include "net/board_address.h"

#include "core/translation.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <optional>

namespace {

// Columns a piece of UTF-8 takes: every byte but a continuation byte.
std::size_t columnsOf(std::string_view text)
{
    // Bytes of the form 10xxxxxx continue a character, so each character counts once. For example,
    // "ção" is five bytes and three columns.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Where a broken line goes on: the column its description starts at (after
// the first run of two blanks or more past its indentation, as in
// "  -p, --port <device>   The board..." and "  9  stopped..."), or its
// indentation for a plain paragraph. A column too far right to leave room
// for words is not one.
std::size_t continuationColumn(std::string_view line, std::size_t columns)
{
    // An empty or all-blank line has no non-blank, so npos is clamped to the line's size: the
    // indentation is then the whole line.
    const std::size_t indentation = std::min(line.find_first_not_of(' '), line.size());
    const std::size_t gap = line.find("  ", indentation);
    if (gap != std::string_view::npos) {
        const std::size_t description = line.find_first_not_of(' ', gap);
        // For 80 columns, "  -p, --port <device>   The board" has its description at column 24,
        // which is at most 40, so continuation lines start at 24. A description past half the
        // width falls back to the indentation.
        if (description != std::string_view::npos && columnsOf(line.substr(0, description)) <= columns / 2)
            return columnsOf(line.substr(0, description));
    }
    return columnsOf(line.substr(0, indentation));
}

void appendWrapped(std::string& out, std::string_view line, std::size_t columns)
{
    // Worked once from the original line, so every continuation of one line hangs at the same
    // column.
    const std::size_t hanging = continuationColumn(line, columns);
    std::string rest(line);
    std::size_t textFrom = 0; // where the words start: the blanks before are indentation, not a break
    for (;;) {
        if (columnsOf(rest) <= columns) {
            out += rest;
            return;
        }
        // The last blank that leaves at most `columns` before it; without
        // one, the first blank after the word that is too long.
        std::size_t byte = 0, column = 0, lastBlank = std::string::npos;
        // The scan stops once more than `columns` characters are passed. A blank counts only as
        // the first of a run and only past textFrom, so a break falls right after a word. With 10
        // columns, "aaa bbb ccc dd" breaks at the blank at byte 7 and gives "aaa bbb" and then
        // "ccc dd".
        for (; byte < rest.size() && column <= columns; ++byte) {
            if (rest[byte] == ' ' && byte > textFrom && rest[byte - 1] != ' ')
                lastBlank = byte;
            if ((static_cast<unsigned char>(rest[byte]) & 0xC0) != 0x80)
                ++column;
        }
        std::size_t breakAt = lastBlank;
        if (breakAt == std::string::npos) {
            // No blank within the width: the overlong word stays whole on its line and the break
            // comes after it.
            breakAt = rest.find(' ', std::max(byte, textFrom));
            // A single word longer than the width, with nothing after it, is written unbroken.
            if (breakAt == std::string::npos) {
                out += rest;
                return;
            }
        }
        std::string_view head(rest.data(), breakAt);
        // Blanks before the break are trimmed, so no line ends in blanks.
        head = head.substr(0, head.find_last_not_of(' ') + 1);
        out.append(head).append("\n");
        // Only blanks remain after the break, so they are dropped and nothing more is written.
        const std::size_t next = rest.find_first_not_of(' ', breakAt);
        if (next == std::string::npos)
            return;
        // The rest goes on after `hanging` blanks. Setting textFrom to `hanging` keeps those
        // blanks from being taken as a break point in the next round.
        rest = std::string(hanging, ' ') + rest.substr(next);
        textFrom = hanging;
    }
}

} // namespace

std::string wrappedAtWords(std::string_view text, std::size_t columns)
{
    std::string out;
    // `<=` lets a final newline produce one last empty piece, so "a\n" comes out as "a\n" and the
    // text keeps its trailing newline.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        appendWrapped(out, text.substr(start, end - start), columns);
        if (end == text.size())
            break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

std::string FlashRequest::target() const
{
    if (usesSerial())
        return serialPort;
    return host + ":" + std::to_string(tcpPort);
}

namespace {

// Only marked for translation here. The text is translated when parseCommandLine hands it to
// CLI11.
const char* const Description = QT_TRANSLATE_NOOP(
    "CommandLineText", "Writes the firmware this program carries, or a checked Intel HEX file, into\n"
                       "a bank of a KTR06 board over a serial port or the network, with the same\n"
                       "protocol, limits and verdicts as the updater's window.\n"
                       "\n"
                       "Commands:\n"
                       "  probe   print the firmware versions of both banks\n"
                       "  write   erase the bank given with --bank and write the firmware into it;\n"
                       "          asks first unless --yes is given, and refuses without a terminal\n"
                       "  ports   list the serial ports present");

std::string exitCodeHelp()
{
    // The leading blank line sets this part apart from CLI11's help, which it follows.
    std::string text("\n");
    text.append(translate("CommandLineText", "Exit codes:")).append("\n");
    // Each entry reads "  <status>  <meaning>", with the status from exitStatus and the meaning
    // translated under the "ExitCode" context.
    for (const ExitCodeEntry& entry : exitCodeTable())
        text.append("  ")
            .append(std::to_string(exitStatus(entry.code)))
            .append("  ")
            .append(translate("ExitCode", entry.meaning.data()))
            .append("\n");
    text.append("\n").append(translate("CommandLineText", "Examples:")).append("\n");
    text += "  ktr06-flash --port " + typicalSerialPort()
            + " probe\n"
              "  ktr06-flash --host 192.168.1.200 write --bank 1\n"
              "  ktr06-flash --host 10.0.0.7:1771 write --bank 2 --yes --json --log board7.log\n"
              "  ktr06-flash --host 10.0.0.7 write --bank 1 --skip-current --verify -y --json\n";
    return text;
}

CommandLine usageError(std::string message, bool json = false)
{
    // Only the action, the message and json are set. The json flag lets the caller report the
    // error as JSON when --json was asked.
    CommandLine line;
    line.action = CommandLine::Action::UsageError;
    line.text = std::move(message);
    line.request.json = json;
    return line;
}

// A whole number of decimal digits and nothing else, within [low, high].
std::optional<int> numberIn(const std::string& text, int low, int high)
{
    int value = 0;
    const char* end = text.data() + text.size();
    // from_chars accepts no blanks or '+' and reports values beyond int as out of range. Each of
    // these is refused, and so is anything after the digits: "12a" stops before 'a'.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars would read "-0" or "-5" as numbers, so a leading '-' is refused by hand. "0080"
    // passes as 80, and with high 65535, "65536" is refused.
    if (text.empty() || error != std::errc() || stop != end || text.front() == '-' || value < low || value > high)
        return std::nullopt;
    return value;
}

// CLI11's own words in its help, worded and translated here.
void wordTheHelp(CLI::App& app)
{
    // Replaces CLI11's own headings with translated ones; "Positionals" shows as "Commands", since
    // the one positional is the command.
    const std::shared_ptr<CLI::Formatter> formatter = std::make_shared<CLI::Formatter>();
    formatter->label("Usage", translate("CommandLineText", "Usage"));
    formatter->label("OPTIONS", translate("CommandLineText", "OPTIONS"));
    formatter->label("Positionals", translate("CommandLineText", "Commands"));
    formatter->label("REQUIRED", translate("CommandLineText", "REQUIRED"));
    // The width CLI11 gives the option-name column of its help.
    formatter->column_width(34);
    app.formatter(formatter);
}

// An option that takes a value, as given: how often, and the first value.
struct GivenValue {
    // How often the option was given, through count(); the first value comes from `values`.
    const CLI::Option* option;
    // A reference to the vector CLI11 fills, so a GivenValue must not outlive the vector it names.
    const std::vector<std::string>& values;
    bool given() const { return option->count() > 0; }
    std::string text() const { return values.empty() ? std::string() : values.front(); }
};

// What is wrong with the command line, in the program's words; nothing when
// the part checked is right.
using Problem = std::optional<std::string>;

// The one command, and nothing left over: no unknown option, no second word.
Problem readCommand(const std::string& command, bool commandGiven, const std::vector<std::string>& leftOver,
                    FlashRequest& request)
{
    // Unknown options are reported before anything else. A lone "-" is not taken as an option and
    // falls to the "one too many" check below.
    for (const std::string& extra : leftOver)
        if (extra.size() > 1 && extra.front() == '-')
            return fillIn(translate("CommandLineText", "unknown option '%1'"), {extra});
    // A missing command is reported before a stray word, so the user first learns which command is
    // needed.
    if (!commandGiven)
        return translate("CommandLineText", "no command given: probe, write or ports");
    if (!leftOver.empty())
        return fillIn(translate("CommandLineText", "one command at a time; '%1' is one too many"), {leftOver.front()});
    if (command == "probe")
        request.command = FlashCommand::Probe;
    else if (command == "write")
        request.command = FlashCommand::Write;
    else if (command == "ports")
        request.command = FlashCommand::Ports;
    else
        return fillIn(translate("CommandLineText", "unknown command '%1': probe, write or ports"), {command});
    return std::nullopt;
}

// Each option that takes a value given once at most.
Problem refuseRepeats(std::initializer_list<const CLI::Option*> options)
{
    // With TakeAll, each occurrence is counted. "--bank 1 --bank 2" gives "--bank is given more
    // than once", named by the option's first long name.
    for (const CLI::Option* option : options)
        if (option->count() > 1)
            return fillIn(translate("CommandLineText", "--%1 is given more than once"), {option->get_lnames().front()});
    return std::nullopt;
}

// How the run is told: the log's file and how much the terminal shows.
Problem readReporting(bool verbose, bool quiet, const GivenValue& log, FlashRequest& request)
{
    // Kept even when empty: whether --log was given without a file is checked last, in
    // parseCommandLine.
    request.logPath = log.text();
    if (verbose && quiet)
        return translate("CommandLineText", "--verbose and --quiet contradict each other");
    // Quiet wins the choice only because the contradiction was refused just above.
    request.verbosity = quiet ? Verbosity::Quiet : verbose ? Verbosity::Verbose : Verbosity::Normal;
    return std::nullopt;
}

// The board's link: a serial port or a network address (with its TCP port and
// connection deadline), one of them for probe and write, none for ports.
Problem readLink(const GivenValue& port, const GivenValue& host, const GivenValue& tcpPort,
                 const GivenValue& connectTimeout, FlashRequest& request)
{
    const bool serial = port.given();
    const bool network = host.given();
    // ports lists local devices and so refuses every link option, --tcp-port included.
    // --connect-timeout is refused further down, since it needs --host.
    if (request.command == FlashCommand::Ports) {
        if (serial || network || tcpPort.given())
            return translate("CommandLineText", "ports takes no --port or --host");
    } else {
        // Equal flags mean both or neither were given; the message tells which.
        if (serial == network)
            return serial ? translate("CommandLineText", "give --port or --host, not both")
                          : translate("CommandLineText", "give the board's --port DEVICE or --host ADDRESS");
        if (serial && tcpPort.given())
            return translate("CommandLineText", "--tcp-port goes with --host");
    }
    if (serial) {
        request.serialPort = port.text();
        if (request.serialPort.empty())
            return translate("CommandLineText", "--port needs a device");
    }
    if (network) {
        std::string whyNot;
        const std::string text = host.text();
        // The address text may carry ":port"; without it, TcpLink::BoardPort is filled in. whyNot
        // receives the parser's reason, which goes into the message.
        const std::optional<BoardAddress> address = parseBoardAddress(text, loader::TcpLink::BoardPort, &whyNot);
        if (!address)
            return fillIn(translate("CommandLineText", "--host %1: %2"), {text, whyNot});
        request.host = address->host;
        request.tcpPort = address->port;
        if (tcpPort.given()) {
            // Any colon in the --host text counts as a port given there, so a second port from
            // --tcp-port is refused rather than overriding it.
            if (text.find(':') != std::string::npos)
                return translate("CommandLineText", "give the TCP port in --host or in --tcp-port, not both");
            const std::optional<int> number = numberIn(tcpPort.text(), 1, 65535);
            if (!number)
                return translate("CommandLineText", "--tcp-port takes a number from 1 to 65535");
            request.tcpPort = *number;
        }
    }
    if (connectTimeout.given()) {
        if (!network)
            return translate("CommandLineText", "--connect-timeout goes with --host");
        // The upper bound comes from LongestConnectTimeout, so the message and the check always
        // agree.
        const auto longest = static_cast<int>(LongestConnectTimeout.count());
        const std::optional<int> seconds = numberIn(connectTimeout.text(), 1, longest);
        if (!seconds)
            return fillIn(translate("CommandLineText", "--connect-timeout takes a number of seconds from 1 to %1"),
                          {std::to_string(longest)});
        request.connectTimeout = std::chrono::seconds(*seconds);
    }
    return std::nullopt;
}

// What only write takes: the bank, the image and its version, and the checks
// of the version before and after; refused with any other command.
Problem readWriteOptions(const GivenValue& bank, const GivenValue& image, const GivenValue& imageVersion,
                         const CLI::Option* skipCurrentOption, const CLI::Option* verifyOption, FlashRequest& request)
{
    // For probe and ports, every write-only option is refused, whether given as a value or as a
    // flag, so none is silently ignored.
    if (request.command != FlashCommand::Write) {
        if (bank.given())
            return translate("CommandLineText", "--bank goes with write");
        if (image.given())
            return translate("CommandLineText", "--image goes with write");
        for (const CLI::Option* option : {skipCurrentOption, verifyOption, imageVersion.option})
            if (option->count() > 0)
                return fillIn(translate("CommandLineText", "--%1 goes with write"), {option->get_lnames().front()});
        return std::nullopt;
    }
    if (!bank.given())
        return translate("CommandLineText", "write needs --bank 1 or --bank 2");
    const std::string bankText = bank.text();
    // Only the exact texts "1" and "2" are accepted; " 1" or "01" are refused with the text
    // quoted.
    if (bankText == "1")
        request.bank = loader::Bank::M1;
    else if (bankText == "2")
        request.bank = loader::Bank::M2;
    else
        return fillIn(translate("CommandLineText", "--bank takes 1 or 2, not '%1'"), {bankText});
    // Empty when --image is not given, which means the carried firmware is written.
    request.imagePath = image.text();
    if (image.given() && request.imagePath.empty())
        return translate("CommandLineText", "--image needs a file");
    if (imageVersion.given()) {
        if (!image.given())
            return translate("CommandLineText",
                             "--image-version goes with --image (the carried firmware's version is known)");
        const std::string versionText = imageVersion.text();
        // Used only as a check; the text stored is the one given, prefix included, not the reduced
        // characters.
        if (!versionReplyCharacters(versionText))
            return fillIn(translate("CommandLineText",
                                    "--image-version takes a version as the board reports it, such as 5.7, not '%1'"),
                          {versionText});
        // Without --image-version, --skip-current and --verify rely on the carried firmware's
        // known version. Both flags must already be in the request when this runs.
        request.imageVersion = versionText;
    } else if (image.given() && (request.skipCurrent || request.verify)) {
        // An Intel HEX file does not say which version it holds.
        return fillIn(translate("CommandLineText",
                                "%1 with --image needs --image-version: the file does not say which version it holds"),
                      {request.skipCurrent ? "--skip-current" : "--verify"});
    }
    return std::nullopt;
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    // Found by a plain scan before parsing, so even arguments CLI11 rejects get their error in
    // JSON when --json was among them.
    const bool jsonAsked = std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
    // The program's name as a person types it, whatever path started it.
    CLI::App app(translate("CommandLineText", Description) + "\n", "ktr06-flash");
    wordTheHelp(app);
    // Unknown options are left over and refused below in the program's own words.
    app.allow_extras(true);
    // Options are "-x" and "--name" on every system: a Windows build would
    // otherwise read "/name" as an option and refuse a path such as
    // "/tmp/board.hex" after --image.
    app.allow_windows_style_options(false);
    // Every option added from here on falls under the translated "Options" heading unless it sets
    // its own group.
    app.option_defaults()->group(translate("CommandLineText", "Options"));
    app.set_help_flag("-h,--help", translate("CommandLineText", "Show this help and exit."));

    // Every option takes at most one value each time and may come more than
    // once; the checks below tell a repeated or an empty one in their words.
    std::vector<std::string> port, host, tcpPort, bank, image, log, imageVersion, connectTimeout;
    std::string command;
    bool version = false, verbose = false, quiet = false, yes = false, json = false, skipCurrent = false,
         verify = false;
    const auto valueOption
        = [&app](const char* names, std::vector<std::string>& values, const std::string& help, const char* valueName) {
              // expected(0, 1) lets an option come without a value, so the checks report "--port
              // needs a device" and the like. TakeAll keeps every occurrence for refuseRepeats.
              // allow_extra_args(false) leaves further words to the command checks.
              return app.add_option(names, values, help)
                  ->expected(0, 1)
                  ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                  ->allow_extra_args(false)
                  ->type_name(translate("CommandLineText", valueName));
          };
    app.add_flag("-V,--version", version,
                 translate("CommandLineText", "Show the updater's and the carried firmware's versions."));
    app.add_flag("-v,--verbose", verbose,
                 translate("CommandLineText", "Also show the session log's lines on standard error."));
    app.add_flag("-q,--quiet", quiet,
                 translate("CommandLineText",
                           "Show the verdict only (and what probe and ports are asked for) on the terminal."));
    CLI::Option* portOption = valueOption(
        "-p,--port", port,
        fillIn(translate("CommandLineText", "The board on serial port <device> (%1)."), {serialPortForms()}),
        QT_TRANSLATE_NOOP("CommandLineText", "<device>"));
    CLI::Option* hostOption = valueOption(
        "-H,--host", host,
        translate("CommandLineText",
                  "The board at network <address>, optionally with \":port\" (the board listens on 1771)."),
        QT_TRANSLATE_NOOP("CommandLineText", "<address>"));
    CLI::Option* tcpPortOption
        = valueOption("--tcp-port", tcpPort, translate("CommandLineText", "The board's TCP port, when not 1771."),
                      QT_TRANSLATE_NOOP("CommandLineText", "<number>"));
    CLI::Option* bankOption = valueOption("-b,--bank", bank, translate("CommandLineText", "The bank to write: 1 or 2."),
                                          QT_TRANSLATE_NOOP("CommandLineText", "<bank>"));
    app.add_flag("-y,--yes", yes, translate("CommandLineText", "Erase and write without asking."));
    CLI::Option* imageOption = valueOption(
        "--image", image, translate("CommandLineText", "Write this Intel HEX <file> instead of the carried image."),
        QT_TRANSLATE_NOOP("CommandLineText", "<file>"));
    app.add_flag("--json", json,
                 translate("CommandLineText", "Report every event as one JSON object a line on standard output."));
    CLI::Option* logOption
        = valueOption("--log", log, translate("CommandLineText", "Append a timestamped session log to <file>."),
                      QT_TRANSLATE_NOOP("CommandLineText", "<file>"));
    CLI::Option* skipCurrentOption = app.add_flag(
        "--skip-current", skipCurrent,
        translate("CommandLineText",
                  "write: probe first, and write nothing when the bank already reports the image's version."));
    CLI::Option* verifyOption = app.add_flag(
        "--verify", verify,
        translate("CommandLineText",
                  "write: probe again after a complete write; the bank must report the image's version."));
    CLI::Option* imageVersionOption = valueOption(
        "--image-version", imageVersion,
        translate(
            "CommandLineText",
            "The version the --image file's firmware reports once written, as <X.Y>; needed by --skip-current and "
            "--verify with --image."),
        "<X.Y>");
    // The default shown in the help is read from SessionTimings, so the help follows the window's
    // connect deadline.
    CLI::Option* connectTimeoutOption = valueOption(
        "--connect-timeout", connectTimeout,
        fillIn(
            translate("CommandLineText",
                      "Give a network connection <seconds> to open (1 to 600; %1, as the window, unless given)."),
            {std::to_string(
                std::chrono::duration_cast<std::chrono::seconds>(loader::SessionTimings {}.connectDeadline).count())}),
        QT_TRANSLATE_NOOP("CommandLineText", "<seconds>"));
    // One command; any further word is left over and refused below.
    // Its name shows in the help ("[command]"), in the user's language.
    CLI::Option* commandOption = app.add_option(translate("CommandLineText", "command"), command,
                                                translate("CommandLineText", "probe, write or ports."))
                                     ->group(translate("CommandLineText", "Commands"))
                                     ->type_name("");

    // The first argument is the program's path and is dropped; an empty argument list leaves
    // nothing to parse.
    std::vector<std::string> given(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
    std::reverse(given.begin(), given.end()); // CLI11 takes them last first
    try {
        app.parse(given);
    } catch (const CLI::CallForHelp&) {
        CommandLine line;
        line.action = CommandLine::Action::ShowHelp;
        // Trailing newlines are cut so that exactly one line break separates the help from the
        // exit-code part.
        std::string help = app.help();
        help.erase(help.find_last_not_of('\n') + 1);
        // Wrapped as a whole after joining, so CLI11's option lines and the exit-code lines hang
        // at their own description columns.
        line.text = wrappedAtWords(help + "\n" + exitCodeHelp(), HelpColumns);
        return line;
    } catch (const CLI::ParseError&) {
        // What CLI11 itself refuses (a flag given a value, say), in the program's words.
        return usageError(translate("CommandLineText", "the arguments cannot be read as given"), jsonAsked);
    }

    CommandLine line;
    // --version wins over every other check, provided CLI11 could read the arguments.
    if (version) {
        line.action = CommandLine::Action::ShowVersion;
        line.text = embedded::versionReport("ktr06-flash");
        return line;
    }

    FlashRequest& request = line.request;
    request.json = json;
    request.assumeYes = yes;
    // Set before the checks run, because readWriteOptions reads skipCurrent and verify to decide
    // whether --image needs --image-version.
    request.skipCurrent = skipCurrent;
    request.verify = verify;
    const GivenValue portGiven {portOption, port}, hostGiven {hostOption, host}, tcpPortGiven {tcpPortOption, tcpPort},
        bankGiven {bankOption, bank}, imageGiven {imageOption, image}, logGiven {logOption, log},
        imageVersionGiven {imageVersionOption, imageVersion},
        connectTimeoutGiven {connectTimeoutOption, connectTimeout};
    // The checks in the order their words are wanted when more than one thing is wrong.
    Problem problem = readCommand(command, commandOption->count() > 0, app.remaining(), request);
    if (!problem)
        problem = refuseRepeats({portOption, hostOption, tcpPortOption, bankOption, imageOption, logOption,
                                 imageVersionOption, connectTimeoutOption});
    if (!problem)
        problem = readReporting(verbose, quiet, logGiven, request);
    if (!problem)
        problem = readLink(portGiven, hostGiven, tcpPortGiven, connectTimeoutGiven, request);
    if (!problem)
        problem = readWriteOptions(bankGiven, imageGiven, imageVersionGiven, skipCurrentOption, verifyOption, request);
    // The last check. With several faults, the command and link problems are reported before an
    // empty --log.
    if (!problem && logGiven.given() && request.logPath.empty())
        problem = translate("CommandLineText", "--log needs a file");
    if (problem)
        return usageError(std::move(*problem), request.json);

    line.action = CommandLine::Action::Run;
    return line;
}

std::optional<std::string> versionReplyCharacters(std::string_view version)
{
    // A report such as "V5.7" and plain "5.7" are both accepted.
    if (!version.empty() && (version.front() == 'V' || version.front() == 'v'))
        version.remove_prefix(1);
    const auto shown = [](char c) { return c > ' ' && c < 0x7F; };
    // Exactly one character, a dot, and one character, each visible ASCII (above blank, below
    // DEL). "5.10" and "5 7" are refused.
    if (version.size() != 3 || version[1] != '.' || !shown(version[0]) || !shown(version[2]))
        return std::nullopt;
    // The two characters without the dot: "V5.7" gives "57".
    return std::string {version[0], version[2]};
}
