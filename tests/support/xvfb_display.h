#pragma once
// An X server of a test's or a benchmark's own (Xvfb), on a display nobody
// else holds, gone with the object. Xvfb picks the display itself
// (-displayfd): it takes the first number whose lock file it can create, so
// servers started at the same moment, by this process or by others, never
// share one. A start that fails (Xvfb ends before naming its display, or
// names none within the wait, or names one that does not answer a client)
// is made again; the wait is long enough for a loaded machine and ends as
// soon as the display is named and answers a client's connection setup.
#include <string>
#include <sys/types.h>
#include <vector>

class XvfbDisplay {
public:
    struct Options {
        std::string screen = "1280x1024x24"; // Xvfb's -screen 0 WxHxD
        int dpi = 0;                         // 0: Xvfb's own
        std::vector<std::string> extraArguments;
        int readyWithinMs = 60000; // each start's wait for the display's number
        int starts = 3;            // starts made before giving up
    };

    // Throws std::runtime_error, with what each start said, when none gave a display.
    explicit XvfbDisplay(const Options& options);
    XvfbDisplay() : XvfbDisplay(Options {}) {}
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N", for DISPLAY.
    const std::string& name() const { return m_name; }
    pid_t pid() const { return m_pid; }
    // The starts it took (1 when the first gave the display).
    int startsMade() const { return m_startsMade; }
    // Ends the server (SIGTERM, then SIGKILL if it lingers) and waits for it;
    // the destructor does this too.
    void stop();

    // Where Xvfb is found on PATH; empty when it is not installed.
    static std::string program();

private:
    // One start: true with m_pid and m_name set, or false with `why` said.
    bool startOnce(const std::string& program, const Options& options, std::string& why);

    pid_t m_pid = -1;
    std::string m_name;
    int m_startsMade = 0;
};
