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

volatile std::sig_atomic_t ReportWanted = 0;
volatile std::sig_atomic_t StopWanted = 0;

void OnReportSignal(int)
{
    ReportWanted = 1;
}

void OnStopSignal(int)
{
    StopWanted = 1;
}

// The signals are blocked except inside the wait, so they can only interrupt
// the wait and never a half-done step. Returns the mask the wait runs with.
sigset_t CatchSignals()
{
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnReportSignal;
    sigaction(SIGUSR1, &action, nullptr);
    action.sa_handler = OnStopSignal;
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
constexpr Duration PtyRecheckInterval = milliseconds(20);

} // namespace

Simulator::Simulator(Options options) : Opt(std::move(options)), TheBoard(Opt) {}

Simulator::~Simulator() = default;

int Simulator::Run()
{
    const sigset_t waitMask = CatchSignals();
    try {
        if (Opt.Pty)
            Pty = std::make_unique<PtyLink>();
        if (Opt.TcpPort)
            Listener = std::make_unique<TcpListener>(*Opt.TcpPort);
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "ktr06-sim: %s\n", e.what());
        return 1;
    }
    if (Pty) {
        std::printf("%s\n", Pty->SlavePath().c_str());
        PtyChannel = std::make_unique<Channel>(NextSession++, TheBoard, Opt, Opt.Baud);
    }
    if (Listener)
        std::printf("tcp %d\n", Listener->Port());
    std::fflush(stdout);

    while (true) {
        if (ReportWanted || StopWanted) {
            // Take in what has already arrived, so the report covers it.
            Wait(Clock::now(), true, waitMask);
        }
        const TimePoint now = Clock::now();
        CheckPtyReopened(now);
        if (!Step(now))
            break;
        if (ReportWanted) {
            ReportWanted = 0;
            WriteReport();
        }
        if (StopWanted)
            break;
        Wait(now, false, waitMask);
    }
    WriteReport();
    return 0;
}

bool Simulator::Step(TimePoint now)
{
    if (PtyChannel)
        PtyChannel->ProcessDue(now);
    if (TcpChannel)
        TcpChannel->ProcessDue(now);
    TheBoard.Advance(now);
    DeliverReplies();
    if (!HangUp())
        return false;
    Flush(now);
    return true;
}

void Simulator::DeliverReplies()
{
    for (const Reply& reply : TheBoard.TakeReplies()) {
        if (PtyChannel && PtyChannel->Session() == reply.Session)
            PtyChannel->Send(reply);
        else if (TcpChannel && TcpChannel->Session() == reply.Session)
            TcpChannel->Send(reply);
        // Otherwise the session has ended: the reply has nowhere to go.
    }
}

bool Simulator::HangUp()
{
    for (const int session : TheBoard.TakeHangups()) {
        if (PtyChannel && PtyChannel->Session() == session) {
            // The serial side cannot come back on the same path: the simulator ends.
            PtyChannel.reset();
            Pty->Close();
            return false;
        }
        if (TcpChannel && TcpChannel->Session() == session) {
            Connection->Reset();
            EndTcp();
        }
    }
    return true;
}

void Simulator::Flush(TimePoint now)
{
    const auto flush = [now](Channel* channel, auto&& write, bool& wantsWrite) {
        if (!channel)
            return;
        for (std::string due = channel->TakeDueOutput(now); !due.empty(); due = channel->TakeDueOutput(now)) {
            const std::size_t written = write(due);
            if (written < due.size()) {
                channel->PutBack(due.substr(written), now);
                wantsWrite = true;
                return;
            }
        }
    };
    flush(PtyChannel.get(), [this](const std::string& b) { return Pty->Write(b); }, PtyWantsWrite);
    flush(TcpChannel.get(), [this](const std::string& b) { return Connection->Write(b); }, TcpWantsWrite);
}

void Simulator::CheckPtyReopened(TimePoint now)
{
    if (!Pty || PtyChannel || !PtyRecheckAt || now < *PtyRecheckAt)
        return;
    if (Pty->FarSideOpen()) {
        PtyChannel = std::make_unique<Channel>(NextSession++, TheBoard, Opt, Opt.Baud);
        PtyRecheckAt.reset();
    } else {
        PtyRecheckAt = now + PtyRecheckInterval;
    }
}

