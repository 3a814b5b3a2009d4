// The session on a thread of its own: a click starts a command and returns at
// once, the window's own loop runs all through the erase and the write, and
// what the session reports reaches the window in order; a call made while a
// command runs is taken at the command's next wait.
#include "tests/app/end_to_end/board_window_fixture.h"

#include "loader/session_thread.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

namespace {

bool Running(const MainWindow& window)
{
    const MainWindow::LinkState state = window.linkState();
    return state == MainWindow::LinkState::SerialBusy || state == MainWindow::LinkState::NetworkBusy;
}

} // namespace

TEST_P(WindowLinkTest, TheWindowGoesOnWhileTheSessionWrites)
{
    WriteFirstBursts(60);
    // Each burst answered 10 ms after it came: the write lasts over half a
    // second, so the window's timer sees its words even while the machine
    // is busy (a prompt board is written in less than one of its ticks).
    StartSim({"--erase-ms", "800", "--latency-ms", "10"});
    OpenLink(GetParam());
    RunCommand(Window(), Window().controls().probeButton);
    ASSERT_TRUE(Window().controls().bank1UpdateButton->isEnabled());

    // What the status panel said, each change once, read by the window's own timer.
    int ticks = 0;
    QTimer tick;
    QStringList said;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const QString status = Window().statusPanel(0)->text();
        if (said.isEmpty() || said.back() != status)
            said << status;
        ++ticks;
    });
    tick.start(5);
    // The window's ticks while the board erases (800 ms, then the pause after it).
    constexpr int TickMs = 20;
    WindowTicks erasing(TickMs, [&] { return Window().statusPanel(0)->text() == QStringLiteral("Apagando M1"); });

    Window().controls().bank1UpdateButton->click();
    // The click is over; the erase goes on without it.
    EXPECT_TRUE(Running(Window()));
    EXPECT_EQ(Window().statusPanel(0)->text(), QStringLiteral("Apagando M1"));
    ASSERT_TRUE(WaitUntil([&] { return !Running(Window()); }, 20000));
    tick.stop();
    erasing.stop();

    EXPECT_EQ(LastBoxText(), QString::fromUtf8("TRANSFERÊNCIA CONCLUIDA "));
    EXPECT_EQ(Sim().report().m1.lines, ImageRecords());
    // The erase alone lasts 800 ms, 40 ticks: the loop ran all through it.
    // A loop held by the session misses every one of them; on a busy machine
    // the window's process waits its turn now and then, and misses some.
    EXPECT_GE(erasing.count(), 800 / TickMs / 4) << "the window's loop was held up during the erase";
    EXPECT_GT(ticks, 30);

    // The status followed what was happening: erasing, then writing, then
    // the ending in place of both.
    const QString ending = QString::fromUtf8("M1 gravado. M1 tem a imagem inteira.");
    EXPECT_EQ(Window().statusPanel(0)->text(), ending);
    // Each step's words may last shorter than the timer's period: the first
    // of the write's is looked for.
    const qsizetype writing
        = std::find_if(said.cbegin(), said.cend(),
                       [](const QString& status) { return status.startsWith(QStringLiteral("Gravando M1")); })
          - said.cbegin();
    ASSERT_LT(writing, said.size()) << said.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(said.front(), QStringLiteral("Apagando M1"));
    for (qsizetype k = writing; k < said.size(); ++k) {
        EXPECT_TRUE(said[k].startsWith(QStringLiteral("Gravando M1")) || said[k] == ending) << said[k].toStdString();
    }
}

namespace {

// What the session reports, counted on its thread.
class CountedReports : public loader::SessionReports {
public:
    void networkConnected() override
    {
        tell([&] { m_connected = true; });
    }
    void probed(const loader::ProbeResult& result, const loader::OutcomeAccount&) override
    {
        tell([&] { m_probes.push_back(result.outcome); });
    }
    void commandEnded() override
    {
        tell([&] { ++m_commandsEnded; });
    }

    int commandsEnded()
    {
        std::lock_guard lock(m_lock);
        return m_commandsEnded;
    }
    std::vector<loader::ProbeOutcome> probes()
    {
        std::lock_guard lock(m_lock);
        return m_probes;
    }
    // Waits until `done` holds; false if it has not within timeoutMs (a
    // bound no healthy run comes near).
    bool waitUntil(const std::function<bool()>& done, int timeoutMs)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
    }
    bool connected() const { return m_connected; }
    int commandsEndedLocked() const { return m_commandsEnded; }

private:
    void tell(const std::function<void()>& change)
    {
        {
            std::lock_guard lock(m_lock);
            change();
        }
        m_changed.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_connected = false;
    int m_commandsEnded = 0;
    std::vector<loader::ProbeOutcome> m_probes;
};

} // namespace

// Every wait of a command on its link runs the session's loop: a call the
// front end makes while a command is under way runs there, inside the
// command, and returns while the command goes on; a stop ends the command's
// wait at once. A probe the board never answers, given ten minutes (and the
// connection as long, so that no timer of its own wakes the loop), shows
// both: the call comes back while the probe is still waiting, and the probe
// ends when stopped, not at its deadline.
TEST(SessionThreadCalls, ACallDuringACommandRunsAtItsWaitAndAStopEndsIt)
{
    SimProcess sim({"--mute"}, false, true);
    loader::SessionTimings timings;
    timings.probeWait = std::chrono::minutes(10);
    timings.connectDeadline = std::chrono::minutes(10);
    CountedReports reports;
    loader::SessionThread session(timings, reports);
    session.connectTo("127.0.0.1", sim.tcpPort());
    ASSERT_TRUE(reports.waitUntil([&] { return reports.connected(); }, 30000));

    session.probe(loader::FirmwareImage::carried());
    // The probe has gone out: the command is in its wait for the versions.
    ASSERT_EQ(sim.reportWhen([](const SimReport& report) { return report.probes >= 1; }).probes, 1);

    std::optional<int> endedInside;
    bool linkOpenInside = false;
    std::future<void> call = std::async(std::launch::async, [&] {
        session.withLinks([&](SerialPort&, TcpClient& tcp) {
            endedInside = reports.commandsEnded();
            linkOpenInside = tcp.isActive();
        });
    });
    // Held until the command's end, the call would still wait now: the probe
    // waits ten minutes. A minute is more than a loaded machine needs.
    const bool returnedDuringTheCommand = call.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    session.stop();
    call.get();
    EXPECT_TRUE(returnedDuringTheCommand) << "the call waited for the command's end";
    ASSERT_TRUE(endedInside.has_value());
    EXPECT_EQ(*endedInside, 0);
    EXPECT_TRUE(linkOpenInside);

    // Stopped, the probe ends as a stopped one does, reported once; a minute
    // is more than a loaded machine needs, ten minutes the probe's deadline.
    ASSERT_TRUE(reports.waitUntil([&] { return reports.commandsEndedLocked() == 1; }, 60000))
        << "the stopped probe went on waiting";
    EXPECT_EQ(reports.probes(), std::vector<loader::ProbeOutcome> {loader::ProbeOutcome::Cancelled});
}
