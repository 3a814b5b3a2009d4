// One account, two front ends: the same event at the board, over the same
// link, gives the window and ktr06-flash the same ending, bank state and next
// step (the window's read off the account it showed, the command line's off
// its JSON verdict), in the same words.
#include "tests/app/end_to_end/board_window_fixture.h"

#include "app/system_error_words.h"
#include "loader/outcome.h"
#include "loader/session_timings.h"
#include "tests/net/loopback_peer.h"
#include "tests/simsupport/short_images.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <memory>

namespace {

enum class Command { Probe, Write };

struct SameEventCase {
    const char* name;
    std::vector<std::string> simOptions; // empty and no board: nothing listens
    Command command;
    bool board;
    const char* ending;
    const char* bankState;
    const char* nextStep;
};

const SameEventCase Cases[] = {
    {"HangUpMidWrite", {"--hangup-after", "40"}, Command::Write, true, "link_failed", "partly_written", "check_link"},
    {"SilentAfterTheErase", {"--silent-after-erase"}, Command::Write, true, "not_started", "erased", "repeat_write"},
    {"SilentBoard", {"--mute"}, Command::Probe, true, "no_reply", "untouched", "check_board"},
    {"Probed", {}, Command::Probe, true, "complete", "untouched", "none"},
    {"Refused", {}, Command::Probe, false, "link_failed", "untouched", "check_link"},
};

struct SameEventRun {
    const SameEventCase* event;
    Link link;
};

void PrintTo(const SameEventRun& run, std::ostream* os)
{
    *os << run.event->name << " over " << linkName(run.link);
}

std::vector<SameEventRun> sameEventRuns()
{
    std::vector<SameEventRun> runs;
    for (const SameEventCase& c : Cases)
        for (Link link : {Link::Serial, Link::Network})
            if (c.board || link == Link::Network) // a refused connection is the network's
                runs.push_back({&c, link});
    return runs;
}

struct Told {
    std::string ending, bankState, nextStep;
    std::string log; // what the command line said along the way
};

class FrontEnds : public ::testing::TestWithParam<SameEventRun>, public WindowFixture {
protected:
    // ktr06-flash over the link, with the window's timings; its JSON verdict.
    Told RunFlash(const QStringList& link)
    {
        QProcess flash;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(loader::TimingsPercentVariable), QString::number(UsualTimingsPercent));
        flash.setProcessEnvironment(environment);
        QStringList arguments = link;
        if (GetParam().event->command == Command::Write)
            arguments << "write"
                      << "--bank"
                      << "1"
                      << "--yes";
        else
            arguments << "probe";
        flash.start(QStringLiteral(KTR_FLASH_EXECUTABLE), arguments << "--json"
                                                                    << "--verbose");
        if (!flash.waitForFinished(60000))
            return {};
        QJsonObject verdict;
        const QByteArray said = flash.readAllStandardOutput();
        for (const QByteArray& line : said.split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            if (event["event"].toString() == QLatin1String("verdict"))
                verdict = event;
        }
        return {verdict["ending"].toString().toStdString(), verdict["bank_state"].toString().toStdString(),
                verdict["next_step"].toString().toStdString(), (said + flash.readAllStandardError()).toStdString()};
    }
};

QStringList LinkArguments(Link link, SimProcess& sim)
{
    if (link == Link::Serial)
        return {"--port", QString::fromStdString(sim.ptyPath())};
    return {"--host", QStringLiteral("127.0.0.1:%1").arg(sim.tcpPort())};
}

} // namespace

