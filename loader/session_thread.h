#pragma once
// The board's session on a thread of its own, for a front end that keeps its
// own thread free (the window): the serial port, the TCP client, their links
// and every probe, erase and write live on this thread, which runs the core's
// event loop, so the links' notifications are delivered here too. The front
// end sends commands; what happens comes back through SessionReports, called
// on this thread (the front end hands it over to its own). Stopping a command
// is a request: its waits end at once and it reports how it ended.
//
// A command runs as one of the loop's jobs, and each of its waits on the link
// runs the loop again (core/event_loop.h): a call the front end makes while a
// command runs (openSerial(), closeNetwork(), withLinks() ...) runs inside the
// command, at its next wait, and returns then, not after the command's end.
// Only a call already waiting when the command's job began runs after it.
#include "loader/board_session.h"
#include "loader/outcome.h"
#include "loader/session_timings.h"
#include "net/socket_types.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class SerialPort;
class TcpClient;

namespace loader {

class SerialLink;
class TcpLink;

// What the session thread tells its front end; every call has an empty
// default, and every call is made on the session thread.
class SessionReports : public SessionObserver {
public:
    virtual void serialOpened(const std::string& /*portName*/) {}
    virtual void serialClosed() {}
    // The serial device went away under the open port (it has closed itself;
    // no serialClosed() follows).
    virtual void serialDeviceLost(const std::string& /*portName*/) {}
    virtual void networkConnected() {}
    virtual void networkDisconnected() {}
    // A connection attempt failed (refused, unreachable, no answer, a name
    // that does not resolve): code is the system's, or the resolver's.
    virtual void networkFailed(int /*code*/) {}
    virtual void probed(const ProbeResult& /*result*/, const OutcomeAccount& /*account*/) {}
    // The erase before a write ended. Confirmed, the command waits for
    // writeErased() or declineWrite(); otherwise it has ended.
    virtual void eraseEnded(Bank /*bank*/, const EraseResult& /*result*/, const OutcomeAccount& /*account*/) {}
    virtual void writeEnded(const OutcomeAccount& /*account*/) {}
    // The front end declined the write after the erase: nothing was sent.
    virtual void writeDeclined(const OutcomeAccount& /*account*/) {}
    // The command has ended: another may start.
    virtual void commandEnded() {}
    // A call from the front end (openSerial() and the others that wait) has
    // run: the reports before this one came from it.
    virtual void callEnded() {}
    // An error escaped a link component's event handler; the component has
    // ended what it was doing.
    virtual void unhandledError(const std::string& /*message*/, int /*systemCode*/) {}
};

class SessionThread {
public:
    // The thread starts at once; reports go to `reports` until the thread ends.
    SessionThread(const SessionTimings& timings, SessionReports& reports);
    // Stops any command, closes the links and ends the thread.
    ~SessionThread();
    SessionThread(const SessionThread&) = delete;
    SessionThread& operator=(const SessionThread&) = delete;

    // Run on the session thread, waiting until they are done (during a
    // command: at its next wait); the links' errors propagate (a port that
    // does not open, an address that cannot be tried), and their reports are
    // given before they return.
    void openSerial(const std::string& portName);
    void closeSerial();
    void connectTo(const std::string& host, int port);
    // Ends the connection or gives up the attempt under way.
    void closeNetwork();

    // Commands, each reported as it goes and ended by commandEnded(). One at
    // a time: the front end starts the next after the last one's end.
    void probe(const FirmwareImage& image);
    void eraseForWrite(Bank bank, const FirmwareImage& image);
    void writeErased(Bank bank, const FirmwareImage& image);
    void declineWrite(Bank bank);
    // Asks the command running to stop: its waits end at once. From any thread.
    void stop();

    // Runs `use` on the session thread and waits for it: how a test reads or
    // changes the link components while a connection attempt or a device
    // going away may change them there. While a command runs, `use` runs
    // inside it, at the command's next wait on its link.
    void withLinks(const std::function<void(SerialPort&, TcpClient&)>& use);
    // The link components, for tests: from another thread only while nothing
    // can change them (no command, no attempt under way); else withLinks().
    SerialPort& serialPort() { return *m_serialPort; }
    TcpClient& tcpClient() { return *m_tcpClient; }

private:
    void run();
    // Posts the job to the session thread and waits for it; its error is
    // rethrown here. Reported: callEnded() follows the reports it made.
    void call(std::function<void()> job, bool reported = true);
    void post(std::function<void()> job);
    void postCommand(std::function<void()> job);
    void connectHandlers();
    BoardLink* openLink();

    class LinkAwareObserver;

    const SessionTimings m_timings;
    SessionReports& m_reports;
    std::unique_ptr<SerialPort> m_serialPort;
    std::unique_ptr<TcpClient> m_tcpClient;
    std::unique_ptr<SerialLink> m_serialLink;
    std::unique_ptr<TcpLink> m_tcpLink;
    std::unique_ptr<LinkAwareObserver> m_observer;
    std::atomic<bool> m_ending {false};
    bool m_lossReported = false;
    std::thread m_thread;
};

} // namespace loader
