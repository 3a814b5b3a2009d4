#pragma once
// Runs the Windows programs of the build under Wine for a test: one Wine
// prefix inside the build tree (made by the build), no display, Wine's
// own messages off, the program's output in files (Wine's helper processes
// keep inherited pipes open, so a pipe would never end), and COM ports that
// are the prefix's dosdevices links to the simulator's pseudo-terminal.
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct WineRun {
    int exitCode = -1;     // the program's exit code, -1 when it did not end
    int signal = 0;        // the Unix signal that ended it, if one did
    bool timedOut = false; // killed at the time limit
    long long elapsedMs = 0;
    std::string out; // standard output
    std::string err; // standard error
};

// The run in words for a failed expectation: how it ended, and its output.
std::string describe(const WineRun& run);

namespace wine {

// The prefix, which the build makes (tools/make-wine-prefix); the first call
// checks it is there and throws std::runtime_error, saying so, when not.
const std::string& prefix();

// A COM port the prefix registers as the drivers' ports are registered, so
// that it is listed; it stands for a link that pointRegisteredComPortAt()
// aims at a device. One test at a time may use it.
inline constexpr char RegisteredComPort[] = "COM240";
void pointRegisteredComPortAt(const std::string& devicePath);

// Whether a run ended in Wine's client, before the program ran, because the
// prefix's server was ending as it started (exit 1, "wine client error: ..."
// and nothing else said): run() and runOnTerminal() then start it again.
bool startedAsTheServerEnded(const WineRun& run);

// The Windows build's folder, where the programs under test are.
std::string programPath(const std::string& exeName);

// Runs `args` (the first is the program's path) under Wine with the extra
// environment entries ("NAME=value"; "NAME=" removes one), bounded by
// timeoutMs. `whileRunning` is called every few milliseconds with the process
// and the output so far until it returns false.
WineRun run(const std::vector<std::string>& args, const std::vector<std::string>& environment, int timeoutMs,
            const std::function<bool(pid_t, const std::string& out)>& whileRunning = {});

// Runs `args` under Wine with a pseudo-terminal of its own as standard input,
// output and error, as a console window would hold it: Wine makes the
// program a console there. `onScreen` is called every few milliseconds with
// the terminal's master (to type on) and all that has been shown so far,
// until it returns false. WineRun::out holds all that was shown.
WineRun runOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& environment, int timeoutMs,
                      const std::function<bool(int terminal, const std::string& shown)>& onScreen = {});

// Runs a Linux program the same way (its path first in `args`), for the same
// case on both systems side by side.
WineRun runNative(const std::vector<std::string>& args, const std::vector<std::string>& environment, int timeoutMs,
                  const std::function<bool(pid_t, const std::string& out)>& whileRunning = {});

// The simulator's options for a write under Wine. Over TCP, a board that
// answers in 25 ms, as a site network's does: slow enough for its answer
// times to show a slipped reply, so that the write is checked quiet every
// 16 bursts. A board answering at once is checked before every burst, and
// under Wine (which refuses to acknowledge at once) every quiet check waits
// out a 200 ms hold: its whole write would take over two minutes.
std::vector<std::string> boardOptions(bool overTcp);

} // namespace wine

// A COM port of the prefix, COM10 and up, mapped to a device for as long as
// the object lives. Tests running at once each get their own number, and a
// test ends only its own mapping.
class MappedComPort {
public:
    explicit MappedComPort(const std::string& devicePath);
    ~MappedComPort();
    MappedComPort(const MappedComPort&) = delete;
    MappedComPort& operator=(const MappedComPort&) = delete;

    const std::string& name() const { return m_name; } // "COM12"

private:
    std::string m_name;
    std::string m_link;
    int m_lock = -1; // held while the number is this object's
};