TEST_P(FrontEnds, TellTheSameEndingBankStateAndNextStep)
{
    const SameEventCase& c = *GetParam().event;
    const Link link = GetParam().link;
    QStringList flashLink;
    if (c.board) {
        WriteFirstBursts(60);
        StartSim(c.simOptions);
        OpenLink(link);
        if (c.command == Command::Write) {
            for (int probes = 0; probes < 3 && !Window().controls().bank1UpdateButton->isEnabled(); ++probes)
                RunCommand(Window(), Window().controls().probeButton);
            ASSERT_TRUE(Window().controls().bank1UpdateButton->isEnabled());
            RunCommand(Window(), Window().controls().bank1UpdateButton);
        } else {
            RunCommand(Window(), Window().controls().probeButton);
        }
        // A board afresh for the command line, with the same fault.
        StopSim();
        StartSim(c.simOptions);
        flashLink = LinkArguments(link, Sim());
    } else {
        const QString address = QStringLiteral("127.0.0.1:%1").arg(LoopbackPeer::closedPort());
        Window().controls().addressBox->setEditText(address);
        Window().controls().connectButton->click();
        ASSERT_TRUE(WaitUntil([&] { return Window().linkState() == MainWindow::LinkState::Closed; }, 5000));
        flashLink = {"--host", address};
    }
    ASSERT_TRUE(WindowAccess(Window()).lastAccount().has_value());
    const loader::OutcomeAccount& shown = *WindowAccess(Window()).lastAccount();
    const Told window {loader::endingName(shown.ending),
                       loader::bankContentName(shown.bankContent),
                       loader::nextStepName(shown.next),
                       {}};
    EXPECT_EQ(window.ending, c.ending);
    EXPECT_EQ(window.bankState, c.bankState);
    EXPECT_EQ(window.nextStep, c.nextStep);

    Told flash = RunFlash(flashLink);
    // The window above is given up to three probes before its write: on a
    // busy computer the board's first answer may miss the probe's wait,
    // which is not what this compares. The command line gets as many.
    for (int runs = 1;
         runs < 3 && c.command == Command::Write && flash.ending == "no_reply" && flash.bankState == "untouched";
         ++runs) {
        flash = RunFlash(flashLink);
    }
    EXPECT_EQ(flash.ending, window.ending) << flash.log;
    EXPECT_EQ(flash.bankState, window.bankState);
    EXPECT_EQ(flash.nextStep, window.nextStep);
}

INSTANTIATE_TEST_SUITE_P(Table, FrontEnds, ::testing::ValuesIn(sameEventRuns()),
                         [](const auto& run) { return std::string(run.param.event->name) + linkName(run.param.link); });

