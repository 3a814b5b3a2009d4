// The scripted client that drives the simulator in these tests.
#include "tests/sim/board_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Raw mode passes bytes through unchanged. CLOCAL ignores modem control lines and CREAD turns the
// receiver on. VMIN 1 with VTIME 0 lets a read return as soon as one byte is there.
int openPtySlave(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + path);
    termios line {};
    ::tcgetattr(fd, &line);
    ::cfmakeraw(&line);
    line.c_cflag |= CLOCAL | CREAD;
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    ::cfsetspeed(&line, B9600);
    ::tcsetattr(fd, TCSANOW, &line);
    return fd;
}

int connectLoopback(int port)
{
    // The fd < 0 check comes first in the condition below, so connect is never called on a failed
    // socket.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to the simulator");
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // The socket is switched to non-blocking only after connect, so connect itself still blocks
    // until the connection is set up.
    return fd;
}

// Clamped at 0 because poll treats a negative timeout as wait forever; a past deadline makes poll
// return at once.
int millisecondsLeft(TestClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TestClock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Two hex digits starting at `at`; "1F" gives 31.
std::uint8_t hexByte(const std::string& line, std::size_t at)
{
    return static_cast<std::uint8_t>(std::stoi(line.substr(at, 2), nullptr, 16));
}

} // namespace

// Used by GoogleTest to name the transport in parameterised test output.
void PrintTo(Transport transport, std::ostream* out)
{
    *out << (transport == Transport::Pty ? "pseudo-terminal" : "TCP");
}

BoardClient::BoardClient(const SimProcess& sim, Transport transport)
    : m_fd(transport == Transport::Pty ? openPtySlave(sim.ptyPath()) : connectLoopback(sim.tcpPort()))
{
}

BoardClient::~BoardClient()
{
    ::close(m_fd);
}

void BoardClient::send(std::string_view bytes)
{
    // The whole buffer gets a 5 s budget; anything left unsent throws.
    if (sendWithin(bytes, 5000) < bytes.size())
        throw std::runtime_error("the simulator takes no more bytes");
}

void BoardClient::setSendBuffer(int bytes)
{
    if (::setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) != 0)
        throw std::runtime_error("cannot set the send buffer");
}

// A write that takes nothing (EAGAIN) or is interrupted (EINTR) leads to a poll for writability
// until the deadline. A poll timeout ends the loop with the partial count.
std::size_t BoardClient::sendWithin(std::string_view bytes, int ms)
{
    std::size_t sent = 0;
    const auto deadline = TestClock::now() + std::chrono::milliseconds(ms);
    while (sent < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += std::size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            throw std::runtime_error("write to the simulator failed");
        pollfd watched {m_fd, POLLOUT, 0};
        if (::poll(&watched, 1, millisecondsLeft(deadline)) <= 0)
            break;
    }
    return sent;
}

// Each byte is a separate send call with its own 5 s budget.
void BoardClient::sendBytewise(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i)
        send(bytes.substr(i, 1));
}

// Pairs are read from index 1 while two characters remain, so a trailing odd character is skipped;
// ":0102" gives ':', 0x01, 0x02.
std::string BoardClient::recordBytes(const std::string& line)
{
    std::string bytes(1, ':');
    for (std::size_t at = 1; at + 1 < line.size(); at += 2)
        bytes += char(hexByte(line, at));
    return bytes;
}

void BoardClient::sendRecord(const std::string& line)
{
    send(recordBytes(line));
}

std::string BoardClient::readReply(int timeoutMs)
{
    return read(timeoutMs, true);
}

std::string BoardClient::readFor(int ms)
{
    return read(ms, false);
}

std::string BoardClient::readUntil(std::string_view ending, int timeoutMs)
{
    return read(timeoutMs, false, ending);
}

std::string BoardClient::ask(std::string_view command, int timeoutMs)
{
    send(command);
    return readReply(timeoutMs);
}

// Each read clears the previous pieces, so pieces() always describes only the latest call.
std::string BoardClient::read(int timeoutMs, bool untilFrameEnds, std::string_view ending)
{
    m_lastPieces.clear();
    std::string received;
    const auto deadline = TestClock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // Once the frame has closed, only what is already here is taken.
        const bool closed = untilFrameEnds && received.find_first_of(")]") != std::string::npos;
        if (!ending.empty() && received.ends_with(ending))
            return received;
        pollfd watched {m_fd, POLLIN, 0};
        // Once the frame is closed, the timeout is 0: the loop drains data already waiting and
        // returns at the first empty poll.
        if (::poll(&watched, 1, closed ? 0 : millisecondsLeft(deadline)) <= 0)
            return received;
        char buffer[512];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        // Zero means end-of-file; a negative value is an error, including EAGAIN.
        if (n <= 0)
            return received; // the link is down
        received.append(buffer, std::size_t(n));
        // Each piece is stamped when it was read, so tests can see how the reply was split over
        // time.
        m_lastPieces.push_back({std::string(buffer, std::size_t(n)), TestClock::now()});
    }
}

