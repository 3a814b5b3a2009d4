// Starting and stopping the board simulator for a test, and reading its JSON report.
#include "tests/simsupport/sim_process.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int startTimeoutMs = 10000;
constexpr int reportTimeoutMs = 5000;

// Reads lines from the simulator's standard output until `count` have come.
std::vector<std::string> readLines(int fd, std::size_t count, int timeoutMs)
{
    std::vector<std::string> lines;
    std::string pending;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (lines.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd watched {fd, POLLIN, 0};
        if (left <= 0 || ::poll(&watched, 1, int(left)) <= 0)
            break;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        pending.append(buffer, std::size_t(n));
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            lines.push_back(pending.substr(0, nl));
            pending.erase(0, nl + 1);
        }
    }
    return lines;
}

using nlohmann::json;

SimBank bankFrom(const json& o)
{
    SimBank bank;
    bank.erases = o.value("erases", 0);
    bank.open = o.value("open", false);
    bank.recordsTaken = o.value("records_taken", 0);
    bank.burstsAcked = o.value("bursts_acked", 0);
    bank.burstsAskedAgain = o.value("bursts_asked_again", 0);
    bank.badRecords = o.value("bad_records", 0);
    bank.eofReceived = o.value("eof_received", false);
    for (const json& line : o.value("lines", json::array()))
        bank.lines.push_back(line.get<std::string>());
    for (const json& sends : o.value("line_sends", json::array()))
        bank.lineSends.push_back(sends.get<int>());
    return bank;
}

} // namespace

SimProcess::SimProcess(std::vector<std::string> extraArgs, bool pty, bool tcp)
{
    char pattern[] = "/tmp/ktr06-sim-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    m_directory = pattern;
    m_reportPath = m_directory + "/report.json";

    std::vector<std::string> args {KTR_SIM_EXECUTABLE, "--report", m_reportPath};
    if (pty)
        args.push_back("--pty");
    if (tcp) {
        args.push_back("--tcp");
        args.push_back("0");
    }
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        // Only async-signal-safe calls until exec. The simulator ends with the test.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(out[1], STDOUT_FILENO);
        // A board is a computer of its own: it answers in its own time, never
        // later because the computer it talks to is busy. The simulator shares
        // this machine with every other test, and a pause of its own would be
        // a late reply no schedule asked for (a fault the case did not list).
        // So it runs ahead of the tests where the system lets it: a real-time
        // policy, else a higher priority, else as it is. It sleeps in poll()
        // between the updater's words, so it takes no more processor than before.
        sched_param realTime {};
        realTime.sched_priority = 1;
        if (::sched_setscheduler(0, SCHED_FIFO, &realTime) != 0)
            ::setpriority(PRIO_PROCESS, 0, -10);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (m_pid < 0) {
        ::close(out[0]);
        throw std::runtime_error("fork failed");
    }
    const std::vector<std::string> lines = readLines(out[0], std::size_t(pty) + std::size_t(tcp), startTimeoutMs);
    ::close(out[0]);
    if (lines.size() != std::size_t(pty) + std::size_t(tcp)) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &m_status, 0);
        ::rmdir(m_directory.c_str());
        throw std::runtime_error("the simulator did not start");
    }
    if (pty)
        m_ptyPath = lines[0];
    if (tcp)
        m_tcpPort = std::atoi(lines.back().substr(4).c_str());
}

SimProcess::~SimProcess()
{
    if (isRunning()) {
        ::kill(m_pid, SIGTERM);
        if (!waitForExit(5000)) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &m_status, 0);
        }
    }
    ::unlink(m_reportPath.c_str());
    ::unlink((m_reportPath + ".tmp").c_str());
    ::rmdir(m_directory.c_str());
}

bool SimProcess::isRunning()
{
    if (m_pid <= 0)
        return false;
    if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
    }
    return true;
}

bool SimProcess::waitForExit(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (isRunning()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

SimReport SimProcess::report()
{
    if (!isRunning())
        throw std::runtime_error("the simulator has ended");
    ::unlink(m_reportPath.c_str());
    ::kill(m_pid, SIGUSR1);
    if (!waitForFile(reportTimeoutMs))
        throw std::runtime_error("no report from the simulator");
    return readReport();
}

SimReport SimProcess::reportWhen(const std::function<bool(const SimReport&)>& done, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    SimReport last = report();
    while (!done(last) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        last = report();
    }
    return last;
}

SimReport SimProcess::stop()
{
    // The simulator writes its report whenever it ends (by a signal or after a
    // hang-up), replacing the file at once: what is there after the end is final.
    if (isRunning()) {
        ::kill(m_pid, SIGTERM);
        if (!waitForExit(reportTimeoutMs))
            throw std::runtime_error("the simulator does not end");
    }
    return readReport();
}

bool SimProcess::waitForFile(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    struct stat info {};
    while (::stat(m_reportPath.c_str(), &info) != 0) {
        if (Clock::now() >= deadline || !isRunning())
            return ::stat(m_reportPath.c_str(), &info) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

SimReport SimProcess::readReport() const
{
    std::ifstream file(m_reportPath);
    if (!file)
        throw std::runtime_error("cannot read the simulator's report");
    const json o = json::parse(file, nullptr, false);
    if (o.is_discarded() || !o.is_object())
        throw std::runtime_error("the simulator's report is not JSON");
    SimReport result;
    result.m1 = bankFrom(o.value("M1", json::object()));
    result.m2 = bankFrom(o.value("M2", json::object()));
    result.bytesReceived = o.value("bytes_received", 0LL);
    result.probes = o.value("probes", 0);
    result.erases = o.value("erases", 0);
    result.unknownCommands = o.value("unknown_commands", 0);
    result.noiseBytes = o.value("noise_bytes", 0LL);
    result.recordsWithoutBank = o.value("records_without_bank", 0);
    result.burstsClosed = o.value("bursts_closed", 0);
    result.acksSent = o.value("acks_sent", 0);
    result.repliesSent = o.value("replies_sent", 0);
    result.repliesWithheld = o.value("replies_withheld", 0);
    result.hangups = o.value("hangups", 0);
    result.closes = o.value("closes", 0);
    result.readingStopped = o.value("reading_stopped", false);
    result.linksEnded = o.value("links_ended", 0);
    result.mostBehindUs = o.value("most_behind_us", 0LL);
    result.outputWrittenAtUs = o.value("output_written_at_us", std::vector<long long> {});
    result.versions = o.value("versions", std::string());
    return result;
}

std::vector<std::string> withQuickErase(std::vector<std::string> options)
{
    for (const auto& option : options)
        if (option == "--erase-ms")
            return options;
    options.push_back("--erase-ms");
    options.push_back("20");
    return options;
}
