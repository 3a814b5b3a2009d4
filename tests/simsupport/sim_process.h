#pragma once
// Runs the board simulator (ktr06-sim from the build tree) for a test and reads
// its report. The simulator ends with the object.
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct SimBank {
    int erases = 0;
    bool open = false;    // taking records (erased, end-of-file not yet come)
    int recordsTaken = 0; // every record received, repeats and bad ones included
    int burstsAcked = 0;
    int burstsAskedAgain = 0; // answered "(S)"
    int badRecords = 0;
    bool eofReceived = false;
    std::vector<std::string> lines; // the bank's records in image order, upper-case HEX
    std::vector<int> lineSends;     // per image line index: how often it was received

    // How often line `index` was received (0 past the end of lineSends).
    int sends(std::size_t index) const { return index < lineSends.size() ? lineSends[index] : 0; }
};

struct SimReport {
    SimBank m1, m2;
    std::string versions; // the four characters the probe reports now
    long long bytesReceived = 0;
    int probes = 0;
    int erases = 0;
    int unknownCommands = 0;
    long long noiseBytes = 0;
    int recordsWithoutBank = 0;
    int burstsClosed = 0;
    int acksSent = 0;
    int repliesSent = 0;
    int repliesWithheld = 0;
    int hangups = 0;
    int closes = 0;              // orderly closes (--close-after)
    bool readingStopped = false; // the network link reads no more (--stop-reading-after)
    int linksEnded = 0;          // times the simulator saw a link end (its far end closed it)
    long long mostBehindUs = 0;  // the most the simulator ran behind its own clock (overslept, wrote late)
    // When the simulator's output left for the updater, in microseconds of
    // the steady clock (the same in every process here), in order.
    std::vector<long long> outputWrittenAtUs;
};

// The options with a quick erase (20 ms) unless they set --erase-ms themselves:
// tests about anything but the erase need not wait for a realistic one.
std::vector<std::string> withQuickErase(std::vector<std::string> options);

class SimProcess {
public:
    // Starts the simulator with `--pty` and/or `--tcp 0` and the extra options,
    // and waits (bounded) until it says where it listens. Throws
    // std::runtime_error when it does not start.
    explicit SimProcess(std::vector<std::string> extraArgs = {}, bool pty = true, bool tcp = true);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& ptyPath() const { return m_ptyPath; }
    int tcpPort() const { return m_tcpPort; }

    // Asks for a report now (SIGUSR1) and reads it; throws after 5 s without one.
    SimReport report();
    // Asks again until `done` holds for the report or timeoutMs has passed; returns
    // the last report either way.
    SimReport reportWhen(const std::function<bool(const SimReport&)>& done, int timeoutMs = 5000);
    // Ends the simulator (if it still runs) and reads the report it wrote at its end.
    SimReport stop();

    bool isRunning();
    // Waits up to timeoutMs for the simulator to end by itself.
    bool waitForExit(int timeoutMs);
    int exitStatus() const { return m_status; } // as waitpid gives it, once ended

private:
    SimReport readReport() const;
    bool waitForFile(int timeoutMs);

    pid_t m_pid = -1;
    int m_status = 0;
    std::string m_directory;
    std::string m_reportPath;
    std::string m_ptyPath;
    int m_tcpPort = 0;
};
