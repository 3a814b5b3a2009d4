#pragma once
// What ktr06-flash is asked to do, read from its command line with CLI11: the
// command, the link, the bank and the image, and how the run is reported.
#include "loader/replies.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class FlashCommand { Probe, Write, Ports };

// What a person sees on standard error: the verdict only, the usual lines, or
// those and the session log's lines.
enum class Verbosity { Quiet, Normal, Verbose };

// A network connection is given as long as the window gives it (the board
// timings' connect deadline), unless --connect-timeout says otherwise, up to this.
inline constexpr std::chrono::seconds LongestConnectTimeout {600};

struct FlashRequest {
    FlashCommand command = FlashCommand::Probe;
    std::string serialPort; // --port: a device path or name, as the window's port box takes it
    std::string host;       // --host, without its port
    int tcpPort = 0;        // the board's port when none is given
    loader::Bank bank = loader::Bank::M1;
    bool assumeYes = false;   // --yes: erase without asking
    bool json = false;        // --json: one JSON object per event on standard output
    std::string imagePath;    // --image: an Intel HEX file instead of the carried image
    std::string logPath;      // --log: a session log, appended to
    bool skipCurrent = false; // --skip-current: nothing is written when the bank reports the image's version
    bool verify = false;      // --verify: after the write, the bank must report the image's version
    std::string imageVersion; // --image-version: what the --image file's firmware reports ("5.7")
    // Unset: the board timings' connect deadline.
    std::optional<std::chrono::seconds> connectTimeout;
    Verbosity verbosity = Verbosity::Normal;

    bool usesSerial() const { return !serialPort.empty(); }
    // "/dev/ttyUSB0" or "192.168.1.200:1771", for messages.
    std::string target() const;
};

struct CommandLine {
    enum class Action { Run, ShowHelp, ShowVersion, UsageError };
    Action action = Action::UsageError;
    FlashRequest request;
    std::string text; // the help, the version or what is wrong with the command line
};

// `arguments` as main() gets them, the program's name first.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The widest line of the help: a console 80 columns wide (Windows' default)
// that is handed a line filling its last column adds a blank line of its own.
inline constexpr std::size_t HelpColumns = 79;

// `text` with every line longer than `columns` characters broken at blanks,
// never inside a word (a word longer than a whole line stays whole). A
// broken line goes on under where its text begins: an option's or an exit
// code's description under its own column, a paragraph under its first
// word. Characters are counted, not bytes: "ç" takes one column.
std::string wrappedAtWords(std::string_view text, std::size_t columns);

// The two characters a bank's version takes in the board's versions reply:
// "56" for "5.6" or "V5.6". Nothing when the text is not one character, a dot
// and one character.
std::optional<std::string> versionReplyCharacters(std::string_view version);
