/*
 * Drives a shown MainWindow and, when a test asks for one, a simulator process it can link to. The
 * constructor installs a message-box answerer that first runs the optional OnBox hook, then clicks
 * the box's accept button or its Yes/No button as AnswerYes says. Tests call StartSim, then
 * OpenLink, and then wait with WaitUntil, which pumps the window's event loop while it polls.
 * DuringTheWrite sets OnBox to start a one-shot timer, so an action runs while a write is under
 * way. RawPty supplies a raw pseudo-terminal pair.
 */
#include "tests/transfer/window_fixture.h"

#include "data/embedded.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

WindowFixture::WindowFixture()
{
    MessageBoxes::ClearShownBoxes();
    MessageBoxes::SetAnswerer([this](QMessageBox& box) {
        if (OnBox)
            OnBox(box);
        // The first button whose role is wanted is clicked and the search stops; if no button
        // matches, the box is left unanswered. For example, a Yes/No box with AnswerYes false gets
        // No.
        for (QAbstractButton* button : box.buttons()) {
            const QMessageBox::ButtonRole role = box.buttonRole(button);
            const bool wanted = role == QMessageBox::AcceptRole || (role == QMessageBox::YesRole && AnswerYes) ||
                                (role == QMessageBox::NoRole && !AnswerYes);
            if (wanted) {
                button->click();
                return;
            }
        }
    });
    FormPtr = std::make_unique<MainWindow>();
    FormPtr->show();
}

WindowFixture::~WindowFixture()
{
    // The window is destroyed first, then the simulator; the answerer and the record of shown
    // boxes are cleared so the next test starts with none.
    FormPtr.reset();
    SimPtr.reset();
    MessageBoxes::SetAnswerer(nullptr);
    MessageBoxes::ClearShownBoxes();
}

SimProcess& WindowFixture::StartSim(std::vector<std::string> options)
{
    // Only the exact option "--erase-ms" counts, so {"--latency-ms", "10"} becomes
    // {"--latency-ms", "10", "--erase-ms", "20"}.
    bool eraseGiven = false;
    for (const auto& option : options)
        eraseGiven = eraseGiven || option == "--erase-ms";
    if (!eraseGiven) {
        options.push_back("--erase-ms");
        options.push_back("20");
    }
    SimPtr = std::make_unique<SimProcess>(options);
    return *SimPtr;
}

SimReport WindowFixture::StopSim()
{
    SimReport report = SimPtr->stop();
    return report;
}

void WindowFixture::OpenLink(Link link)
{
    if (link == Link::Serial) {
        OpenSerialPort(SimPtr->ptyPath());
    } else {
        // The board's port is fixed; the simulator listens on a free one.
        Form().tcpClient().setPort(SimPtr->tcpPort());
        Form().controls().addressBox->setEditText(QStringLiteral("127.0.0.1"));
        Form().controls().connectButton->click();
        // The connect click returns at once, so the test waits up to 5 s for the client to report
        // itself active.
        ASSERT_TRUE(WaitUntil([&] { return Form().tcpClient().isActive(); }, 5000));
    }
}

void WindowFixture::OpenSerialPort(const std::string& name)
{
    Form().controls().serialPortBox->setEditText(QString::fromStdString(name));
    Form().controls().openSerialButton->click();
    ASSERT_TRUE(Form().serialPort().isOpen());
}

void WindowFixture::CloseLink(Link link)
{
    if (link == Link::Serial)
        Form().controls().openSerialButton->click();
    else
        Form().controls().connectButton->click();
}

std::vector<MessageBoxes::ShownBox> WindowFixture::Boxes() const
{
    return MessageBoxes::ShownBoxes();
}

QString WindowFixture::LastBoxText() const
{
    const auto& boxes = MessageBoxes::ShownBoxes();
    return boxes.empty() ? QString() : boxes.back().text;
}

void WindowFixture::DuringTheWrite(std::function<void()> action, int afterMs)
{
    DuringWrite.setSingleShot(true);
    // Dropping every earlier connection means only the newest action runs when the timer fires.
    QObject::disconnect(&DuringWrite, nullptr, nullptr, nullptr);
    QObject::connect(&DuringWrite, &QTimer::timeout, std::move(action));
    // This replaces any earlier OnBox hook. Each box whose text begins with "Posição" restarts the
    // single-shot timer, so the action fires afterMs after the last such box.
    OnBox = [this, afterMs](QMessageBox& box) {
        if (box.text().startsWith(QString::fromUtf8("Posição")))
            DuringWrite.start(afterMs);
    };
}

bool WindowFixture::WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the deadline, so a condition that is already true returns
    // true without pumping, and one that turns true on the last round still wins.
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

std::vector<std::string> WindowFixture::ImageRecords()
{
    std::vector<std::string> lines = embedded::firmwareLines();
    lines.pop_back(); // the empty line after the end-of-file record
    return lines;
}

RawPty::RawPty()
{
    // If any step fails, SlavePath stays empty; a master that did open is still closed by the
    // destructor.
    Master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0)
        return;
    termios raw{};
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

bool RawPty::Write(const std::string& bytes) const
{
    // True only when a single write call takes the whole string; a partial write counts as
    // failure.
    return ::write(Master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}
