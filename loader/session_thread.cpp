// The session thread: the core's event loop, run here and nowhere else in
// the program that uses it, with the links and the session's commands as its jobs.
#include "loader/session_thread.h"

#include "core/event_loop.h"
#include "core/exception.h"
#include "loader/linked_observer.h"
#include "loader/serial_link.h"
#include "loader/tcp_link.h"
#include "net/tcp_client.h"
#include "net/tcp_connection.h"
#include "serial/serial_port.h"

#include <future>
#include <optional>
#include <utility>

namespace loader {

// The session's events for the front end, less what it announces once its
// link has died.
class SessionThread::LinkAwareObserver {
public:
    explicit LinkAwareObserver(SessionReports& reports) : m_reports(reports) {}
    SessionObserver& on(const BoardLink& link)
    {
        m_linked.emplace(m_reports, link);
        return *m_linked;
    }

private:
    SessionReports& m_reports;
    std::optional<LinkedObserver> m_linked;
};

SessionThread::SessionThread(const SessionTimings& timings, SessionReports& reports)
    : m_timings(timings), m_reports(reports), m_observer(std::make_unique<LinkAwareObserver>(reports))
{
    // Errors a link component's handler lets escape reach the front end.
    setUnhandledErrorHandler([this](const std::exception& error) {
        const auto* known = dynamic_cast<const Exception*>(&error);
        m_reports.unhandledError(error.what(), known ? known->systemCode() : 0);
    });
    m_thread = std::thread([this] { run(); });
    // The link components are made on the thread they live on.
    call(
        [this] {
            m_serialPort = std::make_unique<SerialPort>();
            m_serialLink = std::make_unique<SerialLink>(*m_serialPort);
            m_tcpClient = std::make_unique<TcpClient>();
            m_tcpClient->setPort(TcpLink::BoardPort);
            // The link gives the client the timings' connect deadline.
            m_tcpLink = std::make_unique<TcpLink>(*m_tcpClient, m_timings);
            connectHandlers();
        },
        false);
}

SessionThread::~SessionThread()
{
    stop();
    m_ending = true;
    post([] {}); // wakes the loop
    m_thread.join();
    setUnhandledErrorHandler(nullptr);
}

void SessionThread::run()
{
    // A command runs as one of the loop's jobs; the loop ends between jobs.
    while (!m_ending)
        eventLoop().processUntil(Clock::now() + std::chrono::hours(1));
    // Outside every command now: the links close and go, on the thread they
    // live on, and nothing is reported any more.
    m_serialPort->onAfterOpen = nullptr;
    m_serialPort->onAfterClose = nullptr;
    m_serialPort->onDeviceLost = nullptr;
    m_tcpClient->onConnect = nullptr;
    m_tcpClient->onDisconnect = nullptr;
    m_tcpClient->onError = nullptr;
    try {
        m_serialLink->close();
        m_tcpLink->close();
    } catch (const std::exception&) {
        // The front end is going: nobody is left to be told.
    }
    m_serialLink.reset();
    m_tcpLink.reset();
    m_serialPort.reset();
    m_tcpClient.reset();
    // Commands still queued find the thread ending and do nothing.
    eventLoop().processPending();
}

void SessionThread::post(std::function<void()> job)
{
    eventLoop().post(std::move(job));
}

// Whatever a command's job throws (a link component failing where the session
// does not expect it, such as a device gone between two calls), the error is
// reported and the command ends: the front end never waits for an ending that
// will not come.
void SessionThread::postCommand(std::function<void()> job)
{
    post([this, job = std::move(job)] {
        if (m_ending)
            return;
        try {
            job();
        } catch (const std::exception& error) {
            const auto* known = dynamic_cast<const Exception*>(&error);
            m_reports.unhandledError(error.what(), known ? known->systemCode() : 0);
            m_reports.commandEnded();
        }
    });
}

void SessionThread::call(std::function<void()> job, bool reported)
{
    std::promise<void> done;
    std::future<void> doneFuture = done.get_future();
    post([this, &job, &done, reported] {
        std::exception_ptr error;
        try {
            job();
        } catch (...) {
            error = std::current_exception();
        }
        // After what the job posted for itself (a close's report): the
        // reports the call made are all given before it returns.
        post([this, &done, error, reported] {
            if (reported)
                m_reports.callEnded();
            if (error)
                done.set_exception(error);
            else
                done.set_value();
        });
    });
    doneFuture.get();
}

void SessionThread::connectHandlers()
{
    m_serialPort->onAfterOpen = [this](SerialPort* port) { m_reports.serialOpened(port->portName()); };
    // A device that goes away closes the port first and tells it then: the
    // close is reported once, as the loss when there is one.
    m_serialPort->onAfterClose = [this](SerialPort*) {
        post([this] {
            if (!std::exchange(m_lossReported, false))
                m_reports.serialClosed();
        });
    };
    m_serialPort->onDeviceLost = [this](SerialPort* port) {
        m_lossReported = true;
        m_reports.serialDeviceLost(port->portName());
    };
    m_tcpClient->onConnect = [this](TcpClient*, TcpConnection*) { m_reports.networkConnected(); };
    m_tcpClient->onDisconnect = [this](TcpClient*, TcpConnection*) { m_reports.networkDisconnected(); };
    m_tcpClient->onError = [this](TcpClient* client, TcpConnection*, SocketErrorKind kind, int& code) {
        // Socket errors are the front end's to word: only a failed attempt
        // is told, and the client raises none of its own.
        const int failure = code;
        code = 0;
        if ((kind == SocketErrorKind::Connect || kind == SocketErrorKind::Lookup) && !client->isActive())
            m_reports.networkFailed(failure);
    };
}

BoardLink* SessionThread::openLink()
{
    if (m_serialLink->isOpen())
        return m_serialLink.get();
    if (m_tcpLink->isOpen())
        return m_tcpLink.get();
    return nullptr;
}

void SessionThread::openSerial(const std::string& portName)
{
    call([this, &portName] { m_serialLink->open(portName); });
}

void SessionThread::closeSerial()
{
    call([this] { m_serialLink->close(); });
}

void SessionThread::connectTo(const std::string& host, int port)
{
    call([this, &host, port] { m_tcpLink->connectTo(host, port); });
}

void SessionThread::closeNetwork()
{
    call([this] { m_tcpLink->close(); });
}

void SessionThread::withLinks(const std::function<void(SerialPort&, TcpClient&)>& use)
{
    call([this, &use] { use(*m_serialPort, *m_tcpClient); }, false);
}

void SessionThread::stop()
{
    m_serialLink->cancel();
    m_tcpLink->cancel();
    // A command asleep in its wait sees the request only when the loop wakes:
    // this wakes it now, not at the wait's deadline or the link's next word.
    post([] {});
}

void SessionThread::probe(const FirmwareImage& image)
{
    postCommand([this, &image] {
        if (BoardLink* link = openLink()) {
            link->resetCancel();
            const ProbeResult result = BoardSession(*link, image, &m_observer->on(*link), m_timings).probe();
            m_reports.probed(result, accountOf(result, link));
        }
        m_reports.commandEnded();
    });
}

void SessionThread::eraseForWrite(Bank bank, const FirmwareImage& image)
{
    postCommand([this, bank, &image] {
        BoardLink* link = openLink();
        if (!link) {
            m_reports.commandEnded();
            return;
        }
        link->resetCancel();
        const EraseResult result = BoardSession(*link, image, &m_observer->on(*link), m_timings).erase(bank);
        m_reports.eraseEnded(bank, result, accountOf(bank, result, link));
        if (result.outcome != EraseOutcome::Erased)
            m_reports.commandEnded();
    });
}

void SessionThread::writeErased(Bank bank, const FirmwareImage& image)
{
    postCommand([this, bank, &image] {
        // The link may have closed, or the board gone away, while the erase
        // was being confirmed: the write did not start, and says so.
        BoardLink* link = openLink();
        if (!link) {
            m_reports.writeEnded(writeWithoutLink(bank));
        } else {
            const WriteResult result = BoardSession(*link, image, &m_observer->on(*link), m_timings).writeBank();
            m_reports.writeEnded(accountOf(bank, result, image, link));
        }
        m_reports.commandEnded();
    });
}

void SessionThread::declineWrite(Bank bank)
{
    postCommand([this, bank] {
        m_reports.writeDeclined(writeDeclined(bank));
        m_reports.commandEnded();
    });
}

} // namespace loader