namespace {

// How the technician, at either front end, meets the ending.
enum class Way {
    Refused,      // a connection to a loopback port where nothing listens
    Unanswered,   // a connection nobody answers: the listener's queue is full
    MissingPort,  // a serial port that is not there
    Probe,        // "Analisar KTR06" / `probe`
    Write,        // bank 1 erased and written, "Yes" / --yes
    StopTheWrite, // the write stopped by the technician: the link closed / SIGTERM
};

struct WordsCase {
    const char* name;
    Link link;
    Way way;
    std::vector<std::string> simOptions;
    int timingsPercent;
    const char* ending;
    const char* bankState;
    const char* nextStep;
    std::vector<const char*> bothSay; // in both front ends' words, whatever the case of their first letter
    int systemCode;                   // the system's code behind the ending: both word it through one table
};

// The window writes the carried image's first 60 bursts; ktr06-flash the same
// lines as an --image file.
constexpr int WordsImageBursts = 60;

const WordsCase WordsCases[] = {
    {"RefusedConnection",
     Link::Network,
     Way::Refused,
     {},
     40,
     "link_failed",
     "untouched",
     "check_link",
     {},
     ECONNREFUSED},
    // The connection deadline at a tenth: 2 s for each front end.
    {"NobodyAnswering",
     Link::Network,
     Way::Unanswered,
     {},
     10,
     "link_failed",
     "untouched",
     "check_link",
     {"sem resposta"},
     0},
    {"MissingPort", Link::Serial, Way::MissingPort, {}, 40, "link_failed", "untouched", "check_link", {}, ENOENT},
    {"NoAnswerToTheProbe",
     Link::Serial,
     Way::Probe,
     {"--mute"},
     40,
     "no_reply",
     "untouched",
     "check_board",
     {"Sem resposta da"},
     0},
    {"OldLoader",
     Link::Network,
     Way::Probe,
     {"--old-loader", "I"},
     40,
     "old_loader",
     "untouched",
     "update_loader",
     {"antigo demais"},
     0},
    {"CompleteWrite", Link::Serial, Way::Write, {}, 40, "complete", "whole", "none", {"M1 gravado"}, 0},
    {"HangUpMidWrite",
     Link::Serial,
     Way::Write,
     {"--hangup-after", "40"},
     40,
     "link_failed",
     "partly_written",
     "check_link",
     {"M1 tem só parte da imagem"},
     0},
    // The simulator resets a connection where it hangs a serial line up.
    {"ResetMidWrite",
     Link::Network,
     Way::Write,
     {"--hangup-after", "40"},
     40,
     "link_failed",
     "partly_written",
     "check_link",
     {"M1 tem só parte da imagem", "a placa reiniciou a conexão"},
     ECONNRESET},
    {"StoppedMidWrite",
     Link::Serial,
     Way::StopTheWrite,
     {"--latency-ms", "10"},
     40,
     "interrupted",
     "partly_written",
     "repeat_write",
     {"M1 tem só parte da imagem"},
     0},
};

void PrintTo(const WordsCase& c, std::ostream* os)
{
    *os << c.name << " over " << linkName(c.link);
}

struct FlashWords {
    QJsonObject verdict;
    QString message;
    QStringList hints;
    QString output; // everything it said, for a failure's message
    QString words() const { return message + QLatin1Char('\n') + hints.join(QLatin1Char('\n')); }
};

class FrontEndWords : public ::testing::TestWithParam<WordsCase>, private CLocale, public WindowFixture {
public:
    FrontEndWords() : WindowFixture(GetParam().timingsPercent) {}

protected:
    // ktr06-flash asked for Portuguese (LANG=pt_BR.UTF-8) on a machine that
    // has no Portuguese locale: LOCPATH names an empty folder, so the C
    // library finds none and keeps its English words.
    FlashWords RunFlash(const QStringList& arguments, bool stopMidWrite)
    {
        QProcess flash;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("pt_BR.UTF-8"));
        environment.insert(QStringLiteral("LOCPATH"), m_scratch.filePath(QStringLiteral("no-locales")));
        environment.insert(QString::fromLatin1(loader::TimingsPercentVariable),
                           QString::number(GetParam().timingsPercent));
        flash.setProcessEnvironment(environment);
        flash.start(QStringLiteral(KTR_FLASH_EXECUTABLE), QStringList(arguments) << "--json");
        QByteArray said;
        if (stopMidWrite) {
            // Stopped once a tenth of the image has been acknowledged, as a technician's Ctrl+C.
            bool stopped = false;
            while (!stopped && flash.waitForReadyRead(30000)) {
                said += flash.readAllStandardOutput();
                for (const QByteArray& line : said.split('\n')) {
                    const QJsonObject event = QJsonDocument::fromJson(line).object();
                    if (event["event"].toString() == QLatin1String("progress") && event["percent"].toInt() >= 10)
                        stopped = true;
                }
            }
            flash.terminate();
        }
        if (!flash.waitForFinished(60000))
            flash.kill();
        said += flash.readAllStandardOutput();
        FlashWords told;
        for (const QByteArray& line : said.split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            if (event["event"].toString() == QLatin1String("verdict"))
                told.verdict = event;
        }
        told.message = told.verdict["message"].toString();
        for (const QJsonValue& hint : told.verdict["hints"].toArray())
            told.hints << hint.toString();
        told.output = QString::fromUtf8(said + flash.readAllStandardError());
        return told;
    }

