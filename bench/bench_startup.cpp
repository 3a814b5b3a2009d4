// How long the updater takes from launch until its window is mapped and until
// its first content reaches the X server, beside a bare Qt window of the same
// size built the same way, and how much memory each holds once up; given a
// third program (the window of the updater's texts alone), that one too. All
// run on a private Xvfb, one after the other, interleaved, each with an empty
// settings folder; the clock runs from just before the program is started until the X
// server reports its top-level window mapped, and until the preloaded probe
// (first_paint_probe.cpp) sees the first painted content handed over.
#include "tests/support/xvfb_display.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int DefaultRuns = 15;
constexpr int MapTimeoutMs = 15000;
// The memory a program holds "once up": read this long after its window was
// mapped, when the first paint is done.
constexpr int SettleMs = 500;
constexpr double TimeTarget = 1.5;
constexpr double MemoryTarget = 1.3;

struct Sample {
    double mapMs = 0;
    double paintMs = 0;
    long rssKb = 0;
};

[[noreturn]] void die(const std::string& why)
{
    std::fprintf(stderr, "bench_startup: %s\n", why.c_str());
    std::exit(1);
}

long residentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

class Launcher {
public:
    Launcher(const std::string& display, const std::string& paintProbe) : m_display(display), m_paintProbe(paintProbe)
    {
        m_connection = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(m_connection))
            die("cannot reach the virtual display " + display);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    ~Launcher() { xcb_disconnect(m_connection); }

    // Starts the program, waits for its top-level window to be mapped, lets it
    // settle, reads its resident memory and ends it.
    Sample run(const std::string& program, const std::vector<std::string>& extraVariables = {})
    {
        char pattern[] = "/tmp/ktr06-startup-XXXXXX";
        if (!::mkdtemp(pattern))
            die("mkdtemp failed");
        const std::string home = pattern;

        // The caller's environment without what would choose another display,
        // scale or settings folder.
        const auto dropped = [](const std::string& entry) {
            for (const char* name :
                 {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "XDG_CONFIG_HOME=", "QT_SCALE_FACTOR="})
                if (entry.rfind(name, 0) == 0)
                    return true;
            return false;
        };
        std::vector<std::string> variables;
        for (char** v = environ; *v; ++v)
            if (!dropped(*v))
                variables.emplace_back(*v);
        int paintPipe[2];
        if (::pipe(paintPipe) != 0)
            die("no pipe");
        ::fcntl(paintPipe[0], F_SETFD, FD_CLOEXEC);
        variables.push_back("DISPLAY=" + m_display);
        variables.push_back("XDG_CONFIG_HOME=" + home);
        variables.push_back("LD_PRELOAD=" + m_paintProbe);
        variables.push_back("KTR06_FIRST_PAINT_FD=" + std::to_string(paintPipe[1]));
        variables.insert(variables.end(), extraVariables.begin(), extraVariables.end());
        std::vector<char*> envp;
        for (std::string& v : variables)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string path = program;
        char* argv[] = {path.data(), nullptr};

        drainEvents();
        const Clock::time_point start = Clock::now();
        pid_t pid = -1;
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            die("cannot start " + program);
        ::close(paintPipe[1]);
        const std::optional<Clock::time_point> mapped = waitForMap(pid);
        if (!mapped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            die(program + " showed no window within " + std::to_string(MapTimeoutMs) + " ms");
        }
        Sample sample;
        sample.mapMs = std::chrono::duration<double, std::milli>(*mapped - start).count();
        std::int64_t paintedNs = 0;
        pollfd painted {paintPipe[0], POLLIN, 0};
        if (::poll(&painted, 1, MapTimeoutMs) <= 0
            || ::read(paintPipe[0], &paintedNs, sizeof paintedNs) != sizeof paintedNs)
            die(program + " painted nothing within " + std::to_string(MapTimeoutMs) + " ms of its window's map");
        ::close(paintPipe[0]);
        const Clock::time_point paintedAt {std::chrono::nanoseconds(paintedNs)};
        sample.paintMs = std::chrono::duration<double, std::milli>(paintedAt - start).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(SettleMs));
        sample.rssKb = residentKb(pid);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        fs::remove_all(home);
        return sample;
    }

private:
    void drainEvents()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
            std::free(event);
    }

    // The first map of a window that is no pop-up (override-redirect).
    std::optional<Clock::time_point> waitForMap(pid_t pid)
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(MapTimeoutMs);
        const int fd = xcb_get_file_descriptor(m_connection);
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const bool map = (event->response_type & 0x7F) == XCB_MAP_NOTIFY
                                 && !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
                std::free(event);
                if (map)
                    return Clock::now();
            }
            if (::waitpid(pid, nullptr, WNOHANG) == pid)
                die("the program ended before its window was shown");
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return std::nullopt;
            pollfd ready {fd, POLLIN, 0};
            ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 20)));
        }
    }

    std::string m_display;
    std::string m_paintProbe;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Summary {
    double mapMedian, mapLow, mapHigh, paintMedian, rssMedianMb;
};

