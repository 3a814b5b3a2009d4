// What the window tells once an operation has ended, against the simulator:
// the error count starts each write at 0, a write confirmed after the board
// went away says it did not start, a passing status gives way to the next
// event's, and a reason longer than the status panel stays readable in full.
#include "tests/app/end_to_end/board_window_fixture.h"

namespace {

const QString StartFailed = QString::fromUtf8("Erro na inicialização da atualização.");

bool LinkOpen(MainWindow& form)
{
    return ReadLinks(form, [](SerialPort& serial, TcpClient& tcp) { return serial.isOpen() || tcp.isActive(); });
}

} // namespace

TEST_P(WindowLinkTest, ErrorsStartEveryWriteAtZero)
{
    // A board that answers some bursts "(R)": the first write counts them.
    // Sixty bursts show it as well as the whole image.
    WriteFirstBursts(60);
    StartSim({"--wrong-ack-every", "20"});
    OpenLink(GetParam());
    RunCommand(Window(), Window().controls().probeButton);
    RunCommand(Window(), Window().controls().bank1UpdateButton);
    const QString counted = Window().controls().errorsValue->text();
    ASSERT_GT(counted.toInt(), 0);

    // The same window, a board that answers cleanly: from its start on, the
    // write shows its own count, not the one before.
    CloseLink(GetParam());
    StopSim();
    // Each reply 10 ms after its burst: the write lasts well past the look.
    StartSim({"--latency-ms", "10"});
    OpenLink(GetParam());
    RunCommand(Window(), Window().controls().probeButton);
    QString shownDuringTheWrite;
    DuringTheWrite([&] { shownDuringTheWrite = Window().controls().errorsValue->text(); });
    RunCommand(Window(), Window().controls().bank1UpdateButton);
    EXPECT_EQ(shownDuringTheWrite, QStringLiteral("0"));
    EXPECT_EQ(Window().controls().errorsValue->text(), QStringLiteral("0"));
    EXPECT_EQ(LastBoxText(), QString::fromUtf8("TRANSFERÊNCIA CONCLUIDA "));
}

TEST_P(WindowLinkTest, YesAfterTheBoardWentAwayIsAWriteThatDidNotStart)
{
    StartSim();
    OpenLink(GetParam());
    RunCommand(Window(), Window().controls().probeButton);
    // The board goes away while the technician reads the question.
    OnBox = [this](QMessageBox& box) {
        if (!box.text().startsWith(QString::fromUtf8("Posição")))
            return;
        StopSim();
        ASSERT_TRUE(WaitUntil([this] { return !LinkOpen(Window()); }, 5000));
    };
    RunCommand(Window(), Window().controls().bank1UpdateButton);
    // The window showed the link gone while the question was open: the
    // write's ending comes from the session thread after that.
    ASSERT_TRUE(WaitUntil([this] { return Boxes().size() >= 2; }, 5000));

    const auto boxes = Boxes();
    EXPECT_EQ(boxes.back().kind, MessageBoxes::Kind::Error);
    EXPECT_EQ(boxes.back().text, StartFailed);
}

TEST_F(WindowTest, APassingStatusGivesWayToTheNextEvent)
{
    // The board keeps quiet once, then answers: the second probe's success
    // takes back the first one's "no answer".
    StartSim({"--silent-after", "0", "--silent-for", "1"});
    OpenLink(Link::Serial);
    const QString opened = Window().statusPanel(0)->text();
    EXPECT_TRUE(opened.contains(QString::fromStdString(Sim().ptyPath()))) << opened.toStdString();
    RunCommand(Window(), Window().controls().probeButton);
    EXPECT_EQ(Window().statusPanel(0)->text(), NoAnswerStatus);
    RunCommand(Window(), Window().controls().probeButton);
    EXPECT_EQ(Window().controls().bank1VersionLabel->text(), QStringLiteral("Firmware Vr.: 5.6"));
    EXPECT_FALSE(Window().statusPanel(0)->text().contains(QStringLiteral("Sem resposta")));

    // A device gone is told until another port opens, which says so itself.
    RawPty pty;
    CloseLink(Link::Serial);
    OpenSerialPort(pty.SlavePath);
    pty.HangUp();
    ASSERT_TRUE(WaitUntil([this] { return Window().linkState() == MainWindow::LinkState::Closed; }, 5000));
    EXPECT_TRUE(Window().statusPanel(0)->text().startsWith(QStringLiteral("Dispositivo serial desconectado: ")));
    OpenSerialPort(Sim().ptyPath());
    EXPECT_EQ(Window().statusPanel(0)->text(),
              QString::fromUtf8("Porta serial %1 aberta").arg(QString::fromStdString(Sim().ptyPath())));
}

TEST_F(WindowTest, AReasonLongerThanThePanelIsReachableInFull)
{
    const QString typed = QStringLiteral("estacao-de-combustivel-numero-doze_com-um-nome-muito-longo.filial.invalid");
    Window().controls().addressBox->setEditText(typed);
    Window().controls().connectButton->click();

    auto* panel = qobject_cast<StatusPanel*>(Window().statusPanel(0));
    ASSERT_NE(panel, nullptr);
    const QString whole = panel->text();
    // The reason in the technician's language, whole, and as the panel's tooltip.
    EXPECT_TRUE(whole.startsWith(QString::fromUtf8("Endereço inválido: '") + typed
                                 + QString::fromUtf8("' não é um nome de host válido: ")))
        << whole.toStdString();
    EXPECT_TRUE(whole.endsWith(QString::fromUtf8("'_' não é permitido (só letras A-Z, dígitos, '-' e '.')")))
        << whole.toStdString();
    EXPECT_EQ(panel->toolTip(), whole);
    // What the panel draws is cut where it ends, and says so.
    const QString shown = panel->shownText();
    EXPECT_LT(shown.size(), whole.size());
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(panel->fontMetrics().horizontalAdvance(shown), panel->contentsRect().width());
    EXPECT_TRUE(whole.startsWith(shown.chopped(1)));
}
