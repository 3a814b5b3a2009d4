// Reading the simulator's command line, and the help text that documents it.
#include "sim/options.h"

#include "data/project_version.h"

#include <charconv>
#include <functional>
#include <map>
#include <stdexcept>

namespace sim {
namespace {

// The port served by "--tcp" given without a number, and by a run that names neither link.
constexpr int defaultTcpPort = 1771;

// A type of its own, so that parseOptions catches only command-line mistakes and turns them into
// exit status 2; any other exception thrown while parsing passes through it.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the whole of `text` as a decimal int and requires it to lie in [lowest, highest]; any
// failure throws a message that names the option and both bounds.
int number(const std::string& option, const std::string& text, int lowest, int highest)
{
    int value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes an optional leading minus and then digits, with no plus sign and no spaces,
    // and stops at the first byte that is not a digit; a number too big for an int gives
    // errc::result_out_of_range.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Empty text, no digits, an int overflow, trailing bytes and a value outside the bounds all
    // end in the same message. For example, "12x" stops at 'x' so stop != end, and "-5" for --baud
    // parses but fails value < 1.
    if (text.empty() || error != std::errc() || stop != end || value < lowest || value > highest)
        throw UsageError(option + " wants a whole number from " + std::to_string(lowest) + " to "
                         + std::to_string(highest) + ", not \"" + text + "\"");
    return value;
}

// Only ASCII digits, so no sign; parse uses this to decide whether the word after "--tcp" is its
// port. "--tcp 99999" counts as a number here and is then rejected by number() instead of being
// read as the next option.
bool looksLikeNumber(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Starts from Options' defaults and takes the arguments in order through two lookup tables, one of
// options that want a value and one of bare flags. It then checks the combinations, after every
// argument has been read, so the order on the command line never matters. The first mistake throws
// UsageError and ends the parse.
Options parse(const std::vector<std::string>& args)
{
    // Every lambda in both tables captures `o` by reference, so the tables must stay local to this
    // call and must not outlive it.
    Options o;
    // Options that take a value, by name.
    const std::map<std::string, std::function<void(const std::string&, const std::string&)>> valued = {
        {"--baud", [&](auto& n, auto& v) { o.baud = number(n, v, 1, 4000000); }},
        {"--latency-ms", [&](auto& n, auto& v) { o.latencyMs = number(n, v, 0, 600000); }},
        {"--stop-reading-after", [&](auto& n, auto& v) { o.stopReadingAfter = number(n, v, 1, 1000000); }},
        {"--versions",
         [&](auto& n, auto& v) {
             // size() counts bytes, so the four version characters are four single-byte
             // characters.
             if (v.size() != 4)
                 throw UsageError(n + " wants exactly four characters, not \"" + v + "\"");
             o.versions = v;
         }},
        {"--version-after-write",
         [&](auto& n, auto& v) {
             // Same rule as --versions, for the two characters reported after a complete write.
             if (v.size() != 2)
                 throw UsageError(n + " wants exactly two characters, not \"" + v + "\"");
             o.versionAfterWrite = v;
         }},
        {"--erase-ms", [&](auto& n, auto& v) { o.eraseMs = number(n, v, 0, 600000); }},
        {"--gap-ms", [&](auto& n, auto& v) { o.gapMs = number(n, v, 1, 600000); }},
        {"--report",
         [&](auto& n, auto& v) {
             // Rejects "--report=" or an empty next argument, which would otherwise leave an empty
             // path.
             if (v.empty())
                 throw UsageError(n + " wants a file name");
             o.reportPath = v;
         }},
        {"--drop-every", [&](auto& n, auto& v) { o.dropEvery = number(n, v, 1, 1000000); }},
        {"--drop-at", [&](auto& n, auto& v) { o.dropAt = number(n, v, 1, 1000000); }},
        {"--silent-after", [&](auto& n, auto& v) { o.silentAfter = number(n, v, 0, 1000000); }},
        {"--silent-for", [&](auto& n, auto& v) { o.silentFor = number(n, v, 1, 1000000); }},
        {"--resend-every", [&](auto& n, auto& v) { o.resendEvery = number(n, v, 1, 1000000); }},
        {"--resend-at", [&](auto& n, auto& v) { o.resendAt = number(n, v, 1, 1000000); }},
        {"--wrong-ack-every", [&](auto& n, auto& v) { o.wrongAckEvery = number(n, v, 1, 1000000); }},
        {"--wrong-ack", [&](auto&, auto& v) { o.wrongAck = v; }},
        {"--reply-to-commands", [&](auto&, auto& v) { o.replyToCommands = v; }},
        {"--late-ms", [&](auto& n, auto& v) { o.lateMs = number(n, v, 0, 600000); }},
        {"--late-every", [&](auto& n, auto& v) { o.lateEvery = number(n, v, 1, 1000000); }},
        {"--late-at", [&](auto& n, auto& v) { o.lateAt = number(n, v, 1, 1000000); }},
        {"--split-pause-ms", [&](auto& n, auto& v) { o.splitPauseMs = number(n, v, 1, 600000); }},
        {"--double-reply-every", [&](auto& n, auto& v) { o.doubleReplyEvery = number(n, v, 1, 1000000); }},
        {"--spare-reply-at", [&](auto& n, auto& v) { o.spareReplyAt = number(n, v, 1, 1000000); }},
        {"--copy-at", [&](auto& n, auto& v) { o.copyAt = number(n, v, 1, 1000000); }},
        {"--copy-ms", [&](auto& n, auto& v) { o.copyMs = number(n, v, 0, 600000); }},
        {"--lose-sending-at", [&](auto& n, auto& v) { o.loseSendingAt = number(n, v, 1, 1000000); }},
        {"--adapter-ms", [&](auto& n, auto& v) { o.adapterMs = number(n, v, 1, 1000); }},
        {"--old-loader",
         [&](auto& n, auto& v) {
             // Only these five exact, case-sensitive spellings are accepted.
             if (v != "I" && v != "J" && v != "K" && v != "L" && v != "FA")
                 throw UsageError(n + " wants I, J, K, L or FA, not \"" + v + "\"");
             o.oldLoader = v;
         }},
        {"--hangup-after", [&](auto& n, auto& v) { o.hangupAfter = number(n, v, 1, 1000000); }},
        {"--close-after", [&](auto& n, auto& v) { o.closeAfter = number(n, v, 1, 1000000); }},
    };
    // Flags only switch a member on; there is no way to switch one off again, so repeating a flag
    // does nothing more.
    const std::map<std::string, std::function<void()>> flags = {
        {"--pty", [&] { o.pty = true; }},
        {"--delayed-ack", [&] { o.delayedAck = true; }},
        {"--nagle", [&] { o.nagle = true; }},
        {"--silent-after-erase", [&] { o.silentAfterErase = true; }},
        {"--split-replies", [&] { o.splitReplies = true; }},
        {"--noise", [&] { o.noise = true; }},
        {"--mute", [&] { o.mute = true; }},
    };

    // `i` moves one place further inside the loop body whenever an option takes its value from the
    // next argument.
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        // Splits "--name=value" at its first '=', so "--baud=9600" becomes "--baud" and "9600",
        // and the value may itself hold '='. "--wrong-ack=" gives an empty value. Arguments that
        // do not start with "--" are never split.
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        // Handled ahead of both tables because its value is optional. The next argument is taken
        // as the port only when it is all digits, so "--tcp --pty" leaves "--pty" to be read as
        // its own option.
        if (name == "--tcp") {
            // The port is optional: "--tcp" alone serves the board's own port.
            if (inlineValue)
                o.tcpPort = number(name, *inlineValue, 0, 65535);
            else if (i + 1 < args.size() && looksLikeNumber(args[i + 1]))
                o.tcpPort = number(name, args[++i], 0, 65535);
            else
                o.tcpPort = defaultTcpPort;
        } else if (const auto flag = flags.find(name); flag != flags.end()) {
            // "--pty=1" and the like are mistakes, not a way to set a flag.
            if (inlineValue)
                throw UsageError(name + " takes no value");
            flag->second();
        } else if (const auto option = valued.find(name); option != valued.end()) {
            // A separate argument is taken as the value exactly as it stands, even when it starts
            // with "--": "--wrong-ack --mute" sets wrongAck to "--mute" and never sets the mute
            // flag.
            if (inlineValue)
                option->second(name, *inlineValue);
            else if (i + 1 < args.size())
                option->second(name, args[++i]);
            else
                throw UsageError(name + " wants a value");
        } else {
            // Quotes the argument as typed, including any "=value", so the user sees what they
            // wrote.
            throw UsageError("unknown option \"" + args[i] + "\"");
        }
    }
    // With no link chosen, the run serves TCP on the default port, as the help text says. This has
    // to come before the checks below, so that they see the port that will actually be used.
    if (!o.pty && !o.tcpPort)
        o.tcpPort = defaultTcpPort;
    // Each check below rejects a fault setting that would otherwise have no effect, or two
    // settings that contradict each other.
    if (o.lateEvery > 0 && o.lateMs == 0)
        throw UsageError("--late-every needs --late-ms");
    if (o.copyMs > 0 && o.copyAt == 0)
        throw UsageError("--copy-ms needs --copy-at");
    if (o.lateAt > 0 && o.lateMs == 0)
        throw UsageError("--late-at needs --late-ms");
    if (o.lateAt > 0 && o.lateEvery > 0)
        throw UsageError("--late-at and --late-every cannot go together");
    if (o.silentFor > 0 && !o.silentAfter && !o.silentAfterErase)
        throw UsageError("--silent-for needs --silent-after or --silent-after-erase");
    // These shape the network link only: without one they would silently do nothing.
    if (!o.tcpPort && o.delayedAck)
        throw UsageError("--delayed-ack needs --tcp");
    // After the defaulting above, a TCP port is missing only when --pty was given without --tcp,
    // so these checks reject network-only options on a run that uses the pseudo-terminal alone.
    if (!o.tcpPort && o.stopReadingAfter > 0)
        throw UsageError("--stop-reading-after needs --tcp");
    if (!o.tcpPort && o.nagle)
        throw UsageError("--nagle needs --tcp");
    // adapterMs stays 0 unless given, and the option's own range is 1 to 1000, so a positive value
    // means it was asked for.
    if (!o.pty && o.adapterMs > 0)
        throw UsageError("--adapter-ms needs --pty");
    return o;
}

} // namespace

// Returns either the parsed Options with no text and status 0, or no Options with text to print
// and the exit status to use.
ParseResult parseOptions(const std::vector<std::string>& args)
{
    // Scanned before any parsing, so "--help" anywhere wins even over a bad or unknown option
    // elsewhere: "--baud x --help" still prints the help.
    for (const auto& arg : args)
        if (arg == "--help" || arg == "-h")
            return {std::nullopt, helpText(), 0};
    // Checked after --help, so a command line holding both prints the help.
    for (const auto& arg : args)
        if (arg == "--version")
            return {std::nullopt, "ktr06-sim " KTR_VERSION "\n", 0};
    try {
        return {parse(args), {}, 0};
    } catch (const UsageError& e) {
        // Status 2 matches what the help text promises for a mistake on the command line.
        return {std::nullopt, std::string("ktr06-sim: ") + e.what() + "\n(try ktr06-sim --help)\n", 2};
    }
}

// The options described here are exactly those parse accepts, so an option added to either table
// needs its line here too.
std::string helpText()
{
    // The HELP delimiter is needed because the text contains `)"` inside `")"`, which would end a
    // plain raw string early.
    return R"HELP(Usage: ktr06-sim [options]

A simulated KTR06 board running its loader, for tests, benchmarks and demos.

Links (both may run at once; without either, --tcp 1771):
  --pty                 create a pseudo-terminal; its path is the first line printed
  --tcp [PORT]          listen on 127.0.0.1:PORT (default 1771, 0 picks a free port);
                        prints "tcp PORT" on its own line once listening.
                        One connection at a time; a new one is taken after a disconnect.
  --baud N              pace the pseudo-terminal like a serial line at N baud: every
                        byte in either direction takes 10 bit times from when the line
                        is free
  --latency-ms MS       both links: every reply leaves MS milliseconds after the
                        request it answers has fully arrived (an erase reply: after
                        the erase), like a site network's round trip; adds to --late-ms.
                        A request that came before the last reply left is answered
                        MS milliseconds after that reply: the board answers one
                        sending at a time, as firmware on a serial line does
  --delayed-ack         TCP: keep the stock acknowledgement policy. By default the
                        board acknowledges every receive at once (quick ACK re-armed
                        after each read), so a sender that writes byte by byte with
                        Nagle on is not held back some 40 ms per burst
  --nagle               TCP: the board's stack as small stacks ship: Nagle's algorithm
                        on (no TCP_NODELAY) and delayed acknowledgements. A word the
                        board says while an earlier one is not yet acknowledged waits
                        in its stack until the updater's acknowledgement comes
  --adapter-ms MS       the pseudo-terminal behaves like a USB serial adapter: the
                        board's bytes reach the updater in chunks, on a latency timer
                        of MS milliseconds (16 on the common chips). With --baud the
                        updater's bytes cross the line after its queue reads empty,
                        as they leave an adapter's FIFO
  --stop-reading-after N
                        TCP: once N complete records have come (all connections,
                        good or bad), read nothing more from the socket, ever; bytes
                        already read past the Nth record are dropped unframed. The
                        receive buffer is made small so the sender's buffers fill
                        quickly. Replies still go out; the report says reading_stopped

The loader:
  --versions XXXX       the four version characters of the probe reply (default 5634)
  --version-after-write XY
                        a bank written completely (its end-of-file record taken
                        after an erase) reports XY from then on, as a board reports
                        the firmware it boots; without it the versions never change
  --erase-ms MS         how long an erase takes before "(%E1)"/"(%E2)" (default 800)
  --gap-ms MS           a record or command whose bytes stop coming this long is
                        given up (default 1000)
  --report FILE         write a JSON report of both banks at exit and on SIGUSR1
                        (written to FILE.tmp, then renamed)

Faults (combinable; "every Nth burst" counts every burst the board closes,
repeats included, from 1):
  --drop-every N        no reply to every Nth burst (the burst is still taken)
  --drop-at N           no reply to the Nth burst, once (the burst is still taken)
  --silent-after K      once K acknowledgements "(N)" went out, never answer again
                        (1: only line 0 is acknowledged; 0: nothing is ever answered)
  --silent-after-erase  answer the probe and the first erase, then never answer again:
                        no record is ever acknowledged
  --silent-for N        with a silence: answer again after N replies were withheld
  --resend-every N      answer every Nth burst with "(S)" (the burst is not taken)
  --resend-at N         answer the Nth burst with "(S)", once (the burst is not taken)
  --wrong-ack-every N   answer every Nth good burst with the --wrong-ack text
  --wrong-ack TEXT      the wrong acknowledgement (default "(R)")
  --reply-to-commands TEXT
                        answer the probe and the erase commands with TEXT
                        (an erase still erases)
  --late-ms MS          hold every reply back MS milliseconds (probe, erase, records)
  --late-every N        with --late-ms: only every Nth burst's reply is late (no
                        other reply is)
  --late-at N           with --late-ms: only the Nth burst's reply is late, once;
                        replies still leave in order, so the ones behind it wait
  --double-reply-every N
                        answer every Nth burst with two replies in one write:
                        "(R)" and then the burst's own verdict
  --spare-reply-at N    the Nth burst's reply comes a second time, as soon as the
                        next record arrives: one reply more than was asked for
  --copy-at N           the Nth burst's reply is said a second time, --copy-ms after it
                        (0: right behind it); the board does nothing else meanwhile
  --copy-ms MS          that delay (default 0)
  --lose-sending-at N   the Nth burst is lost on its way: the board keeps none of its
                        records and says nothing (the burst still counts for N)
  --split-replies       write each reply in two pieces 30 ms apart (two TCP segments);
                        with --noise the noise is part of what is split
  --split-pause-ms MS   the pause between the two pieces (default 30)
  --noise               stray bytes around every reply: 00 7E FF before, 0D 0A after
  --mute                never answer anything (records and commands are still counted)
  --old-loader KIND     an old loader: the probe is answered "[I]", "[J]", "[K]", "[L]"
                        or, for FA, "(%FA" + versions + sum + ")"
  --hangup-after N      hang the link up when the Nth burst closes, without answering:
                        a TCP connection is reset (the next one is served), the
                        pseudo-terminal is closed and the simulator ends
  --close-after N       close the link in an orderly way when the Nth burst closes,
                        without answering: a TCP connection ends with FIN (what
                        still comes on it is read and dropped until the updater
                        closes; the next one is served); the pseudo-terminal's
                        line is hung up while its node stays (this needs
                        CAP_SYS_ADMIN) and whoever opens it next is served
  --help                this text
  --version             the simulator's version

The report (JSON): versions (the four characters the probe reports now),
bytes_received, probes, erases, unknown_commands, noise_bytes,
records_without_bank, bursts_closed, acks_sent, replies_sent, replies_withheld,
hangups, closes, reading_stopped (--stop-reading-after has taken effect),
links_ended (how often the far end closed or hung up a link), most_behind_us
(the most the simulator ran behind its own clock, in microseconds: a wait
that overslept or output written after it was due; a busy computer shows
here), output_written_at_us (when each piece of output was written, in
microseconds of the machine's monotonic clock), and for each bank ("M1", "M2"): erases, open, records_taken (every record
received, repeats and bad ones included), bursts_acked, bursts_asked_again,
bad_records, eof_received, lines (the bank's records in image order as upper-case
HEX text; a repeated burst replaces its earlier copy) and line_sends (per image
line index, how many times that record was received). A new erase empties the
bank and its counters.

Exit status: 0 after SIGTERM/SIGINT or a pseudo-terminal hang-up, 1 on a failure
to set up a link, 2 for a mistake on the command line.
)HELP";
}

} // namespace sim
