// How a write or a connection ended, readable whole at the scale factors
// desktops use (1, 1.5 and 2 on a 1920 x 1080 screen; see CMakeLists.txt):
// the notice beside the page that says the reason and the next step is shown,
// nothing of it is cut or elided, it lies inside the part of the window in
// view (scrolled to, where the layout scrolls) and nothing lies over it.
#include "tests/net/loopback_peer.h"
#include "tests/app/end_to_end/board_window_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QScreen>
#include <QScrollArea>
#include <QTextLayout>

#include <vector>

namespace {

enum class Step {
    Yes,           // answers Yes to the erase question and lets the write run
    No,            // answers No
    BoardGoesAway, // answers Yes, then the board's end of the link goes away mid-write
    ConnectOnly,   // no write: a connection that fails
};

struct ReadableCase {
    const char* name;
    Link link;
    std::vector<std::string> simOptions;
    int timingsPercent;
    Step step;
    std::vector<const char*> noticeParts; // the reason, then the next step
};

const char* const PartlyWritten = "M1 tem só parte da imagem.";
const char* const CheckTheLink = "Verifique o cabo ou a rede e tente de novo.";
const char* const NotStarted = "A gravação de M1 não começou. M1 está apagado e não tem firmware. Repita a gravação.";

constexpr int ImageBursts = 40;

const ReadableCase Cases[] = {
    // The board's stack resets the connection mid-write (the longest words: the system's own).
    {"HangUpNetwork",
     Link::Network,
     {"--hangup-after", "20"},
     40,
     Step::Yes,
     {"A ligação falhou no registro ", "Conexão reiniciada pelo outro lado", PartlyWritten, CheckTheLink}},
    // The serial adapter pulled out mid-write: the far end of the line goes away.
    {"UnpluggedSerial",
     Link::Serial,
     {"--latency-ms", "10"},
     40,
     Step::BoardGoesAway,
     {"A ligação falhou no registro ", PartlyWritten, CheckTheLink}},
    {"NoAfterTheErase", Link::Serial, {}, 40, Step::No, {NotStarted}},
    {"RefusedConnection",
     Link::Network,
     {},
     40,
     Step::ConnectOnly,
     {"Falha ao conectar em 127.0.0.1:", "Conexão recusada.", CheckTheLink}},
    {"SilentAfterTheErase", Link::Network, {"--silent-after-erase"}, 10, Step::Yes, {NotStarted}},
    {"Complete", Link::Network, {}, 40, Step::Yes, {"M1 gravado. M1 tem a imagem inteira."}},
};

void PrintTo(const ReadableCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadableEnding : public ::testing::TestWithParam<ReadableCase>, public WindowFixture {
public:
    ReadableEnding() : WindowFixture(GetParam().timingsPercent) {}

    void ReachTheEnding(const ReadableCase& c)
    {
        if (c.step == Step::ConnectOnly) {
            Window().controls().addressBox->setEditText(QStringLiteral("127.0.0.1:%1").arg(LoopbackPeer::closedPort()));
            Window().controls().connectButton->click();
            ASSERT_TRUE(WaitUntil([&] { return !Window().controls().endingNotice->text().isEmpty(); }, 5000));
            return;
        }
        WriteFirstBursts(ImageBursts);
        StartSim(c.simOptions);
        OpenLink(c.link);
        for (int probes = 0; probes < 3 && !Window().controls().bank1UpdateButton->isEnabled(); ++probes)
            RunCommand(Window(), Window().controls().probeButton);
        ASSERT_TRUE(Window().controls().bank1UpdateButton->isEnabled()) << "the probe was not answered";
        AnswerYes = c.step != Step::No;
        if (c.step == Step::BoardGoesAway)
            DuringTheWrite([&] { StopSim(); });
        RunCommand(Window(), Window().controls().bank1UpdateButton);
    }
};

// The notice's text laid out as the label lays it out (its font, its width,
// wrapped at words): the widest line and the height of all lines. A word
// wider than the label stays whole on its line and sticks out of it.
QSize laidOutText(const QLabel& label)
{
    const QRect room = label.contentsRect();
    const QRect needed
        = QFontMetrics(label.font())
              .boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap | int(label.alignment()), label.text());
    return needed.size();
}

double scaleFactor()
{
    return qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
}

TEST_P(ReadableEnding, TheReasonAndTheNextStepAreShownWhole)
{
    const ReadableCase& c = GetParam();
    MainWindow& window = Window();
    if (window.screen()->size() * window.screen()->devicePixelRatio() != QSize(1920, 1080))
        GTEST_SKIP() << "for the 1920 x 1080 screen the scale factors are tried on";
    ASSERT_NO_FATAL_FAILURE(ReachTheEnding(c));
    SCOPED_TRACE(testing::Message() << "scale " << scaleFactor());

    QLabel* notice = window.controls().endingNotice;
    const QString text = notice->text();
    qsizetype from = 0;
    for (const char* part : c.noticeParts) {
        const qsizetype at = text.indexOf(QString::fromUtf8(part), from);
        EXPECT_GE(at, from) << "\"" << part << "\" missing from \"" << text.toStdString() << "\"";
        if (at >= 0)
            from = at;
    }
    EXPECT_FALSE(text.contains(QChar(0x2026))) << "elided: " << text.toStdString();
    EXPECT_TRUE(notice->isVisible());

    // Every wrapped line within the label's width, all lines within its height.
    const QSize needed = laidOutText(*notice);
    const QRect room = notice->contentsRect();
    EXPECT_LE(needed.width(), room.width()) << "a word sticks out of the notice";
    EXPECT_LE(needed.height(), room.height()) << "the notice is cut short";
    EXPECT_LE(notice->heightForWidth(notice->width()), notice->height()) << "the notice is cut short";

    // In view: where the layout scrolls, once scrolled to, the text's whole
    // rectangle lies in the scroll area's viewport; the frame on the screen.
    EXPECT_TRUE(window.screen()->availableGeometry().contains(window.frameGeometry()));
    QRect shownArea = window.rect();
    if (QScrollArea* scroller = WindowAccess(window).scrollArea()) {
        scroller->ensureWidgetVisible(notice, 0, 0);
        QCoreApplication::processEvents();
        const QWidget* viewport = scroller->viewport();
        shownArea = QRect(viewport->mapTo(&window, QPoint(0, 0)), viewport->size());
    }
    const QRect textOnWindow(notice->mapTo(&window, room.topLeft()), needed.boundedTo(room.size()));
    EXPECT_TRUE(shownArea.contains(textOnWindow))
        << "text at " << textOnWindow.x() << "," << textOnWindow.y() << " " << textOnWindow.width() << "x"
        << textOnWindow.height() << ", in view " << shownArea.width() << "x" << shownArea.height();

    // Nothing lies over it: its corners and middle reach the notice itself.
    const QRect inner = textOnWindow.adjusted(1, 1, -1, -1);
    for (const QPoint& point :
         {inner.topLeft(), inner.topRight(), inner.bottomLeft(), inner.bottomRight(), inner.center()}) {
        QWidget* hit = window.childAt(point);
        EXPECT_EQ(hit, notice) << "at " << point.x() << "," << point.y() << " lies "
                               << (hit ? hit->objectName().toStdString() : "nothing");
    }

    // The pictures of the hang-up ending, for a look at each scale factor.
    if (const QString folder = qEnvironmentVariable("KTR06_SCREENSHOT_DIR"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        window.grab().save(
            QStringLiteral("%1/ending-%2-%3x.png").arg(folder, QString::fromUtf8(c.name)).arg(scaleFactor()));
    }
}

std::string caseName(const ::testing::TestParamInfo<ReadableCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(AtThisScale, ReadableEnding, ::testing::ValuesIn(Cases), caseName);

} // namespace
