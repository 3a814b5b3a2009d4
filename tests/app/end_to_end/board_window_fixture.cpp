/*
 * Fixture support for the end-to-end tests: it builds the main window with scaled board timings,
 * answers its message boxes in the operator's place, and drives its links to a simulated board.
 * The fixture owns the window and the simulator, and must destroy the window before the simulator.
 * The free helpers click the window's buttons and either wait on its signals and state or check
 * its controls against a LinkRow. RawPty gives a test a bare pseudo-terminal to feed bytes into
 * the window's serial side by hand.
 */
#include "tests/app/end_to_end/board_window_fixture.h"

#include "app/remembered_links.h"
#include "loader/session_timings.h"
#include "tests/simsupport/short_images.h"
#include "tests/simsupport/updater_priority.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <clocale>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {
// The brush colours the two link indicators are checked against: amber for an open link, black
// otherwise.
const QColor Amber(0xE4, 0xAD, 0x47);
const QColor Black(0, 0, 0);
} // namespace

// Field order follows LinkRow: serial indicator, caption, enabled; network indicator, caption,
// enabled; probe enabled. Only a row with an open link turns the probe on, and each open link
// disables the other link's button.
const LinkRow NoLink {Black, "Abrir serial", true, Black, "Conectar ethernet", true, false};
const LinkRow SerialOpen {Amber, "Fechar serial", true, Black, "Conectar ethernet", false, true};
const LinkRow NetworkConnected {Black, "Abrir serial", false, Amber, "Desconectar ethernet", true, true};
// A connection being made: the connect button gives the attempt up.
const LinkRow Connecting {Black, "Abrir serial", true, Black, QString::fromUtf8("Cancelar conexão"), true, false};
const QString NoAnswerStatus
    = QString::fromUtf8("Sem resposta da KTR06. Verifique se a placa está ligada e conectada e tente de novo.");

// LANGUAGE, LC_ALL and LC_MESSAGES would take precedence over LANG, so they are removed before
// LANG is set. setlocale then applies "C" to the running process, which the environment alone does
// not do.
CLocale::CLocale()
{
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        qunsetenv(name);
    qputenv("LANG", "C");
    std::setlocale(LC_ALL, "C");
}

void ExpectAttemptRow(MainWindow& window)
{
    EXPECT_EQ(window.linkState(), MainWindow::LinkState::Connecting);
    ExpectRow(window, Connecting);
}

void ExpectRow(MainWindow& window, const LinkRow& row)
{
    ExpectRowWithBanks(window, row, false, false);
}

void ExpectRowWithBanks(MainWindow& window, const LinkRow& row, bool bank1, bool bank2)
{
    EXPECT_EQ(window.controls().serialIndicator->brushColor(), row.serialIndicator);
    EXPECT_EQ(ShownCaption(window.controls().openSerialButton), row.openSerialText);
    EXPECT_EQ(window.controls().openSerialButton->isEnabled(), row.openSerialEnabled);
    EXPECT_EQ(window.controls().networkIndicator->brushColor(), row.networkIndicator);
    EXPECT_EQ(ShownCaption(window.controls().connectButton), row.connectText);
    EXPECT_EQ(window.controls().connectButton->isEnabled(), row.connectEnabled);
    EXPECT_EQ(window.controls().probeButton->isEnabled(), row.probeEnabled);
    EXPECT_EQ(window.controls().bank1UpdateButton->isEnabled(), bank1);
    EXPECT_EQ(window.controls().bank2UpdateButton->isEnabled(), bank2);
}

// The connection is made before the click, so a command that ends within the click itself still
// sets `finished`.
void RunCommand(MainWindow& window, QAbstractButton* button, int timeoutMs)
{
    // The command's end as the session reports it, not the link's state: a
    // board that hangs up clears the link before the write's ending is shown.
    bool finished = false;
    const QMetaObject::Connection watch
        = QObject::connect(&window, &MainWindow::commandFinished, [&finished] { finished = true; });
    button->click();
    // A click that left the link neither SerialBusy nor NetworkBusy started no command, so nothing
    // is awaited.
    const MainWindow::LinkState state = window.linkState();
    const bool started = state == MainWindow::LinkState::SerialBusy || state == MainWindow::LinkState::NetworkBusy;
    if (started) {
        EXPECT_TRUE(WindowFixture::WaitUntil([&] { return finished; }, timeoutMs)) << "the command did not end";
    }
    // The lambda holds a reference to the local `finished`; without disconnecting, a later
    // commandFinished would write to a dead stack slot.
    QObject::disconnect(watch);
}

WindowTicks::WindowTicks(int intervalMs, std::function<bool()> counts)
{
    // The predicate is moved into the lambda. A tick is counted when no predicate was given or
    // when it returns true at that tick.
    QObject::connect(&m_timer, &QTimer::timeout, [this, counts = std::move(counts)] {
        if (!counts || counts())
            ++m_count;
    });
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.start(intervalMs);
}

StatusRecord::StatusRecord(QWidget* panel)
{
    panel->installEventFilter(this);
}

bool StatusRecord::eventFilter(QObject* watched, QEvent* event)
{
    // Only tooltip changes are recorded. Returning false lets every event still reach the panel.
    if (event->type() == QEvent::ToolTipChange)
        m_texts << static_cast<QWidget*>(watched)->toolTip();
    return false;
}

