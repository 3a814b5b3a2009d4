// The window never shows an old word beside a new one: every action clears
// what it will replace as it starts, so the notice beside the page, the
// status bar, the versions and the counters tell one moment; and a question
// asked during a write does not outlive it.
#include "tests/net/loopback_peer.h"
#include "tests/app/end_to_end/board_window_fixture.h"

#include <QPointer>

namespace {

const QString Concluida = QString::fromUtf8("TRANSFERÊNCIA CONCLUIDA ");

struct Shown {
    QString bank1, bank2; // the banks' labels
    QString record, attempts, errors;
    int gauge;
    QString notice;
    QString status;
};

Shown ReadWindow(MainWindow& window)
{
    const MainWindowControls& c = window.controls();
    return {c.bank1VersionLabel->text(), c.bank2VersionLabel->text(),  c.recordValue->text(),
            c.attemptsValue->text(),     c.errorsValue->text(),        c.progressGauge->progress(),
            c.endingNotice->text(),      window.statusPanel(0)->text()};
}

void ExpectCountersCleared(const Shown& shown)
{
    EXPECT_EQ(shown.record, QStringLiteral("0"));
    EXPECT_EQ(shown.attempts, QStringLiteral("0"));
    EXPECT_EQ(shown.errors, QStringLiteral("0"));
    EXPECT_EQ(shown.gauge, 0);
}

bool Busy(MainWindow& window)
{
    const MainWindow::LinkState state = window.linkState();
    return state == MainWindow::LinkState::SerialBusy || state == MainWindow::LinkState::NetworkBusy;
}

} // namespace

// Within one link: after a whole write, each command is read off the window
// the moment it starts (the session answers on its own thread, later) and
// once it has ended.
TEST_P(WindowLinkTest, EachCommandClearsWhatItWillReplace)
{
    WriteFirstBursts(2);
    StartSim();
    OpenLink(GetParam());
    const MainWindowControls& c = Window().controls();
    RunCommand(Window(), c.probeButton);
    RunCommand(Window(), c.bank1UpdateButton);
    ASSERT_EQ(LastBoxText(), Concluida);
    Shown shown = ReadWindow(Window());
    ASSERT_EQ(shown.bank1, QStringLiteral("Firmware: gravado"));
    ASSERT_EQ(shown.gauge, 100);
    ASSERT_NE(shown.record, QStringLiteral("0"));
    ASSERT_FALSE(shown.notice.isEmpty());

    {
        SCOPED_TRACE("probe");
        c.probeButton->click();
        shown = ReadWindow(Window());
        EXPECT_EQ(shown.bank1, QStringLiteral("Firmware"));
        EXPECT_EQ(shown.bank2, QStringLiteral("Firmware"));
        EXPECT_EQ(shown.notice, QString());
        ASSERT_TRUE(WaitUntil([&] { return !Busy(Window()); }, 10000));
        shown = ReadWindow(Window());
        EXPECT_EQ(shown.bank1, QStringLiteral("Firmware Vr.: 5.6"));
        EXPECT_EQ(shown.notice, QString());
    }
    {
        SCOPED_TRACE("erase, the write declined");
        AnswerYes = false;
        c.bank1UpdateButton->click();
        shown = ReadWindow(Window());
        ExpectCountersCleared(shown);
        EXPECT_EQ(shown.notice, QString());
        EXPECT_EQ(shown.status, QStringLiteral("Apagando M1"));
        ASSERT_TRUE(WaitUntil([&] { return !Busy(Window()); }, 10000));
        shown = ReadWindow(Window());
        ExpectCountersCleared(shown);
        EXPECT_EQ(shown.bank1, QStringLiteral("Firmware: apagado"));
        EXPECT_TRUE(shown.notice.startsWith(QString::fromUtf8("A gravação de M1 não começou.")))
            << shown.notice.toStdString();
        EXPECT_EQ(shown.status, shown.notice);
    }
    {
        SCOPED_TRACE("erase and write");
        AnswerYes = true;
        std::optional<Shown> atTheQuestion;
        OnBox = [&](QMessageBox& box) {
            if (box.text().startsWith(QString::fromUtf8("Posição")))
                atTheQuestion = ReadWindow(Window());
        };
        RunCommand(Window(), c.bank1UpdateButton);
        ASSERT_TRUE(atTheQuestion.has_value());
        ExpectCountersCleared(*atTheQuestion);
        EXPECT_EQ(atTheQuestion->notice, QString()) << "the declined write's words stayed";
        EXPECT_EQ(LastBoxText(), Concluida);
        shown = ReadWindow(Window());
        EXPECT_EQ(shown.record, c.recordCountValue->text());
        EXPECT_EQ(shown.gauge, 100);
        EXPECT_TRUE(shown.notice.startsWith(QStringLiteral("M1 gravado."))) << shown.notice.toStdString();
    }
}

