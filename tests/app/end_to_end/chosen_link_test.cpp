// The window acts only on what the technician chose: the port and address
// boxes offer what was used before but never finish a name being typed, and
// the keyboard's focus never rests on a control nobody can see.
#include "app/remembered_links.h"
#include "tests/app/end_to_end/board_window_fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QLineEdit>
#include <QTest>

namespace {

// Types `text` key by key into the box's field, over what it showed, as the
// technician does; then moves on, as a click elsewhere closes a list offered
// while typing.
void Type(QComboBox* box, const QString& text)
{
    box->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(box->window(), 5000));
    box->setFocus();
    ASSERT_TRUE(box->hasFocus());
    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), text);
    if (box->completer() && box->completer()->popup())
        box->completer()->popup()->hide();
}

void Remember(const QStringList& addresses, const QString& port)
{
    RememberedLinks remembered;
    remembered.clear();
    for (auto address = addresses.rbegin(); address != addresses.rend(); ++address)
        remembered.rememberAddress(*address);
    if (!port.isEmpty())
        remembered.rememberPort(port);
}

// What the test does with the address typed.
enum class Click {
    Never,   // reads where the click would link to (no traffic leaves this machine)
    Refused, // clicks: nothing listens there
    Reached, // clicks: the board is there
};

} // namespace

// Prefixes of remembered addresses, typed. Only loopback addresses are ever
// connected to: for the factory default's neighbour the test reads the
// address the click would link to and never clicks.
TEST_F(WindowTest, TheAddressTypedIsTheAddressLinked)
{
    StartSim();
    const QString board = QStringLiteral("127.0.0.1:%1").arg(Sim().tcpPort());
    // A prefix of the board's address: its port's first digit, where nothing listens.
    const QString prefix = QStringLiteral("127.0.0.1:") + QString::number(Sim().tcpPort()).left(1);
    const struct {
        const char* what;
        QStringList remembered;
        QString typed;
        std::string host;
        int port;
        Click click;
    } cases[] = {
        {"the factory default's neighbour", {}, QStringLiteral("192.168.1.20"), "192.168.1.20", 1771, Click::Never},
        {"a shorter port than one remembered",
         {QStringLiteral("127.0.0.1:1772")},
         QStringLiteral("127.0.0.1:1"),
         "127.0.0.1",
         1,
         Click::Never},
        {"a prefix of the board's address",
         {board},
         prefix,
         "127.0.0.1",
         prefix.section(QLatin1Char(':'), 1).toInt(),
         Click::Refused},
        {"the board's address whole", {board}, board, "127.0.0.1", Sim().tcpPort(), Click::Reached},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Remember(c.remembered, {});
        ReopenWindow();
        QComboBox* box = Window().controls().addressBox;
        ASSERT_GE(box->findText(QStringLiteral("192.168.1.200")), 0) << "the factory default is offered";
        Type(box, c.typed);
        EXPECT_EQ(box->currentText(), c.typed);
        EXPECT_EQ(box->lineEdit()->text(), c.typed);
        const std::optional<BoardAddress> linked = Window().chosenAddress();
        ASSERT_TRUE(linked.has_value());
        EXPECT_EQ(linked->host, c.host);
        EXPECT_EQ(linked->port, c.port);
        if (c.click == Click::Never)
            continue;

        Window().controls().connectButton->click();
        ASSERT_TRUE(WaitUntil([&] { return Window().linkState() != MainWindow::LinkState::Connecting; }, 5000));
        if (c.click == Click::Reached) {
            EXPECT_EQ(Window().linkState(), MainWindow::LinkState::NetworkOpen);
            EXPECT_EQ(Window().statusPanel(0)->text(), QStringLiteral("Conectado a ") + board);
            CloseLink(Link::Network);
        } else {
            EXPECT_EQ(Window().linkState(), MainWindow::LinkState::Closed);
            EXPECT_TRUE(Window().statusPanel(0)->text().startsWith(QStringLiteral("Falha ao conectar em ") + c.typed
                                                                   + QStringLiteral(": ")))
                << Window().statusPanel(0)->text().toStdString();
        }
    }
}