// Before any answer is chosen, OnBox sees the box. The first button whose role is Accept is
// clicked, or Yes or No as AnswerYes says. For example, a Yes/No box with AnswerYes false gets No.
// A box with none of these roles is left unanswered.
WindowFixture::WindowFixture(int timingsPercent) : Timings(loader::SessionTimings {}.scaled(timingsPercent))
{
    MessageBoxes::clearShownBoxes();
    MessageBoxes::setAnswerer([this](QMessageBox& box) {
        if (OnBox)
            OnBox(box);
        for (QAbstractButton* button : box.buttons()) {
            const QMessageBox::ButtonRole role = box.buttonRole(button);
            const bool wanted = role == QMessageBox::AcceptRole || (role == QMessageBox::YesRole && AnswerYes)
                                || (role == QMessageBox::NoRole && !AnswerYes);
            if (wanted) {
                button->click();
                return;
            }
        }
    });
    RememberedLinks().clear(); // every test starts as on a new workstation
    ReopenWindow();
}

void WindowFixture::ReopenWindow()
{
    // The old window is destroyed before the new one is built, so two windows never exist at once.
    WindowPtr.reset();
    // The window is handed its timings when it is made, as the program's main
    // hands them. Its session thread starts here, and keeps the higher
    // priority it starts with (tests/simsupport/updater_priority.h says why);
    // the window's own thread goes back to its own.
    {
        const UpdaterPriorityScope updaterPriority;
        WindowPtr = std::make_unique<MainWindow>(Timings);
    }
    // A short image chosen earlier is applied again, so WriteFirstBursts outlasts a reopen.
    if (ShortImage)
        WindowAccess(*WindowPtr).useImage(*ShortImage);
    WindowPtr->show();
}

// The window goes first, while the simulator it may be linked to still runs. The answerer is then
// cleared, because it captures this fixture.
WindowFixture::~WindowFixture()
{
    WindowPtr.reset();
    SimPtr.reset();
    MessageBoxes::setAnswerer(nullptr);
    MessageBoxes::clearShownBoxes();
}

SimProcess& WindowFixture::StartSim(std::vector<std::string> options)
{
    SimPtr = std::make_unique<SimProcess>(withQuickErase(std::move(options)));
    return *SimPtr;
}

SimReport WindowFixture::StopSim()
{
    // StartSim must have been called first, since SimPtr is dereferenced unchecked.
    SimReport report = SimPtr->stop();
    return report;
}

void WindowFixture::OpenLink(Link link)
{
    if (link == Link::Serial) {
        OpenSerialPort(SimPtr->ptyPath());
    } else {
        // The board's port is fixed; the simulator listens on a free one.
        Window().controls().addressBox->setEditText(QStringLiteral("127.0.0.1:%1").arg(SimPtr->tcpPort()));
        Window().controls().connectButton->click();
        ASSERT_TRUE(WaitUntil([&] { return Window().linkState() == MainWindow::LinkState::NetworkOpen; }, 5000));
    }
}

void WindowFixture::OpenSerialPort(const std::string& name)
{
    Window().controls().serialPortBox->setEditText(QString::fromStdString(name));
    Window().controls().openSerialButton->click();
    // The port's open state is read on the session thread, where the port lives, instead of being
    // inferred from the button.
    ASSERT_TRUE(ReadLinks(Window(), [](SerialPort& serial, TcpClient&) { return serial.isOpen(); }));
}

void WindowFixture::CloseLink(Link link)
{
    if (link == Link::Serial)
        Window().controls().openSerialButton->click();
    else
        Window().controls().connectButton->click();
}

std::vector<MessageBoxes::ShownBox> WindowFixture::Boxes() const
{
    return MessageBoxes::shownBoxes();
}

QString WindowFixture::LastBoxText() const
{
    const auto& boxes = MessageBoxes::shownBoxes();
    return boxes.empty() ? QString() : boxes.back().text;
}

void WindowFixture::DuringTheWrite(std::function<void()> action, int fromRecord)
{
    DuringWrite.setSingleShot(true);
    // Any earlier action's connection is dropped, so only the latest action runs. OnBox below is
    // likewise replaced outright.
    QObject::disconnect(&DuringWrite, nullptr, nullptr, nullptr);
    QObject::connect(&DuringWrite, &QTimer::timeout, [this, action = std::move(action), fromRecord] {
        // Looked at every few milliseconds until the write has got there.
        if (Window().controls().recordValue->text().toInt() < fromRecord) {
            DuringWrite.start(5);
            return;
        }
        action();
    });
    OnBox = [this](QMessageBox& box) {
        if (box.text().startsWith(QString::fromUtf8("Posição")))
            DuringWrite.start(5);
    };
}

bool WindowFixture::WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is checked before the clock, so one that already holds returns true even with
    // a zero timeout.
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

void WindowFixture::WriteFirstBursts(int bursts)
{
    // Kept in ShortImage so that ReopenWindow applies it to later windows too.
    ShortImage = &firstBurstsOfCarriedImage(bursts);
    WindowAccess(*WindowPtr).useImage(*ShortImage);
}

std::vector<std::string> WindowFixture::ImageRecords() const
{
    return recordLinesOf(WindowAccess(*WindowPtr).image());
}

void SaveScreenshot(QWidget& widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("KTR06_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

RawPty::RawPty()
{
    // If opening, granting or unlocking fails, construction stops with SlavePath left empty.
    Master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0)
        return;
    termios raw {};
    ::tcgetattr(Master, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(Master, TCSANOW, &raw);
    SlavePath = ::ptsname(Master);
}

RawPty::~RawPty()
{
    if (Master >= 0)
        ::close(Master);
}

void RawPty::HangUp()
{
    if (Master >= 0)
        ::close(Master);
    // Set to -1 so the destructor does not close the descriptor a second time.
    Master = -1;
}

bool RawPty::Write(const std::string& bytes) const
{
    // Succeeds only when a single write call takes every byte; a partial write counts as failure.
    return ::write(Master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}