    // The image the window writes, as a file for ktr06-flash.
    QString ImageFile()
    {
        const QString path = m_scratch.filePath(QStringLiteral("image.hex"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            for (const std::string& line : firstBurstsOfCarriedImage(WordsImageBursts).lines())
                file.write(QByteArray::fromStdString(line + "\n"));
        return path;
    }

    QTemporaryDir m_scratch;
};

// Both front ends' words for the ending, side by side, to the file
// KTR06_WORDS_TABLE names (appended to); nothing when it is unset.
void WriteSideBySide(const WordsCase& c, const QString& window, const FlashWords& flash)
{
    const QString path = qEnvironmentVariable("KTR06_WORDS_TABLE");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return;
    QString text = QStringLiteral("== %1 over %2 (ending %3, bank %4, next %5)\n")
                       .arg(QString::fromLatin1(c.name), QString::fromLatin1(linkName(c.link)),
                            flash.verdict["ending"].toString(), flash.verdict["bank_state"].toString(),
                            flash.verdict["next_step"].toString());
    text += QStringLiteral("window:      ") + QString(window).replace(QLatin1Char('\n'), QStringLiteral(" / "))
            + QLatin1Char('\n');
    text += QStringLiteral("ktr06-flash: ") + flash.message + QLatin1Char('\n');
    for (const QString& hint : flash.hints)
        text += QStringLiteral("             hint: ") + hint + QLatin1Char('\n');
    file.write(text.toUtf8() + "\n");
}

} // namespace

TEST_P(FrontEndWords, WordTheSameEndingTheSameWay)
{
    const WordsCase& c = GetParam();
    ASSERT_TRUE(m_scratch.isValid());
    QStringList flashArguments;
    std::unique_ptr<UnansweringListener> unanswering;
    switch (c.way) {
    case Way::Refused:
    case Way::Unanswered: {
        int port = LoopbackPeer::closedPort();
        if (c.way == Way::Unanswered) {
            unanswering = std::make_unique<UnansweringListener>();
            port = unanswering->port();
        }
        const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
        Window().controls().addressBox->setEditText(address);
        Window().controls().connectButton->click();
        ASSERT_TRUE(WaitUntil([&] { return Window().linkState() == MainWindow::LinkState::Closed; }, 60000));
        flashArguments = {"--host", address, "probe"};
        break;
    }
    case Way::MissingPort: {
        const QString device = m_scratch.filePath(QStringLiteral("ttyKTR06-not-there"));
        Window().controls().serialPortBox->setEditText(device);
        Window().controls().openSerialButton->click();
        flashArguments = {"--port", device, "probe"};
        break;
    }
    case Way::Probe:
    case Way::Write:
    case Way::StopTheWrite: {
        WriteFirstBursts(WordsImageBursts);
        StartSim(c.simOptions);
        OpenLink(c.link);
        if (c.way == Way::Probe) {
            RunCommand(Window(), Window().controls().probeButton);
        } else {
            for (int probes = 0; probes < 3 && !Window().controls().bank1UpdateButton->isEnabled(); ++probes)
                RunCommand(Window(), Window().controls().probeButton);
            ASSERT_TRUE(Window().controls().bank1UpdateButton->isEnabled());
            if (c.way == Way::StopTheWrite)
                DuringTheWrite([&] { CloseLink(c.link); }, 150);
            RunCommand(Window(), Window().controls().bank1UpdateButton);
        }
        // A board afresh for the command line, with the same fault.
        StopSim();
        StartSim(c.simOptions);
        flashArguments = c.link == Link::Serial
                             ? QStringList {"--port", QString::fromStdString(Sim().ptyPath())}
                             : QStringList {"--host", QStringLiteral("127.0.0.1:%1").arg(Sim().tcpPort())};
        if (c.way == Way::Probe)
            flashArguments << "probe";
        else
            flashArguments << "write"
                           << "--bank"
                           << "1"
                           << "--yes"
                           << "--image" << ImageFile();
        break;
    }
    }

    // The window's words: the notice beside the page, and the last box with its details.
    QString window = Window().controls().endingNotice->text();
    if (!Boxes().empty())
        window += QLatin1Char('\n') + Boxes().back().text + QLatin1Char('\n') + Boxes().back().details;
    FlashWords flash = RunFlash(flashArguments, c.way == Way::StopTheWrite);
    // The window above is given up to three probes before its write: on a
    // busy computer the board's first answer may miss the probe's wait,
    // which is not what this compares. The command line gets as many.
    const bool writes = c.way == Way::Write || c.way == Way::StopTheWrite;
    for (int runs = 1; runs < 3 && writes && flash.verdict["ending"].toString() == QLatin1String("no_reply")
                       && flash.verdict["bank_state"].toString() == QLatin1String("untouched");
         ++runs)
        flash = RunFlash(flashArguments, c.way == Way::StopTheWrite);
    WriteSideBySide(c, window, flash);
    SCOPED_TRACE("window: " + window.toStdString() + "\nktr06-flash: " + flash.output.toStdString());

    // One account: the same ending, bank state and next step, never null.
    EXPECT_EQ(flash.verdict["ending"].toString().toStdString(), c.ending);
    EXPECT_EQ(flash.verdict["bank_state"].toString().toStdString(), c.bankState);
    EXPECT_EQ(flash.verdict["next_step"].toString().toStdString(), c.nextStep);
    if (c.way != Way::MissingPort) {
        ASSERT_TRUE(WindowAccess(Window()).lastAccount().has_value());
        const loader::OutcomeAccount& shown = *WindowAccess(Window()).lastAccount();
        EXPECT_STREQ(loader::endingName(shown.ending), c.ending);
        EXPECT_STREQ(loader::bankContentName(shown.bankContent), c.bankState);
        EXPECT_STREQ(loader::nextStepName(shown.next), c.nextStep);
    }

    // What to do next, in the same sentence: in the window's words and among
    // the command line's hints.
    loader::NextStep next = loader::NextStep::None;
    for (loader::NextStep step : {loader::NextStep::RepeatWrite, loader::NextStep::CheckBoardThenRepeat,
                                  loader::NextStep::CheckLinkThenRepeat, loader::NextStep::UpdateLoader})
        if (c.nextStep == std::string(loader::nextStepName(step)))
            next = step;
    if (next != loader::NextStep::None) {
        const QString step = QString::fromStdString(loader::nextStepText(next));
        EXPECT_TRUE(flash.hints.contains(step)) << "no hint \"" << step.toStdString() << "\"";
        if (c.way != Way::MissingPort) {
            EXPECT_TRUE(window.contains(step, Qt::CaseInsensitive))
                << "the window lacks \"" << step.toStdString() << "\"";
        }
    }
    for (const char* part : c.bothSay) {
        const QString words = QString::fromUtf8(part);
        EXPECT_TRUE(window.contains(words, Qt::CaseInsensitive)) << "the window lacks \"" << part << "\"";
        EXPECT_TRUE(flash.words().contains(words, Qt::CaseInsensitive)) << "ktr06-flash lacks \"" << part << "\"";
    }
    // The system's words through one Portuguese table, never the C library's English.
    if (c.systemCode != 0) {
        const QString portuguese = systemErrorWords(c.systemCode);
        const QString english = QString::fromUtf8(std::strerror(c.systemCode));
        ASSERT_NE(portuguese, english);
        for (const QString& words : {window, flash.words()}) {
            EXPECT_TRUE(words.contains(portuguese)) << "\"" << portuguese.toStdString() << "\" missing";
            EXPECT_FALSE(words.contains(english)) << "the C library's \"" << english.toStdString() << "\"";
        }
    }
    // One word for the record the counter shows, and the bank named one way.
    for (const QString& words : {window, flash.words()}) {
        EXPECT_FALSE(words.contains(QStringLiteral("linha"), Qt::CaseInsensitive));
        EXPECT_FALSE(words.contains(QStringLiteral("banco"), Qt::CaseInsensitive));
    }
    const bool partWritten = std::string(c.bankState) == "partly_written";
    if (partWritten) {
        const QRegularExpression record(QStringLiteral("registro (\\d+)"));
        const QRegularExpressionMatch inWindow = record.match(window);
        const QRegularExpressionMatch inFlash = record.match(flash.message);
        ASSERT_TRUE(inWindow.hasMatch());
        ASSERT_TRUE(inFlash.hasMatch());
        EXPECT_EQ(inWindow.captured(1).toInt(), WindowAccess(Window()).lastAccount()->lineReached);
        EXPECT_EQ(inFlash.captured(1).toInt(), flash.verdict["line"].toInt());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FrontEndWords, ::testing::ValuesIn(WordsCases),
                         [](const auto& run) { return std::string(run.param.name) + linkName(run.param.link); });
