#pragma once
// What ktr06-flash is asked to do, read from its command line with
// QCommandLineParser: the command, the link, the bank and the image, and how
// the run is reported.
#include "loader/replies.h"

#include <QStringList>

#include <string>

enum class FlashCommand { Probe, Write, Ports };

struct FlashRequest {
    FlashCommand command = FlashCommand::Probe;
    std::string serialPort;  // --port: a device path or name, as the window's port box takes it
    std::string host;        // --host, without its port
    int tcpPort = 0;         // the board's port when none is given
    loader::Bank bank = loader::Bank::M1;
    bool assumeYes = false;  // --yes: erase without asking
    bool json = false;       // --json: one JSON object per event on standard output
    std::string imagePath;   // --image: an Intel HEX file instead of the carried image
    std::string logPath;     // --log: a session log, appended to

    bool usesSerial() const { return !serialPort.empty(); }
    // "/dev/ttyUSB0" or "192.168.1.200:1771", for messages.
    std::string target() const;
};

struct CommandLine {
    enum class Action { Run, ShowHelp, ShowVersion, UsageError };
    Action action = Action::UsageError;
    FlashRequest request;
    std::string text;  // the help, the version or what is wrong with the command line
};

// `arguments` as QCoreApplication::arguments() gives them, the program first.
CommandLine parseCommandLine(const QStringList& arguments);