// Across links: a port that does not open, a connection attempt, the attempt
// given up and one refused, each read off the window as it happens. The
// status and the notice never tell two moments.
TEST_F(WindowTest, EveryAttemptClearsTheLastEnding)
{
    WriteFirstBursts(4);
    StartSim({"--hangup-after", "2"});
    OpenLink(Link::Serial);
    RunCommand(Window(), Window().controls().probeButton);
    RunCommand(Window(), Window().controls().bank1UpdateButton);
    // The link's end and the write's come in either order.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Window().linkState() == MainWindow::LinkState::Closed
                   && Window().controls().endingNotice->text().startsWith(
                       QString::fromUtf8("A ligação falhou no registro "));
        },
        5000))
        << Window().controls().endingNotice->text().toStdString();
    const MainWindowControls& c = Window().controls();

    const QString missing = QStringLiteral("/dev/ktr06-no-such-device");
    {
        SCOPED_TRACE("a port that does not open");
        MessageBoxes::clearShownBoxes();
        c.serialPortBox->setEditText(missing);
        c.openSerialButton->click();
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_TRUE(Boxes()[0].text.startsWith(QStringLiteral("Unable to open com port (Error: %1)\n").arg(ENOENT)));
        const Shown shown = ReadWindow(Window());
        const QString failure = QStringLiteral("Falha ao abrir a porta serial ") + missing + QStringLiteral(": ");
        EXPECT_TRUE(shown.status.startsWith(failure)) << shown.status.toStdString();
        // The notice says the same moment in full: why, and what to do.
        EXPECT_TRUE(shown.notice.startsWith(shown.status + QStringLiteral(". "))) << shown.notice.toStdString();
        EXPECT_TRUE(shown.notice.contains(QStringLiteral("tente de novo"))) << shown.notice.toStdString();
        // The box ends with the same next step.
        EXPECT_TRUE(shown.notice.endsWith(Boxes()[0].text.section(QLatin1Char('\n'), -1)))
            << Boxes()[0].text.toStdString();
        ASSERT_TRUE(WindowAccess(Window()).lastAccount().has_value());
        EXPECT_EQ(WindowAccess(Window()).lastAccount()->ending, loader::Ending::LinkFailed);
        ExpectRow(Window(), NoLink);
    }
    UnansweringListener silent;
    const QString silentAddress = QStringLiteral("127.0.0.1:%1").arg(silent.port());
    {
        SCOPED_TRACE("a connection attempt");
        c.addressBox->setEditText(silentAddress);
        c.connectButton->click();
        const Shown shown = ReadWindow(Window());
        EXPECT_EQ(shown.status, QStringLiteral("Conectando em ") + silentAddress);
        EXPECT_EQ(shown.notice, QString()) << "the last ending stays beside the attempt";
    }
    {
        SCOPED_TRACE("the attempt given up");
        c.connectButton->click();
        const Shown shown = ReadWindow(Window());
        EXPECT_EQ(shown.status, QString::fromUtf8("Conexão com %1 cancelada").arg(silentAddress));
        EXPECT_EQ(shown.notice, QString());
    }
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(LoopbackPeer::closedPort());
    {
        SCOPED_TRACE("a connection refused");
        c.addressBox->setEditText(closed);
        c.connectButton->click();
        ASSERT_TRUE(WaitUntil([&] { return Window().linkState() == MainWindow::LinkState::Closed; }, 5000));
        const Shown shown = ReadWindow(Window());
        EXPECT_TRUE(shown.status.startsWith(QStringLiteral("Falha ao conectar em ") + closed))
            << shown.status.toStdString();
        EXPECT_TRUE(shown.notice.startsWith(shown.status + QStringLiteral(". "))) << shown.notice.toStdString();
    }
    {
        SCOPED_TRACE("the same port again, still missing");
        c.openSerialButton->click();
        const Shown shown = ReadWindow(Window());
        EXPECT_TRUE(shown.status.startsWith(QStringLiteral("Falha ao abrir a porta serial ") + missing))
            << shown.status.toStdString();
        EXPECT_TRUE(shown.notice.startsWith(shown.status + QStringLiteral(". "))) << shown.notice.toStdString();
    }
}

