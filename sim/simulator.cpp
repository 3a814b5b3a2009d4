// The simulator's event loop: links, timers and signals.
#include "sim/simulator.h"

#include "sim/report.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <stdexcept>
#include <vector>

namespace sim {
namespace {

volatile std::sig_atomic_t reportWanted = 0;
volatile std::sig_atomic_t stopWanted = 0;

void onReportSignal(int)
{
    reportWanted = 1;
}

void onStopSignal(int)
{
    stopWanted = 1;
}

// The signals are blocked except inside the wait, so they can only interrupt
// the wait and never a half-done step. Returns the mask the wait runs with.
sigset_t catchSignals()
{
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onReportSignal;
    sigaction(SIGUSR1, &action, nullptr);
    action.sa_handler = onStopSignal;
    for (const int s : {SIGTERM, SIGINT, SIGHUP})
        sigaction(s, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    sigset_t caught;
    sigemptyset(&caught);
    for (const int s : {SIGUSR1, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&caught, s);
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &caught, &previous);
    for (const int s : {SIGUSR1, SIGTERM, SIGINT, SIGHUP})
        sigdelset(&previous, s);
    return previous;
}

// How often to look whether someone has opened the slave again: a
// pseudo-terminal with no holder reports a hang-up without end, so it is not
// polled then.
constexpr Duration ptyRecheckInterval = milliseconds(20);

// The receive buffer asked for when the board is to stop reading: small, so a
// sender's kernel buffers fill soon after (the kernel doubles it and keeps a
// floor of its own).
constexpr int smallReceiveBuffer = 4096;

} // namespace

Simulator::Simulator(Options options) : m_options(std::move(options)), m_board(m_options) {}

Simulator::~Simulator() = default;

int Simulator::run()
{
    const sigset_t waitMask = catchSignals();
    try {
        if (m_options.pty)
            m_pty = std::make_unique<PtyLink>();
        if (m_options.tcpPort)
            m_listener = std::make_unique<TcpListener>(*m_options.tcpPort, receiveBuffer());
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "ktr06-sim: %s\n", e.what());
        return 1;
    }
    if (m_pty) {
        std::printf("%s\n", m_pty->slavePath().c_str());
        m_ptyChannel = std::make_unique<Channel>(m_nextSession++, m_board, m_options, m_options.baud, std::nullopt,
                                                 milliseconds(m_options.adapterMs));
    }
    if (m_listener)
        std::printf("tcp %d\n", m_listener->port());
    std::fflush(stdout);