// Data that arrives meanwhile is read and thrown away; only the end of the link matters here.
int BoardClient::waitForHangUp(int timeoutMs)
{
    const auto deadline = TestClock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        pollfd watched {m_fd, POLLIN, 0};
        if (::poll(&watched, 1, millisecondsLeft(deadline)) <= 0)
            return -1;
        char buffer[512];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n == 0)
            return 0;
        // EAGAIN and EINTR keep the loop going; any other error is returned as the result.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return errno;
    }
}

std::chrono::microseconds BoardClient::measuredRoundTrip() const
{
    tcp_info info {};
    socklen_t size = sizeof info;
    if (::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return std::chrono::microseconds(-1);
    // tcpi_rtt is in microseconds, so it converts directly.
    return std::chrono::microseconds(info.tcpi_rtt);
}

bool BoardClient::waitUntilAnswered(int timeoutMs)
{
    const auto deadline = TestClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The bytes still in the send queue are not yet acknowledged; a reset
        // closes the connection with them still counted.
        int unanswered = 0;
        tcp_info info {};
        socklen_t size = sizeof info;
        // Counts as answered when the send queue is empty, when either query fails, or when the
        // connection is closed. The 1 ms poll below is only a sleep between checks.
        if (::ioctl(m_fd, SIOCOUTQ, &unanswered) != 0 || unanswered == 0
            || ::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 || info.tcpi_state == TCP_CLOSE)
            return true;
        if (TestClock::now() >= deadline)
            return false;
        ::poll(nullptr, 0, 1);
    }
}

const std::vector<std::string>& imageLines()
{
    // The static local is initialised once, so the file is read once per process. A missing file
    // leaves just the one empty line.
    static const std::vector<std::string> lines = [] {
        std::ifstream file(KTR_FIRMWARE_HEX);
        std::vector<std::string> out;
        for (std::string line; std::getline(file, line);)
            out.push_back(line);
        out.emplace_back(); // the text ends with a line break: an empty last line
        return out;
    }();
    return lines;
}

std::string makeRecord(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data)
{
    // The record is laid out as count, address high byte, address low byte, type, the data and
    // then a checksum. For type 0, address 0x0100 and data {0x01}, the bytes sum to 3, the
    // checksum is 0xFD, and the line is ":0101000001FD".
    std::vector<std::uint8_t> bytes {std::uint8_t(data.size()), std::uint8_t(address >> 8), std::uint8_t(address),
                                     type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    std::uint8_t sum = 0;
    for (const std::uint8_t b : bytes)
        sum = std::uint8_t(sum + b);
    bytes.push_back(std::uint8_t(-sum));
    static const char digits[] = "0123456789ABCDEF";
    std::string line(1, ':');
    for (const std::uint8_t b : bytes) {
        line += digits[b >> 4];
        line += digits[b & 0x0F];
    }
    return line;
}

std::string withBadChecksum(const std::string& line)
{
    std::string spoiled = line;
    char& last = spoiled.back();
    // Any last digit other than '0' becomes '0', and '0' becomes '1', so the checksum always
    // differs.
    last = last == '0' ? '1' : '0';
    return spoiled;
}

std::string sendBurst(BoardClient& client, const std::vector<std::string>& lines, std::size_t first, int timeoutMs)
{
    // lines must have at least first+16 entries. Only the reply to the last record is read; any
    // earlier output ends up in that same read.
    for (std::size_t k = 0; k < 16; ++k)
        client.sendRecord(lines[first + k]);
    return client.readReply(timeoutMs);
}

bool eraseBank(BoardClient& client, int bank)
{
    const std::string command = bank == 1 ? "(%F19C)" : "(%F29D)";
    const std::string expected = bank == 1 ? "(%E1)" : "(%E2)";
    return client.ask(command, 5000) == expected;
}

std::vector<std::string> writeImage(BoardClient& client, int replyTimeoutMs)
{
    const auto& lines = imageLines();
    std::vector<std::string> replies;
    // Skips ':' plus two count digits and four address digits to reach the two type digits.
    const auto type = [](const std::string& line) { return line.substr(7, 2); };
    client.sendRecord(lines[0]);
    replies.push_back(client.readReply(replyTimeoutMs));
    std::size_t a = 1;
    // Stops before the final empty line.
    while (a + 1 < lines.size()) {
        std::string reply;
        // Each attempt's reply is recorded, so a retry shows up as extra entries before the "(N)".
        for (int attempt = 0; attempt < 10 && reply != "(N)"; ++attempt) {
            if (type(lines[a]) == "00") {
                reply = sendBurst(client, lines, a, replyTimeoutMs);
            } else if (type(lines[a]) == "04") {
                client.sendRecord(lines[a]);
                reply = client.readReply(replyTimeoutMs);
            } else {
                // Any type other than 00 or 04 is treated as end of file. It records "" and sets
                // reply to "(N)", so the outer loop moves on past it.
                client.sendRecord(lines[a]); // end of file: no reply
                reply = "(N)";
                replies.emplace_back();
                break;
            }
            replies.push_back(reply);
        }
        // After ten attempts without "(N)", the whole write stops with the replies so far.
        if (reply != "(N)")
            break;
        // A data burst covers 16 lines; an address or end-of-file record covers one.
        a += type(lines[a]) == "00" ? 16 : 1;
    }
    return replies;
}