void Simulator::ReadPty(TimePoint now, bool hungUp)
{
    bool closed = false;
    const std::vector<std::uint8_t> bytes = Pty->Read(closed);
    if (!bytes.empty())
        PtyChannel->Received(bytes, now);
    if (closed || hungUp) {
        PtyChannel->ProcessDue(now);
        PtyChannel.reset();
        PtyWantsWrite = false;
        PtyRecheckAt = now + PtyRecheckInterval;
    }
}

void Simulator::AcceptTcp()
{
    const int fd = Listener->Accept();
    if (fd < 0)
        return;
    Connection = std::make_unique<TcpConnection>(fd);
    // A network board is not paced: --baud is the serial line's.
    TcpChannel = std::make_unique<Channel>(NextSession++, TheBoard, Opt, 0);
}

void Simulator::ReadTcp(TimePoint now)
{
    bool closed = false;
    const std::vector<std::uint8_t> bytes = Connection->Read(closed);
    if (!bytes.empty())
        TcpChannel->Received(bytes, now);
    if (closed) {
        TcpChannel->ProcessDue(now);
        EndTcp();
    }
}

void Simulator::EndTcp()
{
    TcpChannel.reset();
    Connection.reset();
    TcpWantsWrite = false;
}

void Simulator::Wait(TimePoint now, bool pollOnly, const sigset_t& mask)
{
    std::optional<TimePoint> deadline = TheBoard.NextDue();
    const auto earliest = [&deadline](std::optional<TimePoint> t) {
        if (t && (!deadline || *t < *deadline))
            deadline = t;
    };
    if (PtyChannel)
        earliest(PtyChannel->NextDue());
    if (TcpChannel)
        earliest(TcpChannel->NextDue());
    if (!PtyChannel)
        earliest(PtyRecheckAt);

    std::vector<pollfd> watched;
    int ptyIndex = -1, listenIndex = -1, connectionIndex = -1;
    if (PtyChannel) {
        ptyIndex = int(watched.size());
        watched.push_back({Pty->Fd(), short(POLLIN | (PtyWantsWrite ? POLLOUT : 0)), 0});
    }
    if (Listener && !Connection) {
        listenIndex = int(watched.size());
        watched.push_back({Listener->Fd(), POLLIN, 0});
    }
    if (Connection) {
        connectionIndex = int(watched.size());
        watched.push_back({Connection->Fd(), short(POLLIN | (TcpWantsWrite ? POLLOUT : 0)), 0});
    }

    timespec timeout {};
    const timespec* limit = &timeout;
    if (!pollOnly) {
        if (deadline) {
            const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(*deadline - now, Duration::zero()));
            timeout.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
        } else {
            limit = nullptr;  // nothing is due: sleep until a byte or a signal comes
        }
    }
    if (::ppoll(watched.data(), watched.size(), limit, pollOnly ? nullptr : &mask) <= 0)
        return;  // timed out, or a signal came

    const TimePoint woke = Clock::now();
    const auto ready = [&watched](int index) { return index >= 0 ? watched[std::size_t(index)].revents : short(0); };
    if (const short r = ready(ptyIndex)) {
        if (r & POLLOUT)
            PtyWantsWrite = false;
        if (r & (POLLIN | POLLHUP | POLLERR))
            ReadPty(woke, r & (POLLHUP | POLLERR));
    }
    if (ready(listenIndex) & POLLIN)
        AcceptTcp();
    if (const short r = ready(connectionIndex)) {
        if (r & POLLOUT)
            TcpWantsWrite = false;
        if (r & (POLLIN | POLLHUP | POLLERR))
            ReadTcp(woke);
    }
}

void Simulator::WriteReport()
{
    if (Opt.ReportPath.empty())
        return;
    if (!WriteFileWhole(Opt.ReportPath, ReportJson(TheBoard)))
        std::fprintf(stderr, "ktr06-sim: cannot write the report %s\n", Opt.ReportPath.c_str());
}

} // namespace sim
