#include "tests/cli/flash_process.h"

#include "loader/session_timings.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <stdexcept>
#include <unistd.h>

TestTerminal::TestTerminal()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    m_slavePath = ::ptsname(m_master);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

TestTerminal::~TestTerminal()
{
    if (m_master >= 0)
        ::close(m_master);
}

std::string TestTerminal::take()
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

void TestTerminal::type(const std::string& text)
{
    if (::write(m_master, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("cannot type into the pseudo-terminal");
}

void TestTerminal::setColumns(int columns)
{
    winsize size {};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    if (::ioctl(m_master, TIOCSWINSZ, &size) != 0)
        throw std::runtime_error("cannot set the pseudo-terminal's size");
}

ProcessResult runProgram(const std::string& program, const QStringList& arguments, RunOptions options)
{
    QProcess process;
    process.setProcessEnvironment(options.environment);
    if (options.terminal) {
        process.setStandardInputFile(QString::fromStdString(options.terminal->slavePath()));
        process.setStandardErrorFile(QString::fromStdString(options.terminal->slavePath()));
    } else {
        process.setStandardInputFile(QProcess::nullDevice());
    }
    // A reader that can go away: standard output into a named pipe this test
    // reads and then closes (QProcess keeps its own pipe open to the end).
    QTemporaryDir fifoDirectory;
    int fifo = -1;
    if (!options.stopReadingWhen.empty()) {
        const QByteArray path = fifoDirectory.filePath("out").toLocal8Bit();
        if (::mkfifo(path.constData(), 0600) != 0 || (fifo = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
            throw std::runtime_error("no named pipe");
        process.setStandardOutputFile(QString::fromLocal8Bit(path));
    } else if (!options.outputFile.empty()) {
        process.setStandardOutputFile(QString::fromStdString(options.outputFile));
    }
    // As from a shell: a write to a pipe nobody reads raises SIGPIPE, whatever
    // this test process ignores.
    process.setChildProcessModifier([] { ::signal(SIGPIPE, SIG_DFL); });
    QElapsedTimer timer;
    timer.start();
    process.start(QString::fromStdString(program), arguments);
    ProcessResult result;
    if (!process.waitForStarted(10000))
        return result;
    std::string shown;
    bool answered = options.prompt.empty();
    bool terminated = options.terminateWhen.empty() && !options.terminateAtPrompt;
    qint64 seenAt = -1;  // when standard output first held terminateWhen
    while (!process.waitForFinished(20)) {
        if (fifo >= 0) {
            char buffer[4096];
            for (ssize_t n; (n = ::read(fifo, buffer, sizeof buffer)) > 0;)
                result.out.append(buffer, static_cast<std::size_t>(n));
            if (result.out.find(options.stopReadingWhen) != std::string::npos) {
                ::close(fifo);
                fifo = -1;
            }
        } else {
            result.out += process.readAllStandardOutput().toStdString();
        }
        if (!terminated && !options.terminateWhen.empty() && seenAt < 0 &&
            result.out.find(options.terminateWhen) != std::string::npos)
            seenAt = timer.elapsed();
        if (!terminated && seenAt >= 0 && timer.elapsed() - seenAt >= options.terminateDelayMs) {
            ::kill(static_cast<pid_t>(process.processId()), options.terminateSignal);
            terminated = true;
        }
        if (timer.elapsed() > options.timeoutMs) {
            process.kill();
            process.waitForFinished(5000);
            result.crashed = true;
            break;
        }
        if (options.terminal) {
            shown += options.terminal->take();
            if (!answered && shown.find(options.prompt) != std::string::npos) {
                if (options.terminateAtPrompt) {
                    ::kill(static_cast<pid_t>(process.processId()), options.terminateSignal);
                    terminated = true;
                } else {
                    options.terminal->type(options.answer);
                }
                answered = true;
            }
        }
    }
    if (options.terminal) {
        shown += options.terminal->take();
        if (options.terminalOutput)
            *options.terminalOutput = shown;
    }
    result.seconds = static_cast<double>(timer.elapsed()) / 1000;
    result.crashed = result.crashed || process.exitStatus() != QProcess::NormalExit;
    result.exitCode = process.exitCode();
    if (fifo >= 0)
        ::close(fifo);
    result.out += process.readAllStandardOutput().toStdString();
    result.err = options.terminal ? shown : process.readAllStandardError().toStdString();
    return result;
}

ProcessResult runFlash(const QStringList& arguments, RunOptions options)
{
    return runProgram(KTR_FLASH_EXECUTABLE, arguments, std::move(options));
}

#ifdef KTR_UPDATER_EXECUTABLE
ProcessResult runUpdater(const QStringList& arguments, RunOptions options)
{
    return runProgram(KTR_UPDATER_EXECUTABLE, arguments, std::move(options));
}
#endif

QProcessEnvironment environmentWithoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

QProcessEnvironment environmentWithTimings(int percent)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(loader::TimingsPercentVariable), QString::number(percent));
    return environment;
}

QProcessEnvironment inLanguage(const QString& lang, int timingsPercent)
{
    QProcessEnvironment environment = environmentWithTimings(timingsPercent);
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        environment.remove(QString::fromLatin1(variable));
    environment.insert("LANG", lang);
    return environment;
}
