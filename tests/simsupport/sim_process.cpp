// Starting and stopping the board simulator for a test, and reading its JSON report.
#include "tests/simsupport/sim_process.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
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

SimBank bankFrom(const QJsonObject& o)
{
    SimBank bank;
    bank.erases = o["erases"].toInt();
    bank.open = o["open"].toBool();
    bank.recordsTaken = o["records_taken"].toInt();
    bank.burstsAcked = o["bursts_acked"].toInt();
    bank.burstsAskedAgain = o["bursts_asked_again"].toInt();
    bank.badRecords = o["bad_records"].toInt();
    bank.eofReceived = o["eof_received"].toBool();
    for (const auto& line : o["lines"].toArray())
        bank.lines.push_back(line.toString().toStdString());
    for (const auto& sends : o["line_sends"].toArray())
        bank.lineSends.push_back(sends.toInt());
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
    QFile file(QString::fromStdString(m_reportPath));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the simulator's report");
    QJsonParseError error {};
    const QJsonObject o = QJsonDocument::fromJson(file.readAll(), &error).object();
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error("the simulator's report is not JSON");
    SimReport result;
    result.m1 = bankFrom(o["M1"].toObject());
    result.m2 = bankFrom(o["M2"].toObject());
    result.bytesReceived = o["bytes_received"].toInteger();
    result.probes = o["probes"].toInt();
    result.erases = o["erases"].toInt();
    result.unknownCommands = o["unknown_commands"].toInt();
    result.noiseBytes = o["noise_bytes"].toInteger();
    result.recordsWithoutBank = o["records_without_bank"].toInt();
    result.burstsClosed = o["bursts_closed"].toInt();
    result.acksSent = o["acks_sent"].toInt();
    result.repliesSent = o["replies_sent"].toInt();
    result.repliesWithheld = o["replies_withheld"].toInt();
    result.hangups = o["hangups"].toInt();
    result.closes = o["closes"].toInt();
    result.readingStopped = o["reading_stopped"].toBool();
    result.versions = o["versions"].toString().toStdString();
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