// The same for the port box: over the simulator's pseudo-terminal, and for
// the standard names, whose first one is this machine's own port (read, never opened).
TEST_F(WindowTest, ThePortTypedIsThePortOpened)
{
    StartSim();
    const QString pty = QString::fromStdString(Sim().ptyPath());
    const struct {
        const char* what;
        QString remembered;
        QString typed;
        bool open;
    } cases[] = {
        {"COM1 with COM12 remembered", QStringLiteral("COM12"), QStringLiteral("COM1"), false},
        {"the board's terminal with a longer name remembered", pty + QStringLiteral("-gone"), pty, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MessageBoxes::clearShownBoxes();
        Remember({}, c.remembered);
        ReopenWindow();
        SerialPortBox* box = Window().controls().serialPortBox;
        ASSERT_GE(box->findText(c.remembered), 0) << "the remembered port is offered";
        Type(box, c.typed);
        EXPECT_EQ(box->currentText(), c.typed);
        EXPECT_EQ(box->chosenPort().path, c.typed);
        if (!c.open)
            continue;

        Window().controls().openSerialButton->click();
        EXPECT_TRUE(Boxes().empty()) << LastBoxText().toStdString();
        ASSERT_EQ(Window().linkState(), MainWindow::LinkState::SerialOpen);
        EXPECT_EQ(ReadLinks(Window(), [](SerialPort& serial, TcpClient&) { return serial.portName(); }),
                  c.typed.toStdString());
        // The board is at the other end.
        RunCommand(Window(), Window().controls().probeButton);
        EXPECT_EQ(Window().controls().bank1VersionLabel->text(), QStringLiteral("Firmware Vr.: 5.6"));
        CloseLink(Link::Serial);
    }
}

namespace {

// How a command ended before the technician presses Enter once more.
enum class Ending { Versions, WriteWhole, WriteDeclined, TechniciansStop, PortNotOpened };

struct FocusCase {
    const char* name;
    Ending ending;
    // Where the focus waits afterwards: the control the technician will want next.
    QPushButton* MainWindowControls::*next;
};

const FocusCase FocusCases[] = {
    {"Versions", Ending::Versions, &MainWindowControls::probeButton},
    // A bank written whole: checking its version is next, and a stray Enter
    // must not erase it again.
    {"WriteWhole", Ending::WriteWhole, &MainWindowControls::probeButton},
    {"WriteDeclined", Ending::WriteDeclined, &MainWindowControls::bank1UpdateButton},
    {"TechniciansStop", Ending::TechniciansStop, nullptr}, // the link's own button
    {"PortNotOpened", Ending::PortNotOpened, &MainWindowControls::openSerialButton},
};

struct FocusRun {
    const FocusCase* ending;
    Link link;
};

void PrintTo(const FocusRun& run, std::ostream* os)
{
    *os << run.ending->name << " over " << linkName(run.link);
}

std::vector<FocusRun> focusRuns()
{
    std::vector<FocusRun> runs;
    for (const FocusCase& c : FocusCases)
        for (Link link : {Link::Serial, Link::Network})
            if (c.ending != Ending::PortNotOpened || link == Link::Serial)
                runs.push_back({&c, link});
    return runs;
}

class FocusTest : public ::testing::TestWithParam<FocusRun>, public WindowFixture {};

// Presses Enter on the control that has the window's focus.
void PressEnter(MainWindow& window)
{
    QWidget* focus = window.focusWidget();
    QTest::keyClick(focus ? focus : static_cast<QWidget*>(&window), Qt::Key_Return);
}

void PressButton(QPushButton* button)
{
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
}

bool Busy(MainWindow& window)
{
    const MainWindow::LinkState state = window.linkState();
    return state == MainWindow::LinkState::SerialBusy || state == MainWindow::LinkState::NetworkBusy;
}

// The focus is on a control the technician can see and use.
void ExpectFocusInSight(MainWindow& window)
{
    QWidget* focus = window.focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_NE(focus, window.controls().closeButton);
    EXPECT_TRUE(focus->isVisible() && focus->isEnabled()) << focus->objectName().toStdString();
    EXPECT_FALSE(focus->visibleRegion().isEmpty()) << focus->objectName().toStdString() << " is out of sight";
}

} // namespace

// Every command driven from the keyboard, its ending box answered with Enter
// (Escape for "No"): the focus then rests on a control in sight, the one the
// technician will want next, and one more Enter never closes the window.
TEST_P(FocusTest, EnterAfterAnEndingNeverClosesTheWindow)
{
    const FocusCase& c = *GetParam().ending;
    const Link link = GetParam().link;
    WriteFirstBursts(c.ending == Ending::TechniciansStop ? 60 : 2);
    StartSim({"--latency-ms", c.ending == Ending::TechniciansStop ? "10" : "0"});
    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window(), 5000));
    const MainWindowControls& controls = Window().controls();
    QPushButton* linkButton = link == Link::Serial ? controls.openSerialButton : controls.connectButton;

    bool writing = false;
    bool stopAsked = false;
    MessageBoxes::setAnswerer([&](QMessageBox& box) {
        if (box.text().startsWith(QString::fromUtf8("Posição"))) {
            if (c.ending == Ending::WriteDeclined) {
                QTest::keyClick(&box, Qt::Key_Escape);
                return;
            }
            writing = true;
        }
        if (box.text().contains(QStringLiteral("Interromper"))) {
            stopAsked = true;
            for (QAbstractButton* button : box.buttons())
                if (box.buttonRole(button) == QMessageBox::YesRole)
                    button->click();
            return;
        }
        QTest::keyClick(&box, Qt::Key_Return);
    });

    if (c.ending == Ending::PortNotOpened) {
        controls.serialPortBox->setEditText(QStringLiteral("/dev/ktr06-no-such-device"));
        PressButton(controls.openSerialButton);
        ASSERT_EQ(Boxes().size(), 1u);
    } else {
        if (link == Link::Serial)
            controls.serialPortBox->setEditText(QString::fromStdString(Sim().ptyPath()));
        else
            controls.addressBox->setEditText(QStringLiteral("127.0.0.1:%1").arg(Sim().tcpPort()));
        PressButton(linkButton);
        ASSERT_TRUE(WaitUntil([&] { return Window().linkState() != MainWindow::LinkState::Connecting; }, 5000));
        ASSERT_TRUE(WaitUntil([&] { return controls.probeButton->isEnabled(); }, 5000));
        PressButton(controls.probeButton);
        ASSERT_TRUE(WaitUntil([&] { return !Busy(Window()); }, 10000));
        ASSERT_EQ(controls.bank1VersionLabel->text(), QStringLiteral("Firmware Vr.: 5.6"));
        ExpectFocusInSight(Window());
        if (c.ending != Ending::Versions) {
            PressButton(controls.bank1UpdateButton);
            // While the bank is written the focus is in sight too.
            if (c.ending == Ending::TechniciansStop) {
                ASSERT_TRUE(WaitUntil([&] { return writing || !Busy(Window()); }, 10000));
                ASSERT_TRUE(writing);
                ExpectFocusInSight(Window());
                PressEnter(Window());
                EXPECT_TRUE(stopAsked) << "Enter during the write reached "
                                       << Window().focusWidget()->objectName().toStdString();
                if (!stopAsked)
                    PressButton(linkButton);
            }
            ASSERT_TRUE(WaitUntil([&] { return !Busy(Window()); }, 30000));
        }
    }
    // A link closed under the write reports the write's end after its own.
    QWidget* expected = c.next ? static_cast<QWidget*>(controls.*c.next) : linkButton;
    EXPECT_TRUE(WaitUntil([&] { return Window().focusWidget() == expected; }, 5000))
        << "the focus is on "
        << (Window().focusWidget() ? Window().focusWidget()->objectName().toStdString() : "nothing");
    ExpectFocusInSight(Window());

    PressEnter(Window());
    // Whatever the Enter started ends; boxes it opens are answered as before.
    WaitUntil([&] { return !Busy(Window()); }, 30000);
    EXPECT_TRUE(Window().isVisible()) << "Enter closed the window";
}

std::string focusRunName(const ::testing::TestParamInfo<FocusRun>& run)
{
    return std::string(run.param.ending->name) + linkName(run.param.link);
}

INSTANTIATE_TEST_SUITE_P(Endings, FocusTest, ::testing::ValuesIn(focusRuns()), focusRunName);
