// link-check.exe: drives the Windows serial and sockets layers against the
// board simulator, for the tests that run it under Wine. It speaks the
// loader's own frames (probe, erase) and frames the replies with the loader's
// framer, and prints what happened one fact per line for the test to read:
//   serial COMn BANK      probe, erase BANK, then an idle wait
//   tcp HOST PORT BANK    the same over TCP
//   connect HOST PORT MS  a connection attempt with its deadline
//   open COMn             an open, and the code it fails with
//   ports                 the serial ports, one "port NAME DESCRIPTION" each
//   rounds serial COMn N | rounds tcp HOST PORT N
//                         N probes one after the other, and the time they took
//   write serial COMn BANK | write tcp HOST PORT BANK
//                         a whole write of the carried image through the
//                         loader, its serial port and TCP client: probe,
//                         erase, bank write, one outcome line each, and its
//                         progress; Ctrl+C cancels it (exit 9), saying how
//                         many records went out after it
//   hold serial COMn | hold tcp HOST PORT
//                         waits for a reply that never comes until Ctrl+C
//                         (exit 9) or 20 s (exit 1)
//   held-words HOST PORT at-once|stock PAIRS
//                         connects, asks the system to acknowledge every
//                         segment at once (at-once: "acknowledge-at-once set",
//                         or "refused CODE" and exit 3) or leaves its stock
//                         delayed acknowledgements, then PAIRS times takes
//                         two bytes, sending nothing until both came, and
//                         answers "n": the peer times how long its second
//                         byte, held by Nagle's algorithm until the first is
//                         acknowledged, took to get here
//   code-pages            the console's input and output code pages
#include "cli/terminal.h"
#include "core/event_loop.h"
#include "loader/board_session.h"
#include "loader/command_frames.h"
#include "loader/firmware_image.h"
#include "loader/serial_link.h"
#include "loader/session_timings.h"
#include "loader/tcp_link.h"
#include "loader/reply_framer.h"
#include "loader/replies.h"
#include "net/socket_connect_wait.h"
#include "net/socket_platform.h"
#include "serial/port_discovery.h"
#include "serial/serial_platform.h"
#include "serial/serial_port.h"
#include "net/tcp_client.h"
#include "translations/message_table.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The processor time this process has used, user and kernel, in ms.
long long cpuMs()
{
    FILETIME created {}, ended {}, kernel {}, user {};
    ::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user);
    const auto ticks
        = [](const FILETIME& t) { return (static_cast<long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return (ticks(kernel) + ticks(user)) / 10000;
}

// One link as the test drives it: write bytes, wait for the next reply.
class Link {
public:
    virtual ~Link() = default;
    virtual bool write(const std::string& bytes) = 0;
    // Reads what came within timeoutMs; false when the wait ended for another
    // reason than bytes (deadline, interruption, link gone).
    virtual bool readSome(std::string& bytes, int timeoutMs) = 0;
    virtual void interrupt() = 0;

    std::optional<std::string> reply(int timeoutMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (auto taken = m_framer.takeReply())
                return taken;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            std::string bytes;
            if (left <= 0 || !readSome(bytes, static_cast<int>(left)))
                return std::nullopt;
            m_framer.feed(bytes);
        }
    }

private:
    loader::ReplyFramer m_framer;
};

class SerialTestLink : public Link {
public:
    explicit SerialTestLink(SerialDevice::Handle handle) : m_handle(handle)
    {
        if (m_waiter.create(handle, true) != 0)
            std::printf("waiter-failed %d\n", SerialDevice::lastError());
    }
    ~SerialTestLink() override { SerialDevice::close(m_handle); }

    bool write(const std::string& bytes) override
    {
        int written = 0;
        const int result = SerialDevice::write(m_handle, bytes.data(), static_cast<int>(bytes.size()),
                                               100 * static_cast<int>(bytes.size()) + 1000, written);
        return result == 0 && written == static_cast<int>(bytes.size());
    }

    bool readSome(std::string& bytes, int timeoutMs) override
    {
        for (;;) {
            char buffer[256];
            int got = 0;
            if (SerialDevice::read(m_handle, buffer, sizeof buffer, got) != 0) {
                std::printf("serial-read-failed %d\n", SerialDevice::lastError());
                return false;
            }
            if (got > 0) {
                bytes.append(buffer, static_cast<std::size_t>(got));
                return true;
            }
            const auto wakeUp = m_waiter.wait(timeoutMs);
            if (wakeUp != SerialDevice::EventWaiter::WakeUp::Data) {
                std::printf("serial-wait-ended %d\n", static_cast<int>(wakeUp));
                return false;
            }
        }
    }

