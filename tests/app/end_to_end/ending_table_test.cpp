// Every way a write can end, over the link it can end on, as the technician
// sees it afterwards: the box the updater has always shown, the status panel
// saying what happened, what the bank now holds and what to do next, the
// bank's label, the attempts counter and which buttons can be used.
#include "tests/app/end_to_end/board_window_fixture.h"

#include <QRegularExpression>

#include <vector>

namespace {

// What the technician does once the erase is confirmed.
enum class Step {
    Yes,           // answers Yes and lets the write run
    No,            // answers No
    CloseTheLink,  // answers Yes, then clicks the link's button during the write
    BoardGoesAway, // answers Yes, then the board is switched off during the write
};

struct EndingCase {
    const char* name;
    std::vector<Link> links;
    std::vector<std::string> simOptions;
    int timingsPercent;
    Step step;
    const char* lastBox;                  // the last box shown
    std::vector<const char*> statusParts; // in the status panel, in this order
    const char* bank1Label;
    bool linkStaysOpen;   // otherwise the window shows no link
    const char* attempts; // the "Tentativas" value, when the case fixes it
    // The fault may also leave the write whole: then the window must say so.
    bool mayComplete = false;
};

const char* const Incompleta = "TRANSFERÊNCIA INCOMPLETA ";
const char* const StartFailed = "Erro na inicialização da atualização.";
const char* const PartlyWritten = "M1 tem só parte da imagem.";
const char* const CheckTheLink = "Verifique o cabo ou a rede e tente de novo.";

// The window writes the carried image's first 60 bursts; each reply comes
// 10 ms after its burst, so the write lasts well past the moment a step acts.
constexpr int ImageBursts = 60;

const EndingCase Cases[] = {
    {"HangUp",
     {Link::Serial},
     {"--hangup-after", "40"},
     40,
     Step::Yes,
     Incompleta,
     {"A ligação falhou no registro ", PartlyWritten, CheckTheLink},
     "Firmware: incompleto",
     false,
     "1"},
    {"HangUp",
     {Link::Network},
     {"--latency-ms", "10"},
     40,
     Step::BoardGoesAway,
     Incompleta,
     {"A ligação falhou no registro ", PartlyWritten, CheckTheLink},
     "Firmware: incompleto",
     false,
     "1"},
    // The serial adapter pulled out mid-write (the simulator's end of the line goes away).
    {"Unplugged",
     {Link::Serial},
     {"--latency-ms", "10"},
     40,
     Step::BoardGoesAway,
     Incompleta,
     {"A ligação falhou no registro ", PartlyWritten, CheckTheLink},
     "Firmware: incompleto",
     false,
     "1"},
    // The simulator resets a TCP connection where it hangs a serial line up.
    {"Reset",
     {Link::Network},
     {"--hangup-after", "40"},
     40,
     Step::Yes,
     Incompleta,
     {"A ligação falhou no registro ", "Conexão reiniciada pelo outro lado", PartlyWritten, CheckTheLink},
     "Firmware: incompleto",
     false,
     "1"},
    // The technician's own stop, confirmed: it ends as every incomplete write
    // does, and the words say whose stop it was.
    {"LinkClosedMidWrite",
     {Link::Serial, Link::Network},
     {"--latency-ms", "10"},
     40,
     Step::CloseTheLink,
     Incompleta,
     {"O técnico interrompeu a gravação de M1 no registro ", PartlyWritten, "Repita a gravação."},
     "Firmware: incompleto",
     false,
     "1"},
    {"SilentAfterTheErase",
     {Link::Serial, Link::Network},
     {"--silent-after-erase"},
     10,
     Step::Yes,
     StartFailed,
     {"A gravação de M1 não começou. M1 está apagado e não tem firmware. Repita a gravação."},
     "Firmware: apagado",
     true,
     nullptr},
    {"NoAfterTheErase",
     {Link::Serial, Link::Network},
     {},
     40,
     Step::No,
     "Posição M1 deletada. Gravar nova versão em M1?",
     {"A gravação de M1 não começou. M1 está apagado e não tem firmware. Repita a gravação."},
     "Firmware: apagado",
     true,
     "0"},
    {"OutOfStep",
     {Link::Serial, Link::Network},
     {"--spare-reply-at", "30"},
     40,
     Step::Yes,
     Incompleta,
     {"A gravação de M1 parou no registro ", "as respostas da placa saíram de ordem", PartlyWritten,
      "Repita a gravação."},
     "Firmware: incompleto",
     true,
     nullptr,
     // The extra reply may reach the updater in one read with the next burst's
     // own (on a loaded machine), which then answers that burst alone.
     true},
    // The board falls silent at burst 20: the write goes back to its last
    // certain point, whose burst goes ten times, then it gives up,
    // naming the furthest line it reached.
    {"TenSendings",
     {Link::Serial, Link::Network},
     {"--silent-after", "20"},
     10,
     Step::Yes,
     Incompleta,
     {"A gravação de M1 parou no registro 305 de 961: ", "um bloco não foi confirmado depois de todos os envios",
      PartlyWritten, "Repita a gravação."},
     "Firmware: incompleto",
     true,
     "10"},
};

std::string runName(Link link, const EndingCase& c)
{
    return std::string(c.name) + linkName(link);
}

struct EndingRun {
    const EndingCase* ending;
    Link link;
};

void PrintTo(const EndingRun& run, std::ostream* os)
{
    *os << run.ending->name << " over " << linkName(run.link);
}

std::vector<EndingRun> endingRuns()
{
    std::vector<EndingRun> runs;
    for (const EndingCase& c : Cases)
        for (Link link : c.links)
            runs.push_back({&c, link});
    return runs;
}

class EndingTable : public ::testing::TestWithParam<EndingRun>, public WindowFixture {
public:
    EndingTable() : WindowFixture(GetParam().ending->timingsPercent) {}
};

TEST_P(EndingTable, TheTechnicianIsToldWhatHappenedWhatTheBankHoldsAndWhatToDo)
{
    const EndingCase& c = *GetParam().ending;
    const Link link = GetParam().link;
    WriteFirstBursts(ImageBursts);
    StartSim(c.simOptions);
    OpenLink(link);
    // With shortened timings a loaded machine may miss the probe's short wait
    // once; the point here is the write's ending.
    for (int probes = 0; probes < 3 && !Window().controls().bank1UpdateButton->isEnabled(); ++probes)
        RunCommand(Window(), Window().controls().probeButton);
    ASSERT_EQ(Window().controls().bank1VersionLabel->text(), QStringLiteral("Firmware Vr.: 5.6"));

    AnswerYes = c.step != Step::No;
    if (c.step == Step::CloseTheLink)
        DuringTheWrite([&] { CloseLink(link); });
    if (c.step == Step::BoardGoesAway)
        DuringTheWrite([&] { StopSim(); });
    RunCommand(Window(), Window().controls().bank1UpdateButton);

    const auto boxes = Boxes();
    ASSERT_FALSE(boxes.empty());
    if (c.mayComplete && boxes.back().text == QString::fromUtf8("TRANSFERÊNCIA CONCLUIDA ")) {
        EXPECT_EQ(Window().statusPanel(0)->text(), QString::fromUtf8("M1 gravado. M1 tem a imagem inteira."));
        EXPECT_EQ(Window().controls().bank1VersionLabel->text(), QStringLiteral("Firmware: gravado"));
        EXPECT_EQ(Sim().report().m1.lines, ImageRecords());
        return;
    }
    EXPECT_EQ(boxes.back().text, QString::fromUtf8(c.lastBox));
    // One box for the verdict: the link's failure is told in the status panel.
    // Before it the erase's question, and the question the link's button asks.
    EXPECT_EQ(boxes.size(), c.step == Step::No ? 1u : c.step == Step::CloseTheLink ? 3u : 2u);

    const QString status = Window().statusPanel(0)->text();
    qsizetype from = 0;
    for (const char* part : c.statusParts) {
        const qsizetype at = status.indexOf(QString::fromUtf8(part), from);
        EXPECT_GE(at, from) << "\"" << part << "\" missing from \"" << status.toStdString() << "\"";
        if (at >= 0)
            from = at;
    }
    EXPECT_EQ(Window().statusPanel(0)->toolTip(), status);
    // One numbering: the line the words name is the counter's, out of the count shown.
    const QRegularExpressionMatch line = QRegularExpression(QStringLiteral("registro (\\d+) de (\\d+)")).match(status);
    if (line.hasMatch()) {
        EXPECT_EQ(line.captured(1), Window().controls().recordValue->text());
        EXPECT_EQ(line.captured(2), Window().controls().recordCountValue->text());
    }
    // Readable without hovering: beside the page in full, and under a
    // verdict box's own words in the box.
    const QLabel* notice = Window().controls().endingNotice;
    const bool verdictBox = boxes.back().kind != MessageBoxes::Kind::Confirmation;
    for (const char* part : c.statusParts) {
        QString words = QString::fromUtf8(part);
        words.remove(QString::fromUtf8(""));
        EXPECT_TRUE(notice->text().contains(words)) << notice->text().toStdString() << " lacks " << part;
        if (verdictBox) {
            EXPECT_TRUE(boxes.back().details.contains(words))
                << boxes.back().details.toStdString() << " lacks " << part;
        }
    }
    EXPECT_TRUE(notice->isVisible());
    EXPECT_LE(notice->heightForWidth(notice->width()), notice->height()) << "the notice is cut short";
    EXPECT_EQ(Window().controls().bank1VersionLabel->text(), QString::fromUtf8(c.bank1Label));
    EXPECT_EQ(Window().controls().bank2VersionLabel->text(), QStringLiteral("Firmware Vr.: 3.4"));
    if (c.attempts) {
        EXPECT_EQ(Window().controls().attemptsValue->text(), QString::fromUtf8(c.attempts));
    }

    SaveScreenshot(Window(), QStringLiteral("ending-") + QString::fromStdString(runName(link, c)));
    if (c.linkStaysOpen) {
        ExpectRowWithBanks(Window(), link == Link::Serial ? SerialOpen : NetworkConnected, true, false);
    } else {
        ASSERT_TRUE(WaitUntil([this] { return Window().linkState() == MainWindow::LinkState::Closed; }, 5000));
        ExpectRow(Window(), NoLink);
    }
}

std::string testName(const ::testing::TestParamInfo<EndingRun>& run)
{
    return runName(run.param.link, *run.param.ending);
}

INSTANTIATE_TEST_SUITE_P(Table, EndingTable, ::testing::ValuesIn(endingRuns()), testName);

} // namespace
