#include "cli/command_line.h"

#include "cli/exit_code.h"
#include "data/version_info.h"
#include "loader/tcp_link.h"
#include "net/board_address.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <optional>

std::string FlashRequest::target() const
{
    if (usesSerial())
        return serialPort;
    return host + ":" + std::to_string(tcpPort);
}

namespace {

// The texts of the command line's own help and refusals.
struct CommandLineText {
    Q_DECLARE_TR_FUNCTIONS(CommandLineText)
};

const char* const Description = QT_TRANSLATE_NOOP("CommandLineText",
    "Writes the firmware this program carries, or a checked Intel HEX file, into\n"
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
    std::string text("\n");
    text.append(CommandLineText::tr("Exit codes:").toStdString()).append("\n");
    for (const ExitCodeEntry& entry : exitCodeTable())
        text.append("  ")
            .append(std::to_string(exitStatus(entry.code)))
            .append("  ")
            .append(QCoreApplication::translate("ExitCode", entry.meaning.data()).toStdString())
            .append("\n");
    text.append("\n").append(CommandLineText::tr("Examples:").toStdString()).append("\n");
    text += "  ktr06-flash --port /dev/ttyUSB0 probe\n"
            "  ktr06-flash --host 192.168.1.200 write --bank 1\n"
            "  ktr06-flash --host 10.0.0.7:1771 write --bank 2 --yes --json --log board7.log\n"
            "  ktr06-flash --host 10.0.0.7 write --bank 1 --skip-current --verify --yes --json\n";
    return text;
}

CommandLine usageError(std::string message, bool json = false)
{
    CommandLine line;
    line.action = CommandLine::Action::UsageError;
    line.text = std::move(message);
    line.request.json = json;
    return line;
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(CommandLineText::tr(Description));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption helpOption({"h", "help"}, CommandLineText::tr("Show this help and exit."));
    const QCommandLineOption versionOption({"V", "version"}, CommandLineText::tr("Show the updater's and the carried firmware's versions."));
    const QCommandLineOption verboseOption({"v", "verbose"}, CommandLineText::tr("Also show the session log's lines on standard error."));
    const QCommandLineOption quietOption(
        {"q", "quiet"}, CommandLineText::tr("Show the verdict only (and what probe and ports are asked for) on the terminal."));
    const QCommandLineOption portOption({"p", "port"}, CommandLineText::tr("The board on serial port <device> (/dev/ttyUSB0, ttyUSB0, COM1)."),
                                        "device");
    const QCommandLineOption hostOption({"H", "host"},
                                        CommandLineText::tr("The board at network <address>, optionally with "
                                                            "\":port\" (the board listens on 1771)."),
                                        "address");
    const QCommandLineOption tcpPortOption("tcp-port", CommandLineText::tr("The board's TCP port, when not 1771."), "number");
    const QCommandLineOption bankOption({"b", "bank"}, CommandLineText::tr("The bank to write: 1 or 2."), "bank");
    const QCommandLineOption yesOption({"y", "yes"}, CommandLineText::tr("Erase and write without asking."));
    const QCommandLineOption imageOption("image", CommandLineText::tr("Write this Intel HEX <file> instead of the carried image."), "file");
    const QCommandLineOption jsonOption("json", CommandLineText::tr("Report every event as one JSON object a line on standard output."));
    const QCommandLineOption logOption("log", CommandLineText::tr("Append a timestamped session log to <file>."), "file");
    const QCommandLineOption skipCurrentOption(
        "skip-current", CommandLineText::tr("write: probe first, and write nothing when the bank already reports the image's version."));
    const QCommandLineOption verifyOption(
        "verify", CommandLineText::tr("write: probe again after a complete write; the bank must report the image's version."));
    const QCommandLineOption imageVersionOption(
        "image-version",
        CommandLineText::tr("The version the --image file's firmware reports once written, as <X.Y>; needed by --skip-current and "
           "--verify with --image."),
        "X.Y");
    const QCommandLineOption connectTimeoutOption(
        "connect-timeout", CommandLineText::tr("Give a network connection <seconds> to open (1 to 600; 20, as the window, unless given)."),
        "seconds");
    parser.addOptions({helpOption, versionOption, verboseOption, quietOption, portOption, hostOption, tcpPortOption,
                       bankOption, yesOption, imageOption, jsonOption, logOption, skipCurrentOption, verifyOption,
                       imageVersionOption, connectTimeoutOption});
    parser.addPositionalArgument("command", CommandLineText::tr("probe, write or ports."), "probe|write|ports");

    if (!parser.parse(arguments))
        return usageError(parser.errorText().toStdString(), arguments.contains(QStringLiteral("--json")));

    CommandLine line;
    if (parser.isSet(helpOption)) {
        line.action = CommandLine::Action::ShowHelp;
        // The program's name as a person types it, whatever path started it.
        QString help = parser.helpText();
        const qsizetype usageEnd = help.indexOf(QLatin1String(" [options]"));
        if (help.startsWith(QLatin1String("Usage: ")) && usageEnd > 0)
            help.replace(7, usageEnd - 7, QStringLiteral("ktr06-flash"));
        line.text = help.toStdString() + exitCodeHelp();
        return line;
    }
    if (parser.isSet(versionOption)) {
        line.action = CommandLine::Action::ShowVersion;
        line.text = embedded::versionReport("ktr06-flash");
        return line;
    }

    FlashRequest& request = line.request;
    request.json = parser.isSet(jsonOption);
    request.assumeYes = parser.isSet(yesOption);
    request.logPath = parser.value(logOption).toStdString();
    request.skipCurrent = parser.isSet(skipCurrentOption);
    request.verify = parser.isSet(verifyOption);
    const auto fail = [&](std::string message) { return usageError(std::move(message), request.json); };
    const auto failWith = [&](const QString& message) { return fail(message.toStdString()); };

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return failWith(CommandLineText::tr("no command given: probe, write or ports"));
    if (positional.size() > 1)
        return failWith(CommandLineText::tr("one command at a time; '%1' is one too many").arg(positional[1]));
    const QString command = positional.first();
    if (command == QLatin1String("probe"))
        request.command = FlashCommand::Probe;
    else if (command == QLatin1String("write"))
        request.command = FlashCommand::Write;
    else if (command == QLatin1String("ports"))
        request.command = FlashCommand::Ports;
    else
        return failWith(CommandLineText::tr("unknown command '%1': probe, write or ports").arg(command));

    for (const auto* option : {&portOption, &hostOption, &tcpPortOption, &bankOption, &imageOption, &logOption,
                               &imageVersionOption, &connectTimeoutOption})
        if (parser.values(*option).size() > 1)
            return failWith(CommandLineText::tr("--%1 is given more than once").arg(option->names().last()));

    if (parser.isSet(verboseOption) && parser.isSet(quietOption))
        return failWith(CommandLineText::tr("--verbose and --quiet contradict each other"));
    request.verbosity = parser.isSet(quietOption)     ? Verbosity::Quiet
                        : parser.isSet(verboseOption) ? Verbosity::Verbose
                                                      : Verbosity::Normal;

    const bool serial = parser.isSet(portOption);
    const bool network = parser.isSet(hostOption);
    if (request.command == FlashCommand::Ports) {
        if (serial || network || parser.isSet(tcpPortOption))
            return failWith(CommandLineText::tr("ports takes no --port or --host"));
    } else {
        if (serial == network)
            return failWith(serial ? CommandLineText::tr("give --port or --host, not both") : CommandLineText::tr("give the board's --port DEVICE or --host ADDRESS"));
        if (serial && parser.isSet(tcpPortOption))
            return failWith(CommandLineText::tr("--tcp-port goes with --host"));
    }
    if (serial) {
        request.serialPort = parser.value(portOption).toStdString();
        if (request.serialPort.empty())
            return failWith(CommandLineText::tr("--port needs a device"));
    }
    if (network) {
        std::string whyNot;
        const std::string text = parser.value(hostOption).toStdString();
        const std::optional<BoardAddress> address = parseBoardAddress(text, loader::TcpLink::BoardPort, &whyNot);
        if (!address)
            return failWith(CommandLineText::tr("--host %1: %2").arg(QString::fromStdString(text), QString::fromStdString(whyNot)));
        request.host = address->host;
        request.tcpPort = address->port;
        if (parser.isSet(tcpPortOption)) {
            if (text.find(':') != std::string::npos)
                return failWith(CommandLineText::tr("give the TCP port in --host or in --tcp-port, not both"));
            bool ok = false;
            const int port = parser.value(tcpPortOption).toInt(&ok);
            if (!ok || port < 1 || port > 65535)
                return failWith(CommandLineText::tr("--tcp-port takes a number from 1 to 65535"));
            request.tcpPort = port;
        }
    }
    if (parser.isSet(connectTimeoutOption)) {
        if (!network)
            return failWith(CommandLineText::tr("--connect-timeout goes with --host"));
        bool ok = false;
        const int seconds = parser.value(connectTimeoutOption).toInt(&ok);
        if (!ok || seconds < 1 || seconds > LongestConnectTimeout.count())
            return failWith(CommandLineText::tr("--connect-timeout takes a number of seconds from 1 to %1")
                                .arg(LongestConnectTimeout.count()));
        request.connectTimeout = std::chrono::seconds(seconds);
    }

    if (request.command == FlashCommand::Write) {
        if (!parser.isSet(bankOption))
            return failWith(CommandLineText::tr("write needs --bank 1 or --bank 2"));
        const QString bank = parser.value(bankOption);
        if (bank == QLatin1String("1"))
            request.bank = loader::Bank::M1;
        else if (bank == QLatin1String("2"))
            request.bank = loader::Bank::M2;
        else
            return failWith(CommandLineText::tr("--bank takes 1 or 2, not '%1'").arg(bank));
        request.imagePath = parser.value(imageOption).toStdString();
        if (parser.isSet(imageOption) && request.imagePath.empty())
            return failWith(CommandLineText::tr("--image needs a file"));
        if (parser.isSet(imageVersionOption)) {
            if (!parser.isSet(imageOption))
                return failWith(CommandLineText::tr("--image-version goes with --image (the carried firmware's version is known)"));
            const QString version = parser.value(imageVersionOption);
            if (!versionReplyCharacters(version.toStdString()))
                return failWith(CommandLineText::tr("--image-version takes a version as the board reports it, such as 5.7, not '%1'")
                                    .arg(version));
            request.imageVersion = version.toStdString();
        } else if (parser.isSet(imageOption) && (request.skipCurrent || request.verify)) {
            // An Intel HEX file does not say which version it holds.
            return failWith(CommandLineText::tr("%1 with --image needs --image-version: the file does not say which version it holds")
                                .arg(request.skipCurrent ? "--skip-current" : "--verify"));
        }
    } else {
        if (parser.isSet(bankOption))
            return failWith(CommandLineText::tr("--bank goes with write"));
        if (parser.isSet(imageOption))
            return failWith(CommandLineText::tr("--image goes with write"));
        for (const auto* option : {&skipCurrentOption, &verifyOption, &imageVersionOption})
            if (parser.isSet(*option))
                return failWith(CommandLineText::tr("--%1 goes with write").arg(option->names().last()));
    }
    if (parser.isSet(logOption) && request.logPath.empty())
        return failWith(CommandLineText::tr("--log needs a file"));

    line.action = CommandLine::Action::Run;
    return line;
}

std::optional<std::string> versionReplyCharacters(std::string_view version)
{
    if (!version.empty() && (version.front() == 'V' || version.front() == 'v'))
        version.remove_prefix(1);
    const auto shown = [](char c) { return c > ' ' && c < 0x7F; };
    if (version.size() != 3 || version[1] != '.' || !shown(version[0]) || !shown(version[2]))
        return std::nullopt;
    return std::string {version[0], version[2]};
}