    void interrupt() override { m_waiter.signalStop(); }

private:
    SerialDevice::Handle m_handle;
    SerialDevice::EventWaiter m_waiter;
};

class TcpTestLink : public Link {
public:
    explicit TcpTestLink(SocketHandle handle) : m_handle(handle) {}
    ~TcpTestLink() override { closeSocket(m_handle); }

    bool write(const std::string& bytes) override
    {
        return sendOnSocket(m_handle, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    }

    bool readSome(std::string& bytes, int timeoutMs) override
    {
        if (!waitForReadable(m_handle, timeoutMs))
            return false;
        char buffer[256];
        const int got = receiveFromSocket(m_handle, buffer, sizeof buffer);
        if (got <= 0) {
            std::printf("tcp-read-ended %d %d\n", got, got < 0 ? lastSocketError() : 0);
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    void interrupt() override { interruptSocketWaits(); }

private:
    SocketHandle m_handle;
};

std::unique_ptr<Link> openSerial(const std::string& name)
{
    SerialDevice::OpenFailure failure;
    const SerialDevice::Handle handle = SerialDevice::open(SerialDevice::pathForPortName(name), failure);
    if (handle == SerialDevice::InvalidHandle) {
        std::printf("open-failed %d\n", failure.code);
        return nullptr;
    }
    SerialDevice::LineSettings settings; // 9600 8N1
    settings.dtr = SerialDevice::LineDrive::High;
    settings.rts = SerialDevice::LineDrive::Low;
    if (SerialDevice::applyLineSettings(handle, settings) != 0) {
        std::printf("settings-failed %d\n", SerialDevice::lastError());
        SerialDevice::close(handle);
        return nullptr;
    }
    std::printf("opened %s\n", name.c_str());
    return std::make_unique<SerialTestLink>(handle);
}

// 0 and the socket, or the failure code.
int connectTo(const std::string& host, int port, int timeoutMs, SocketHandle& handle)
{
    RemoteAddress address;
    if (!ipv4AddressFromText(host, address.address))
        return -1;
    address.port = hostToNetworkOrder(static_cast<std::uint16_t>(port));
    handle = createSocket();
    if (handle == InvalidSocket)
        return lastSocketError();
    int code = connectSocket(handle, address) == 0 ? 0 : lastSocketError();
    if (code == SocketErrorWouldBlock)
        code = waitForConnect(handle, timeoutMs);
    if (code != 0) {
        closeSocket(handle);
        handle = InvalidSocket;
    }
    return code;
}

std::unique_ptr<Link> openTcp(const std::string& host, int port)
{
    SocketHandle handle = InvalidSocket;
    const int code = connectTo(host, port, 5000, handle);
    if (code != 0) {
        std::printf("connect-failed %d %s\n", code, socketErrorText(code).c_str());
        return nullptr;
    }
    std::printf("connected\n");
    return std::make_unique<TcpTestLink>(handle);
}

int exchange(Link& link, int bank)
{
    auto start = Clock::now();
    link.write(loader::probeCommand());
    const auto versions = link.reply(3000);
    std::printf("probe %s %lld\n", versions ? versions->c_str() : "-", msSince(start));

    start = Clock::now();
    link.write(loader::eraseCommand(bank == 2 ? loader::Bank::M2 : loader::Bank::M1));
    const auto erased = link.reply(5000);
    std::printf("erase %s %lld\n", erased ? erased->c_str() : "-", msSince(start));

    // Nothing is asked: the wait must sleep, not spin.
    const long long cpuBefore = cpuMs();
    start = Clock::now();
    const auto none = link.reply(1500);
    std::printf("idle %s %lld cpu %lld\n", none ? none->c_str() : "-", msSince(start), cpuMs() - cpuBefore);
    return versions && erased ? 0 : 1;
}

// Round trips one after the other: what a write's bursts cost in waiting.
int rounds(Link& link, int count)
{
    const auto start = Clock::now();
    int answered = 0;
    for (int i = 0; i < count; ++i) {
        link.write(loader::probeCommand());
        if (link.reply(3000))
            ++answered;
    }
    std::printf("rounds %d %lld\n", answered, msSince(start));
    return answered == count ? 0 : 1;
}

// The records a write sends, counted, and its progress said ("progress N"
// lines) for a test to act on once the write is some way into the bank.
class WriteProgress : public loader::SessionObserver {
public:
    void recordSent(int) override { ++m_recordsSent; }
    void progressChanged(int percent) override { std::printf("progress %d\n", percent); }
    int recordsSent() const { return m_recordsSent; }

private:
    int m_recordsSent = 0;
};

// A whole write through the loader, as ktr06-flash runs it.
int writeThroughLoader(loader::BoardLink& link, int bank, const loader::SessionTimings& timings)
{
    // Ctrl+C is caught as ktr06-flash catches it: the loader's waits run the
    // event loop, which tells the watch's handler. What the write sends after
    // it says how soon the cancel took hold, in records, whatever the clock.
    InterruptionWatch watch;
    WriteProgress progress;
    int sentWhenInterrupted = -1;
    watch.setOnInterrupted([&] {
        sentWhenInterrupted = progress.recordsSent();
        link.cancel();
    });
    const auto& image = loader::FirmwareImage::carried();
    const auto start = Clock::now();
    const auto probe = loader::BoardSession(link, image, nullptr, timings).probe();
    std::printf("loader-probe %d %s\n", static_cast<int>(probe.outcome), probe.reply.c_str());
    if (probe.outcome != loader::ProbeOutcome::Versions)
        return watch.interrupted() ? 9 : 1;
    const auto erased
        = loader::BoardSession(link, image, nullptr, timings).erase(bank == 2 ? loader::Bank::M2 : loader::Bank::M1);
    std::printf("loader-erase %d\n", static_cast<int>(erased.outcome));
    if (erased.outcome != loader::EraseOutcome::Erased)
        return watch.interrupted() ? 9 : 1;
    std::printf("writing\n");
    const auto written = loader::BoardSession(link, image, &progress, timings).writeBank();
    std::printf("loader-write %d line %d errors %d %s\n", static_cast<int>(written.outcome), written.lastLine,
                written.errorReplies, written.error.c_str());
    std::printf("loader-elapsed %lld\n", msSince(start));
    if (sentWhenInterrupted >= 0)
        std::printf("sent-after-interruption %d of %d\n", progress.recordsSent() - sentWhenInterrupted,
                    progress.recordsSent());
    if (watch.interrupted())
        return 9;
    return written.outcome == loader::WriteOutcome::Complete ? 0 : 1;
}

// The wait is the platform layer's own, on a thread of its own; the main
// thread runs the event loop, where the interruption is told, and ends the
// wait from there.
int hold(Link& link)
{
    InterruptionWatch watch;
    watch.setOnInterrupted([&link] { link.interrupt(); });
    std::printf("holding\n");
    std::fflush(stdout);
    const auto start = Clock::now();
    std::optional<std::string> reply;
    bool done = false;
    std::thread waiter([&] {
        reply = link.reply(20000);
        eventLoop().post([&done] { done = true; });
    });
    while (!done)
        eventLoop().processUntil(Clock::now() + std::chrono::hours(1));
    waiter.join();
    std::printf("hold-ended %s %lld interrupted %d\n", reply ? reply->c_str() : "-", msSince(start),
                watch.interrupted() ? 1 : 0);
    return watch.interrupted() ? 9 : 1;
}

int heldWords(const std::string& host, int port, bool atOnce, int pairs)
{
    SocketHandle handle = InvalidSocket;
    const int code = connectTo(host, port, 10000, handle);
    if (code != 0) {
        std::printf("connect-failed %d %s\n", code, socketErrorText(code).c_str());
        return 2;
    }
    if (atOnce) {
        if (!acknowledgeAtOnce(handle)) {
            std::printf("acknowledge-at-once refused %d\n", ::WSAGetLastError());
            closeSocket(handle);
            return 3;
        }
        std::printf("acknowledge-at-once set\n");
    }
    int done = 0;
    for (; done < pairs; ++done) {
        std::size_t received = 0;
        while (received < 2) {
            char bytes[8];
            if (!waitForReadable(handle, 10000))
                break;
            const int got = receiveFromSocket(handle, bytes, sizeof bytes);
            if (got <= 0)
                break;
            received += static_cast<std::size_t>(got);
        }
        if (received < 2 || sendOnSocket(handle, "n", 1) != 1)
            break;
    }
    std::printf("pairs %d\n", done);
    closeSocket(handle);
    return done == pairs ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto arg = [&args](std::size_t i) { return i < args.size() ? args[i] : std::string(); };
    std::printf("language %s\n", translations::messageLanguage() == "pt_BR" ? "pt" : "other");

    if (arg(0) == "held-words" && args.size() == 5 && (arg(3) == "at-once" || arg(3) == "stock"))
        return heldWords(arg(1), std::atoi(arg(2).c_str()), arg(3) == "at-once", std::atoi(arg(4).c_str()));
    if (arg(0) == "code-pages") {
        std::printf("input code page %u, output code page %u\n", ::GetConsoleCP(), ::GetConsoleOutputCP());
        return 0;
    }
    if (arg(0) == "serial" && args.size() == 3) {
        auto link = openSerial(arg(1));
        return link ? exchange(*link, std::atoi(arg(2).c_str())) : 2;
    }
    if (arg(0) == "tcp" && args.size() == 4) {
        auto link = openTcp(arg(1), std::atoi(arg(2).c_str()));
        return link ? exchange(*link, std::atoi(arg(3).c_str())) : 2;
    }
    if (arg(0) == "connect" && args.size() == 4) {
        SocketHandle handle = InvalidSocket;
        const auto start = Clock::now();
        const int code = connectTo(arg(1), std::atoi(arg(2).c_str()), std::atoi(arg(3).c_str()), handle);
        std::printf("connect %d %lld %s\n", code, msSince(start), code ? socketErrorText(code).c_str() : "");
        if (handle != InvalidSocket)
            closeSocket(handle);
        return 0;
    }
    if (arg(0) == "open" && args.size() == 2) {
        SerialDevice::OpenFailure failure;
        const auto handle = SerialDevice::open(SerialDevice::pathForPortName(arg(1)), failure);
        std::printf("open %d\n", handle == SerialDevice::InvalidHandle ? failure.code : 0);
        if (handle != SerialDevice::InvalidHandle)
            SerialDevice::close(handle);
        return 0;
    }
    if (arg(0) == "ports" && args.size() == 1) {
        for (const auto& port : availableSerialPorts())
            std::printf("port %s %s\n", port.path.c_str(), port.description.c_str());
        return 0;
    }
    if (arg(0) == "rounds" && arg(1) == "serial" && args.size() == 4) {
        auto link = openSerial(arg(2));
        return link ? rounds(*link, std::atoi(arg(3).c_str())) : 2;
    }
    if (arg(0) == "rounds" && arg(1) == "tcp" && args.size() == 5) {
        auto link = openTcp(arg(2), std::atoi(arg(3).c_str()));
        return link ? rounds(*link, std::atoi(arg(4).c_str())) : 2;
    }
    if (arg(0) == "write" && arg(1) == "serial" && args.size() == 4) {
        const auto timings = loader::timingsFromEnvironment();
        SerialPort port;
        loader::SerialLink link(port);
        try {
            link.open(arg(2));
        } catch (const std::exception& error) {
            std::printf("open-failed %s\n", error.what());
            return 2;
        }
        const int result = writeThroughLoader(link, std::atoi(arg(3).c_str()), timings);
        link.close();
        return result;
    }
    if (arg(0) == "write" && arg(1) == "tcp" && args.size() == 5) {
        const auto timings = loader::timingsFromEnvironment();
        TcpClient client;
        loader::TcpLink link(client, timings);
        const auto connectStart = Clock::now();
        const std::string failure = link.connect(arg(2), std::atoi(arg(3).c_str()), timings.connectDeadline);
        if (!failure.empty()) {
            // The code as a number: the reason is in the project's words, which need not hold it.
            std::printf("connect-failed %d %s\n", link.connectFailureCode(), failure.c_str());
            std::printf("connect-elapsed %lld deadline %lld\n", msSince(connectStart),
                        static_cast<long long>(timings.connectDeadline.count()));
            return 2;
        }
        const int result = writeThroughLoader(link, std::atoi(arg(4).c_str()), timings);
        client.close();
        return result;
    }
    if (arg(0) == "hold" && arg(1) == "serial" && args.size() == 3) {
        auto link = openSerial(arg(2));
        return link ? hold(*link) : 2;
    }
    if (arg(0) == "hold" && arg(1) == "tcp" && args.size() == 4) {
        auto link = openTcp(arg(2), std::atoi(arg(3).c_str()));
        return link ? hold(*link) : 2;
    }
    std::fprintf(stderr, "usage: link-check serial COMn BANK | tcp HOST PORT BANK | connect HOST PORT MS | "
                         "open COMn | ports | rounds serial COMn N | rounds tcp HOST PORT N | write serial COMn BANK | "
                         "write tcp HOST PORT BANK | hold serial COMn | hold tcp HOST PORT\n");
    return 64;
}