namespace {

// What the technician asked for during the write.
enum class Asked { CloseTheLink, CloseTheWindow };

struct QuestionRun {
    Asked asked;
    Link link;
};

void PrintTo(const QuestionRun& run, std::ostream* os)
{
    *os << (run.asked == Asked::CloseTheLink ? "closing the link" : "closing the window") << " over "
        << linkName(run.link);
}

class QuestionTest : public ::testing::TestWithParam<QuestionRun>, public WindowFixture {};

} // namespace

// The technician asks to stop, and before the answer the write ends on its
// own: the question goes away before the ending box opens (it would say the
// bank is left partly written, under a box saying it was written whole). The
// request goes with it: the link and the window stay, and nothing is stopped.
TEST_P(QuestionTest, AQuestionAskedDuringAWriteEndsWithIt)
{
    const Link link = GetParam().link;
    const Asked asked = GetParam().asked;
    WriteFirstBursts(60);
    StartSim({"--latency-ms", "10"});
    OpenLink(link);
    const MainWindowControls& c = Window().controls();
    QPushButton* linkButton = link == Link::Serial ? c.openSerialButton : c.connectButton;
    RunCommand(Window(), c.probeButton);

    DuringTheWrite(
        [&] {
            if (asked == Asked::CloseTheLink)
                linkButton->click();
            else
                Window().close();
        },
        150);
    const auto startTheTimer = OnBox;
    QPointer<QMessageBox> question;
    bool questionOpenUnderTheEnding = false;
    bool ending = false;
    OnBox = [&](QMessageBox& box) {
        startTheTimer(box);
        if (box.text().contains(QStringLiteral("Interromper a gravação"))) {
            // Nobody answers; the write goes on meanwhile.
            question = &box;
            WaitUntil([&] { return !box.isVisible() || ending; }, 30000);
        } else if (box.text().startsWith(QStringLiteral("TRANSFERÊNCIA"))) {
            ending = true;
            questionOpenUnderTheEnding = question && question->isVisible();
        }
    };
    RunCommand(Window(), c.bank1UpdateButton);
    ASSERT_TRUE(WaitUntil([&] { return ending; }, 10000)) << LastBoxText().toStdString();

    EXPECT_FALSE(questionOpenUnderTheEnding) << "the question stayed open under the ending";
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_TRUE(boxes[1].text.contains(QStringLiteral("Interromper a gravação"))) << boxes[1].text.toStdString();
    EXPECT_EQ(boxes[2].text, Concluida);
    EXPECT_EQ(Sim().report().m1.lines, ImageRecords());
    EXPECT_TRUE(Window().isVisible());
    EXPECT_EQ(Window().linkState(),
              link == Link::Serial ? MainWindow::LinkState::SerialOpen : MainWindow::LinkState::NetworkOpen);
    EXPECT_TRUE(c.endingNotice->text().startsWith(QStringLiteral("M1 gravado.")))
        << c.endingNotice->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Asked, QuestionTest,
                         ::testing::Values(QuestionRun {Asked::CloseTheLink, Link::Serial},
                                           QuestionRun {Asked::CloseTheLink, Link::Network},
                                           QuestionRun {Asked::CloseTheWindow, Link::Serial}),
                         [](const ::testing::TestParamInfo<QuestionRun>& run) {
                             return std::string(run.param.asked == Asked::CloseTheLink ? "CloseTheLink"
                                                                                       : "CloseTheWindow")
                                    + linkName(run.param.link);
                         });