Summary summarise(const std::vector<Sample>& samples)
{
    std::vector<double> maps, paints, rss;
    for (const Sample& s : samples) {
        maps.push_back(s.mapMs);
        paints.push_back(s.paintMs);
        rss.push_back(static_cast<double>(s.rssKb) / 1024.0);
    }
    return {median(maps), *std::min_element(maps.begin(), maps.end()), *std::max_element(maps.begin(), maps.end()),
            median(paints), median(rss)};
}

std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string oneMinute;
    file >> oneMinute;
    return oneMinute.empty() ? std::string("unknown") : oneMinute;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_startup UPDATER BARE_WINDOW FIRST_PAINT_PROBE [RUNS [TEXTS_WINDOW "
                             "[LABEL=VARIABLE=VALUE...]]]\n");
        return 2;
    }
    const std::string updater = argv[1], bare = argv[2];
    const std::string probe = fs::absolute(argv[3]).string();
    const int runs = argc >= 5 ? std::atoi(argv[4]) : DefaultRuns;
    if (runs < 1)
        die("RUNS must be a positive number");
    const std::string texts = argc >= 6 ? argv[5] : std::string();
    // Variants of the updater: LABEL=VARIABLE=VALUE starts it with that
    // variable set. A variant with no variable that changes anything ("same=")
    // runs the updater once more: its difference from the updater is the noise.
    struct Variant {
        std::string label;
        std::vector<std::string> variables;
    };
    std::vector<Variant> variants;
    for (int i = 6; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto eq = argument.find('=');
        if (eq == std::string::npos)
            die("a variant is LABEL=VARIABLE=VALUE: " + argument);
        Variant variant {argument.substr(0, eq), {}};
        if (eq + 1 < argument.size())
            variant.variables.push_back(argument.substr(eq + 1));
        variants.push_back(variant);
    }

    XvfbDisplay::Options displayOptions;
    displayOptions.screen = "1920x1080x24";
    std::unique_ptr<XvfbDisplay> startedDisplay;
    try {
        startedDisplay = std::make_unique<XvfbDisplay>(displayOptions);
    } catch (const std::exception& failure) {
        die(failure.what());
    }
    const XvfbDisplay& display = *startedDisplay;
    Launcher launcher(display.name(), probe);
    std::printf("Start-up, launch to the window mapped on Xvfb %s, %d runs each, interleaved; load average %s\n",
                display.name().c_str(), runs, loadAverage().c_str());
    std::vector<std::string> programs {updater, bare};
    if (!texts.empty())
        programs.push_back(texts);
    // One unmeasured start each: the first start reads the font and library
    // files from disk, the others find them in memory.
    for (const std::string& program : programs)
        launcher.run(program);
    std::vector<std::vector<Sample>> samples(programs.size());
    std::vector<std::vector<Sample>> variantSamples(variants.size());
    for (int i = 0; i < runs; ++i) {
        for (std::size_t p = 0; p < programs.size(); ++p)
            samples[p].push_back(launcher.run(programs[p]));
        for (std::size_t v = 0; v < variants.size(); ++v)
            variantSamples[v].push_back(launcher.run(updater, variants[v].variables));
    }
    const Summary u = summarise(samples[0]), b = summarise(samples[1]);
    const auto line = [](const char* name, const Summary& s) {
        std::printf("%-12s mapped: median %6.1f ms (%.1f to %.1f); first paint: median %6.1f ms; resident %5.1f MB\n",
                    name, s.mapMedian, s.mapLow, s.mapHigh, s.paintMedian, s.rssMedianMb);
    };
    line("updater", u);
    line("bare window", b);
    const double timeRatio = u.mapMedian / b.mapMedian, memoryRatio = u.rssMedianMb / b.rssMedianMb;
    const bool timeMet = timeRatio <= TimeTarget, memoryMet = memoryRatio <= MemoryTarget;
    std::printf("  start-up ratio %.2f (target %.1f): %s\n", timeRatio, TimeTarget, timeMet ? "met" : "NOT met");
    std::printf("  first-paint ratio %.2f\n", u.paintMedian / b.paintMedian);
    std::printf("  memory ratio   %.2f (target %.1f): %s\n", memoryRatio, MemoryTarget, memoryMet ? "met" : "NOT met");
    if (!texts.empty()) {
        // What showing the texts alone costs against the bare window: the
        // least the updater can come to while it shows them.
        const Summary t = summarise(samples[2]);
        line("texts alone", t);
        std::printf("  texts alone against the bare window: start-up %.2f, first paint %.2f, memory %.2f\n",
                    t.mapMedian / b.mapMedian, t.paintMedian / b.paintMedian, t.rssMedianMb / b.rssMedianMb);
    }
    for (std::size_t v = 0; v < variants.size(); ++v) {
        const Summary s = summarise(variantSamples[v]);
        line(variants[v].label.c_str(), s);
        std::printf("  against the updater: mapped %+.1f ms, first paint %+.1f ms, resident %+.2f MB\n",
                    s.mapMedian - u.mapMedian, s.paintMedian - u.paintMedian, s.rssMedianMb - u.rssMedianMb);
    }
    std::printf("targets: %s (load average now %s)\n", timeMet && memoryMet ? "met" : "NOT met", loadAverage().c_str());
    return timeMet && memoryMet ? 0 : 1;
}
