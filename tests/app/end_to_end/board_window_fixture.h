#pragma once
// The main window under test, with a simulated board at the other end of its
// link and an answerer that plays the operator at every message box.
#include "app/message_boxes.h"
#include "app/main_window.h"
#include "net/tcp_client.h"
#include "serial/serial_port.h"
#include "ui/gauge.h"
#include "ui/panel.h"
#include "ui/picture_box.h"
#include "ui/shape.h"
#include "ui/status_bar.h"
#include "tests/simsupport/link_kind.h"
#include "tests/simsupport/sim_process.h"
#include "tests/support/window_access.h"

#include <QAbstractButton>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Readable failure messages for the window's texts.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// A button's caption as it is drawn: a mnemonic's "&" only underlines the
// letter after it ("&&" draws one "&").
inline QString ShownCaption(const QAbstractButton* button)
{
    const QString text = button->text();
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

// The link groups' controls in one of the window's states.
struct LinkRow {
    QColor serialIndicator;
    QString openSerialText;
    bool openSerialEnabled;
    QColor networkIndicator;
    QString connectText;
    bool connectEnabled;
    bool probeEnabled;
};
extern const LinkRow NoLink;
extern const LinkRow SerialOpen;
extern const LinkRow NetworkConnected;
// The status panel after a probe the board did not answer: what happened and what to do.
extern const QString NoAnswerStatus;
// A connection attempt under way: its row, the connect button offering to give it up.
void ExpectAttemptRow(MainWindow& window);
// The window shows `row`, with both bank buttons off.
void ExpectRow(MainWindow& window, const LinkRow& row);
// The window shows `row`, with the bank buttons as given.
void ExpectRowWithBanks(MainWindow& window, const LinkRow& row, bool bank1, bool bank2);
// Clicks a command's button (probe, update) and waits, as the technician does,
// until the command it started has ended: the session runs on its own thread
// and the window goes on meanwhile. Returns at once when the click started none.
// The default wait only tells a command that never ends: a whole image over a
// pseudo-terminal takes some 15 s on a quiet machine and several times that
// on a loaded one, and two of them fit in a test's 240 s.
void RunCommand(MainWindow& window, QAbstractButton* button, int timeoutMs = 100000);

// Counts the ticks of a timer on the window's thread: the window's own
// measure of how freely its thread ran. A thread held up (waiting on the
// session, say) misses every tick meanwhile; a busy machine only delays
// some, and a late timer fires once, not once for each interval it missed.
class WindowTicks {
public:
    // Ticks every intervalMs from now on; only those for which `counts`
    // holds (when given) are counted.
    explicit WindowTicks(int intervalMs, std::function<bool()> counts = {});
    int count() const { return m_count; }
    // No more ticks from now on.
    void stop() { m_timer.stop(); }

private:
    QTimer m_timer;
    int m_count = 0;
};

// Every text the window's status panel shows while this lives, in order,
// each as it is shown: the window sets a status with its tooltip, and Qt
// tells the tooltip's change at once (a timer reading the panel would miss
// a step shorter than its interval).
class StatusRecord : public QObject {
public:
    explicit StatusRecord(QWidget* panel);
    const QStringList& texts() const { return m_texts; }
    long count(const QString& text) const { return m_texts.count(text); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStringList m_texts;
};

// Reads the window's link components on the session thread, where they live
// and where a connection attempt or a device going away changes them.
template <class Read>
auto ReadLinks(MainWindow& window, Read read)
{
    decltype(read(std::declval<SerialPort&>(), std::declval<TcpClient&>())) value {};
    WindowAccess(window).withLinks([&](SerialPort& serial, TcpClient& tcp) { value = read(serial, tcp); });
    return value;
}

// When the window's connection attempt under way fails unless the peer
// answers, as its connection keeps the deadline; nothing while none is under
// way (nor, for a name, before it has resolved).
inline std::optional<std::chrono::steady_clock::time_point> AttemptDeadline(MainWindow& window)
{
    return ReadLinks(window, [](SerialPort&, TcpClient& tcp) { return tcp.connection()->connectDeadline(); });
}

// The process's locale as a session started with LANG=C has it (the C
// library then words its errors in English); a base set before the window is
// made.
struct CLocale {
    CLocale();
};

class WindowFixture {
public:
    // The window runs with the board's timings at this percentage of the real
    // figures (handed to it when it is made): 40 % by default (a reply wait
    // of 1 s is still hundreds of times what the simulator needs), less where
    // a test waits out a limit; 100 is the product's.
    static constexpr int UsualTimingsPercent = 40;
    explicit WindowFixture(int timingsPercent = UsualTimingsPercent);
    ~WindowFixture();

    MainWindow& Window() { return *WindowPtr; }
    // Replaces the window with a new one, as the program started again (with
    // Timings, and the remembered links read anew).
    void ReopenWindow();
    // What the next ReopenWindow() hands the window; a test may change a figure first.
    loader::SessionTimings Timings;

    // Starts the simulator with these options (erases are quick unless told otherwise).
    SimProcess& StartSim(std::vector<std::string> options = {});
    SimProcess& Sim() { return *SimPtr; }
    // Ends the simulator (as a board switched off) and returns its last report.
    SimReport StopSim();

    // Opens the link to the simulator as an operator would: types the port name or
    // the address and clicks the link's button; waits for the connection.
    void OpenLink(Link link);
    // Types a port name into the port box and clicks "Abrir serial".
    void OpenSerialPort(const std::string& name);
    // Clicks the link's button again to close it.
    void CloseLink(Link link);

    // The operator's answer to a confirmation box.
    bool AnswerYes = true;
    // Called with every box as it opens, before it is answered.
    std::function<void(QMessageBox&)> OnBox;
    std::vector<MessageBoxes::ShownBox> Boxes() const;
    QString LastBoxText() const;

    // Runs `action` once, in the bank write that follows the next erase
    // question, as soon as the window's record counter has reached
    // `fromRecord` (as an operator clicking while the bank is written): a
    // point of the write, not a time, which a busy machine reaches later.
    void DuringTheWrite(std::function<void()> action, int fromRecord = 100);
    // From inside that action: run it again after this long (it is not time yet).
    void RunItAgainAfter(int ms) { DuringWrite.start(ms); }

    // Processes events until `done` holds or timeoutMs passes.
    static bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

    // The window writes the carried image's first `bursts` bursts instead of
    // the whole image, also after ReopenWindow(): for a test whose point a
    // few bursts prove as well.
    void WriteFirstBursts(int bursts);
    // The image lines a bank must hold after a complete write of the image the
    // window writes (every record line).
    std::vector<std::string> ImageRecords() const;

private:
    const loader::FirmwareImage* ShortImage = nullptr;
    std::unique_ptr<MainWindow> WindowPtr;
    std::unique_ptr<SimProcess> SimPtr;
    QTimer DuringWrite;
};

// The far end of a pseudo-terminal in raw mode, for feeding the window's serial
// port bytes by hand; the window opens SlavePath.
struct RawPty {
    RawPty();
    ~RawPty();
    RawPty(const RawPty&) = delete;
    RawPty& operator=(const RawPty&) = delete;
    bool Write(const std::string& bytes) const;
    // Closes the far end: the window's side hangs up, as an unplugged adapter does.
    void HangUp();

    int Master = -1;
    std::string SlavePath;
};

// Saves what `widget` shows as NAME.png in the folder KTR06_SCREENSHOT_DIR
// names, for the pictures in docs/; does nothing when it is unset.
void SaveScreenshot(QWidget& widget, const QString& name);

// A window fixture as a GoogleTest fixture.
class WindowTest : public ::testing::Test, public WindowFixture {};
class WindowLinkTest : public ::testing::TestWithParam<Link>, public WindowFixture {};