    while (true) {
        if (reportWanted || stopWanted) {
            // Take in what has already arrived, so the report covers it.
            wait(Clock::now(), true, waitMask);
        }
        const TimePoint now = Clock::now();
        checkPtyReopened(now);
        if (!step(now))
            break;
        if (reportWanted) {
            reportWanted = 0;
            writeReport();
        }
        if (stopWanted)
            break;
        wait(now, false, waitMask);
    }
    writeReport();
    return 0;
}

bool Simulator::step(TimePoint now)
{
    if (m_ptyChannel)
        m_ptyChannel->processDue(now);
    if (m_tcpChannel)
        m_tcpChannel->processDue(now);
    m_board.advance(now);
    deliverReplies();
    if (!hangUp())
        return false;
    flush(now);
    return true;
}

void Simulator::deliverReplies()
{
    for (const Reply& reply : m_board.takeReplies()) {
        if (m_ptyChannel && m_ptyChannel->session() == reply.session)
            m_ptyChannel->send(reply);
        else if (m_tcpChannel && m_tcpChannel->session() == reply.session)
            m_tcpChannel->send(reply);
        // Otherwise the session has ended: the reply has nowhere to go.
    }
}

bool Simulator::hangUp()
{
    for (const Board::Hangup& hangup : m_board.takeHangups()) {
        if (m_ptyChannel && m_ptyChannel->session() == hangup.session) {
            m_ptyChannel.reset();
            m_ptyWantsWrite = false;
            if (!hangup.orderly) {
                // The serial side cannot come back on the same path: the simulator ends.
                m_pty->close();
                return false;
            }
            try {
                m_pty->hangUpLine();
            } catch (const std::runtime_error& e) {
                std::fprintf(stderr, "ktr06-sim: %s\n", e.what());
                m_pty->close();
                return false;
            }
            // Served again once someone holds the slave open.
            m_ptyRecheckAt = Clock::now() + ptyRecheckInterval;
        }
        if (m_tcpChannel && m_tcpChannel->session() == hangup.session) {
            if (hangup.orderly) {
                // The session is over; the socket drains until the updater closes it.
                m_tcpRecordsFramed += m_tcpChannel->recordsFramed();
                m_tcpChannel.reset();
                m_tcpWantsWrite = false;
                m_connection->finish();
            } else {
                m_connection->reset();
                endTcp();
            }
        }
    }
    return true;
}

void Simulator::flush(TimePoint now)
{
    const auto flushChannel = [this, now](Channel* channel, auto&& write, bool& wantsWrite) {
        if (!channel)
            return;
        if (const std::optional<TimePoint> due = channel->outputDue(); due && *due <= now)
            m_board.noteBehind(Clock::now() - *due);
        for (std::string due = channel->takeDueOutput(now); !due.empty(); due = channel->takeDueOutput(now)) {
            const std::size_t written = write(due);
            if (written > 0)
                m_board.noteOutputWritten(Clock::now());
            if (written < due.size()) {
                channel->putBack(due.substr(written), now);
                wantsWrite = true;
                return;
            }
        }
    };
    flushChannel(
        m_ptyChannel.get(), [this](const std::string& b) { return m_pty->write(b); }, m_ptyWantsWrite);
    flushChannel(
        m_tcpChannel.get(), [this](const std::string& b) { return m_connection->write(b); }, m_tcpWantsWrite);
}

void Simulator::checkPtyReopened(TimePoint now)
{
    if (!m_pty || m_ptyChannel || !m_ptyRecheckAt || now < *m_ptyRecheckAt)
        return;
    if (m_pty->isFarSideOpen()) {
        m_ptyChannel = std::make_unique<Channel>(m_nextSession++, m_board, m_options, m_options.baud, std::nullopt,
                                                 milliseconds(m_options.adapterMs));
        m_ptyRecheckAt.reset();
    } else {
        m_ptyRecheckAt = now + ptyRecheckInterval;
    }
}

void Simulator::readPty(TimePoint now, bool hungUp)
{
    bool closed = false;
    const std::vector<std::uint8_t> bytes = m_pty->read(closed);
    if (!bytes.empty())
        m_ptyChannel->received(bytes, now);
    if (closed || hungUp) {
        m_board.noteLinkEnded();
        m_ptyChannel->processDue(now);
        m_ptyChannel.reset();
        m_ptyWantsWrite = false;
        m_ptyRecheckAt = now + ptyRecheckInterval;
    }
}

void Simulator::acceptTcp()
{
    const int fd = m_listener->accept();
    if (fd < 0)
        return;
    m_connection = std::make_unique<TcpConnection>(fd, !m_options.delayedAck && !m_options.nagle, receiveBuffer(),
                                                   !m_options.nagle);
    // The record limit counts over every connection: once reached, the board
    // reads nothing more from any.
    std::optional<int> recordLimit;
    if (m_options.stopReadingAfter > 0)
        recordLimit = std::max(0, m_options.stopReadingAfter - m_tcpRecordsFramed);
    // A network board is not paced: --baud is the serial line's.
    m_tcpChannel = std::make_unique<Channel>(m_nextSession++, m_board, m_options, 0, recordLimit);
}

int Simulator::receiveBuffer() const
{
    return m_options.stopReadingAfter > 0 ? smallReceiveBuffer : 0;
}

void Simulator::readTcp(TimePoint now)
{
    bool closed = false;
    const std::vector<std::uint8_t> bytes = m_connection->read(closed);
    if (!m_tcpChannel) {
        // Closed by the board: what still comes is dropped.
        if (closed)
            endTcp();
        return;
    }
    if (!bytes.empty())
        m_tcpChannel->received(bytes, now);
    if (closed) {
        m_board.noteLinkEnded();
        m_tcpChannel->processDue(now);
        endTcp();
    }
}

void Simulator::endTcp()
{
    if (m_tcpChannel)
        m_tcpRecordsFramed += m_tcpChannel->recordsFramed();
    m_tcpChannel.reset();
    m_connection.reset();
    m_tcpWantsWrite = false;
}

void Simulator::wait(TimePoint now, bool pollOnly, const sigset_t& mask)
{
    std::optional<TimePoint> deadline = m_board.nextDue();
    const auto earliest = [&deadline](std::optional<TimePoint> t) {
        if (t && (!deadline || *t < *deadline))
            deadline = t;
    };
    if (m_ptyChannel)
        earliest(m_ptyChannel->nextDue());
    if (m_tcpChannel)
        earliest(m_tcpChannel->nextDue());
    if (!m_ptyChannel)
        earliest(m_ptyRecheckAt);

    std::vector<pollfd> watched;
    int ptyIndex = -1, listenIndex = -1, connectionIndex = -1;
    if (m_ptyChannel) {
        ptyIndex = int(watched.size());
        watched.push_back({m_pty->fd(), short(POLLIN | (m_ptyWantsWrite ? POLLOUT : 0)), 0});
    }
    if (m_listener && !m_connection) {
        listenIndex = int(watched.size());
        watched.push_back({m_listener->fd(), POLLIN, 0});
    }
    if (m_connection) {
        // A board that has stopped reading leaves the bytes in the socket; a reset
        // still shows as an error.
        const bool reading = !m_tcpChannel || !m_tcpChannel->isReadingStopped();
        connectionIndex = int(watched.size());
        watched.push_back({m_connection->fd(), short((reading ? POLLIN : 0) | (m_tcpWantsWrite ? POLLOUT : 0)), 0});
    }

    timespec timeout {};
    const timespec* limit = &timeout;
    if (!pollOnly) {
        if (deadline) {
            const auto left
                = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(*deadline - now, Duration::zero()));
            timeout.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
        } else {
            limit = nullptr; // nothing is due: sleep until a byte or a signal comes
        }
    }
    const int readyCount = ::ppoll(watched.data(), watched.size(), limit, pollOnly ? nullptr : &mask);
    if (readyCount == 0 && !pollOnly && deadline)
        m_board.noteBehind(Clock::now() - std::max(*deadline, now));
    if (readyCount <= 0)
        return; // timed out, or a signal came

    const TimePoint woke = Clock::now();
    const auto ready = [&watched](int index) { return index >= 0 ? watched[std::size_t(index)].revents : short(0); };
    if (const short r = ready(ptyIndex)) {
        if (r & POLLOUT)
            m_ptyWantsWrite = false;
        if (r & (POLLIN | POLLHUP | POLLERR))
            readPty(woke, r & (POLLHUP | POLLERR));
    }
    if (ready(listenIndex) & POLLIN)
        acceptTcp();
    if (const short r = ready(connectionIndex)) {
        if (r & POLLOUT)
            m_tcpWantsWrite = false;
        if (m_tcpChannel && m_tcpChannel->isReadingStopped()) {
            if (r & (POLLHUP | POLLERR))
                endTcp();
        } else if (r & (POLLIN | POLLHUP | POLLERR)) {
            readTcp(woke);
        }
    }
}

void Simulator::writeReport()
{
    if (m_options.reportPath.empty())
        return;
    if (!writeFileWhole(m_options.reportPath, reportJson(m_board)))
        std::fprintf(stderr, "ktr06-sim: cannot write the report %s\n", m_options.reportPath.c_str());
}

} // namespace sim
