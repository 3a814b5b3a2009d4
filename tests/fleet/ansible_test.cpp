// The fleet on Ansible: fleet/ansible/update-firmware.yml and its role run by
// the real ansible-playbook over an inventory of stations on this machine
// (ansible_connection: local), with simulated boards on 127.0.0.1 or on
// pseudo-terminals, and the real ktr06-flash. A dry run writes nothing; a
// run writes the boards that need it and fails the others with their
// verdict's message and hint; the next run writes nothing more and keeps the
// first run's results; a silent canary stops the rollout, and the summary
// names the stations never tried; hosts on one board take turns; a board
// that hangs up or is too slow for the time limit says why.
#include "loader/firmware_image.h"
#include "loader/session_timings.h"
#include "tests/simsupport/short_images.h"
#include "tests/simsupport/sim_process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// One inventory host: a board's bank. Stations naming the same board share
// one simulator (started with the first one's options); the link is how the
// inventory names it: "{port}" is the simulator's TCP port, "{pty}" its
// pseudo-terminal, "{pty-link}" a symbolic link to that pseudo-terminal.
struct Station {
    std::string name;
    int bank;
    std::vector<std::string> simOptions;
    std::string board = {};
    std::string link = "127.0.0.1:{port}";
    std::string vars = {};  // more host variables, ", key: value" each
};

struct Recap {
    int ok = -1;
    int changed = -1;
    int failed = -1;
};

struct PlaybookRun {
    int exitCode = -1;
    std::string output;
    std::map<std::string, Recap> recap;  // by host, from the PLAY RECAP lines
    std::vector<std::string> recapLines;
};

// What most stations write: the carried image's first 40 bursts, as the
// operator's own image file (the role's ktr06_image). A host's variables
// name it with this; the rest write the carried image whole.
constexpr int HeadImageBursts = 40;
const std::string headImage = ", ktr06_image: \"{head}\", ktr06_image_version: \"5.6\"";

std::vector<std::string> headImageRecords()
{
    return recordLinesOf(firstBurstsOfCarriedImage(HeadImageBursts));
}

std::vector<std::string> imageRecords()
{
    std::vector<std::string> records;
    for (const std::string& line : loader::FirmwareImage::carried().lines())
        if (!line.empty())
            records.push_back(line);
    return records;
}

bool contains(const std::string& text, const std::string& phrase)
{
    return text.find(phrase) != std::string::npos;
}

QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

std::string readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

// The text of the play's task output that speaks of one host's failure.
std::string fatalLine(const std::string& output, const std::string& host)
{
    const std::string start = "fatal: [" + host + "]";
    const auto at = output.find(start);
    if (at == std::string::npos)
        return {};
    return output.substr(at, output.find('\n', at) - at);
}

// Stations with their simulated boards, an inventory naming them in order,
// and ansible-playbook run over it with every file it writes in a folder of
// the build tree. The results go beside the inventory unless a run names a
// folder.
class Fleet {
public:
    explicit Fleet(const std::vector<Station>& stations)
        : m_folder(QStringLiteral(KTR_WORK_DIR "/fleet-XXXXXX"))
    {
        if (!m_folder.isValid())
            throw std::runtime_error("no folder in the build tree");
        QDir(m_folder.path()).mkpath("station");
        QDir(m_folder.path()).mkpath("links");
        const QString head = m_folder.filePath("head.hex");
        QByteArray headText;
        for (const std::string& record : headImageRecords())
            headText += QByteArray::fromStdString(record + "\n");
        QFile headFile(head);
        if (!headFile.open(QIODevice::WriteOnly) || headFile.write(headText) != headText.size())
            throw std::runtime_error("cannot write the image file");
        QString hosts;
        for (const Station& station : stations) {
            const std::string board = station.board.empty() ? station.name : station.board;
            const bool serial = contains(station.link, "{pty");
            if (!m_sims.count(board))
                m_sims[board] = std::make_unique<SimProcess>(withQuickErase(station.simOptions), serial, !serial);
            m_boardOf[station.name] = board;
            SimProcess& sim = *m_sims[board];
            QString link = QString::fromStdString(station.link);
            if (link.contains("{pty-link}")) {
                const QString alias = m_folder.filePath("links/" + QString::fromStdString(station.name));
                if (!QFile::link(QString::fromStdString(sim.ptyPath()), alias))
                    throw std::runtime_error("cannot link to the pseudo-terminal");
                link.replace("{pty-link}", alias);
            }
            link.replace("{pty}", QString::fromStdString(sim.ptyPath()));
            if (!serial)
                link.replace("{port}", QString::number(sim.tcpPort()));
            m_links[station.name] = link.toStdString();
            hosts += QStringLiteral("    %1: {%2: \"%3\", ktr06_bank: %4%5}\n")
                         .arg(QString::fromStdString(station.name), serial ? "ktr06_port" : "ktr06_host", link)
                         .arg(station.bank)
                         .arg(QString::fromStdString(station.vars).replace("{head}", head));
        }
        const QString inventory = QStringLiteral("ktr06_boards:\n"
                                                 "  hosts:\n%1"
                                                 "  vars:\n"
                                                 "    ansible_connection: local\n"
                                                 "    ansible_python_interpreter: \"{{ ansible_playbook_python }}\"\n"
                                                 "    ktr06_flash: %2\n"
                                                 "    ktr06_station_temp: %3\n"
                                                 "    ktr06_connect_timeout: 5\n")
                                      .arg(hosts, QStringLiteral(KTR_FLASH_EXECUTABLE), stationDir());
        QFile file(m_folder.filePath("inventory.yml"));
        if (!file.open(QIODevice::WriteOnly) || file.write(inventory.toUtf8()) < 0)
            throw std::runtime_error("cannot write the inventory");
        QFile config(m_folder.filePath("ansible.cfg"));
        if (!config.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the configuration");
    }

    QString folder() const { return m_folder.path(); }
    QString stationDir() const { return m_folder.filePath("station"); }
    // Beside the inventory: where the results go unless a run names a folder.
    QString resultsDir() const { return m_folder.filePath("fleet-results"); }
    const std::string& link(const std::string& station) const { return m_links.at(station); }
    SimReport report(const std::string& station) { return m_sims.at(m_boardOf.at(station))->report(); }

    // The runs kept in the results folder, oldest first.
    QStringList runs(const QString& results) const
    {
        return QDir(results + "/runs").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    PlaybookRun play(const QStringList& extra = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString folder = m_folder.path();
        // Ansible's own files (its home, temporary files, caches) stay here.
        environment.insert("HOME", folder + "/home");
        environment.insert("ANSIBLE_HOME", folder + "/ansible-home");
        environment.insert("ANSIBLE_LOCAL_TEMP", folder + "/ansible-local");
        environment.insert("ANSIBLE_REMOTE_TEMP", folder + "/ansible-remote");
        environment.insert("ANSIBLE_CONFIG", folder + "/ansible.cfg");
        environment.insert("ANSIBLE_RETRY_FILES_ENABLED", "0");
        environment.insert("ANSIBLE_NOCOLOR", "1");
        // Each task's module goes to the local Python through a pipe, not a
        // file of its own: a third of the time of a run less.
        environment.insert("ANSIBLE_PIPELINING", "1");
        environment.insert("PYTHONDONTWRITEBYTECODE", "1");
        // Ansible refuses to run without a UTF-8 locale.
        environment.insert("LC_ALL", "C.UTF-8");
        // ktr06-flash inherits it on every station: the silent board's probe
        // is given up after half a second, not the board's real second, and
        // the pause after an erase is half the real one. Less would take a
        // simulator on a pseudo-terminal of a busy machine for a silent one.
        environment.insert(QString::fromLatin1(loader::TimingsPercentVariable), "50");
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("ansible-playbook", QStringList {"-i", m_folder.filePath("inventory.yml"),
                                                       KTR_SOURCE_DIR "/fleet/ansible/update-firmware.yml"}
                                              << extra);
        PlaybookRun run;
        if (!process.waitForFinished(300000)) {
            process.kill();
            process.waitForFinished(5000);
        }
        run.output = process.readAll().toStdString();
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        const QRegularExpression line(R"(^(\S+)\s*: ok=(\d+)\s+changed=(\d+)\s+unreachable=\d+\s+failed=(\d+))",
                                      QRegularExpression::MultilineOption);
        for (auto match = line.globalMatch(QString::fromStdString(run.output)); match.hasNext();) {
            const QRegularExpressionMatch m = match.next();
            run.recap[m.captured(1).toStdString()] = {m.captured(2).toInt(), m.captured(3).toInt(),
                                                      m.captured(4).toInt()};
            run.recapLines.push_back(m.captured(0).toStdString());
        }
        return run;
    }

private:
    QTemporaryDir m_folder;
    std::map<std::string, std::unique_ptr<SimProcess>> m_sims;  // by board
    std::map<std::string, std::string> m_boardOf;               // by station
    std::map<std::string, std::string> m_links;                 // by station, as the inventory names it
};

bool ansibleInstalled()
{
    return !QStandardPaths::findExecutable("ansible-playbook").isEmpty();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

int occurrences(const std::string& text, const std::string& phrase)
{
    int count = 0;
    for (auto at = text.find(phrase); at != std::string::npos; at = text.find(phrase, at + 1))
        ++count;
    return count;
}

// Whether the simulator offers an option (its help lists it).
bool simulatorOffers(const QString& option)
{
    QProcess sim;
    sim.start(QStringLiteral(KTR_SIM_EXECUTABLE), {"--help"});
    return sim.waitForFinished(10000) && sim.readAll().contains(option.toUtf8());
}

// A failed host's line is the verdict kept for it, with what to do next.
std::string expectedFailure(const QJsonObject& verdict)
{
    QStringList hints;
    for (const QJsonValue& hint : verdict["hints"].toArray())
        hints << hint.toString();
    return verdict["message"].toString().toStdString()
           + (hints.isEmpty() ? "" : ". Next: " + hints.join("; ").toStdString());
}

// Boards reporting 5.4 in the bank their station updates, so 5.6 is new to
// them, and reporting 5.6 once written; the third never answers. The first
// is given the carried firmware, the second the operator's image of 5.6.
const std::vector<Station> threeStations = {
    {"station1", 1, {"--versions", "5434", "--version-after-write", "56"}},
    {"station2", 2, {"--versions", "5654", "--version-after-write", "56"}, {}, "127.0.0.1:{port}", headImage},
    {"station3", 1, {"--mute"}},
};
const std::vector<std::string> needsBothBanks = {"--versions", "5454", "--version-after-write", "56"};

// Where the session logs once were, at names anyone could guess: a link to
// a file of another user's, planted on the station.
struct PlantedLink {
    explicit PlantedLink(const Fleet& fleet)
        : victim(fleet.folder() + "/victim")
        , stationDir(fleet.stationDir())
    {
        if (!writeFile(victim, "untouched\n") || !QFile::link(victim, stationDir + "/ktr06-station1.log"))
            throw std::runtime_error("cannot plant the link");
    }
    QStringList stationHolds() const
    {
        return QDir(stationDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    }

    QString victim;
    QString stationDir;
};

// A dry run over the three stations: it probes and tells, and writes nothing.
TEST(FleetOnAnsible, ADryRunProbesAndWritesNothing)
{
    if (!ansibleInstalled())
        GTEST_SKIP() << "ansible-playbook is not installed (tools/install-deps installs ansible-core)";
    Fleet fleet(threeStations);
    const QString results = fleet.resultsDir();
    const PlantedLink planted(fleet);
    const auto stationHolds = [&] { return planted.stationHolds(); };

    // The dry run probes and tells what it would write; it writes nothing,
    // on the boards, the stations or the controller. The silent board fails
    // without claiming a change.
    PlaybookRun dry = fleet.play({"--check"});
    EXPECT_EQ(dry.exitCode, 2) << dry.output;
    EXPECT_EQ(dry.recap.size(), 3u) << dry.output;
    EXPECT_EQ(dry.recap["station1"].changed, 1) << dry.output;
    EXPECT_EQ(dry.recap["station1"].failed, 0);
    EXPECT_EQ(dry.recap["station2"].changed, 1);
    EXPECT_EQ(dry.recap["station2"].failed, 0);
    EXPECT_EQ(dry.recap["station3"].failed, 1);
    EXPECT_EQ(dry.recap["station3"].changed, 0) << dry.output;
    EXPECT_FALSE(contains(dry.output, "\"changed\": true")) << dry.output;
    EXPECT_TRUE(contains(dry.output, "would write bank 1: it reports firmware 5.4, the image is 5.6")) << dry.output;
    EXPECT_TRUE(contains(dry.output, "would write bank 2: it reports firmware 5.4, the image is 5.6"));
    EXPECT_TRUE(contains(dry.output, "would be written (2): station1, station2")) << dry.output;
    for (const char* station : {"station1", "station2", "station3"}) {
        const SimReport report = fleet.report(station);
        EXPECT_EQ(report.probes, 1) << station;
        EXPECT_EQ(report.erases, 0) << station;
    }
    EXPECT_FALSE(QDir(results).exists());
    EXPECT_EQ(stationHolds(), QStringList {"ktr06-station1.log"});
    EXPECT_EQ(readText(planted.victim), "untouched\n");
}

// The story of a rollout, run twice: a first run and a second one. Each
// failed host says the verdict's message and what to do next, nothing more;
// every run's verdicts, outputs and session logs are kept beside the
// inventory; the station keeps nothing and writes through no link planted
// where its logs used to be.
TEST(FleetOnAnsible, WritesWhereNeededFailsTheSilentBoardAndKeepsEveryRun)
{
    if (!ansibleInstalled())
        GTEST_SKIP() << "ansible-playbook is not installed (tools/install-deps installs ansible-core)";
    Fleet fleet(threeStations);
    const std::string silent = fleet.link("station3");
    const QString results = fleet.resultsDir();
    const PlantedLink planted(fleet);
    const QString victim = planted.victim;
    const auto stationHolds = [&] { return planted.stationHolds(); };

    // The first run: two boards written, the silent one failed with its
    // verdict's message and hint, in one line.
    PlaybookRun first = fleet.play();
    EXPECT_EQ(first.exitCode, 2) << first.output;
    EXPECT_EQ(first.recap["station1"].changed, 1) << first.output;
    EXPECT_EQ(first.recap["station1"].failed, 0);
    EXPECT_EQ(first.recap["station2"].changed, 1);
    EXPECT_EQ(first.recap["station2"].failed, 0);
    EXPECT_EQ(first.recap["station3"].changed, 0);
    EXPECT_EQ(first.recap["station3"].failed, 1);
    const QJsonObject silentVerdict = readJson(results + "/station3.json");
    EXPECT_EQ(fatalLine(first.output, "station3"),
              "fatal: [station3]: FAILED! => {\"changed\": false, \"msg\": \"" + expectedFailure(silentVerdict) + "\"}")
        << first.output;
    EXPECT_FALSE(silentVerdict["hints"].toArray().isEmpty());
    EXPECT_EQ(occurrences(first.output, "fatal: "), 1) << first.output;
    EXPECT_FALSE(contains(first.output, "stdout")) << first.output;
    const SimReport written1 = fleet.report("station1");
    const SimReport written2 = fleet.report("station2");
    EXPECT_EQ(written1.m1.erases, 1);
    EXPECT_EQ(written1.m1.lines, imageRecords());
    EXPECT_EQ(written1.m2.erases, 0);
    EXPECT_EQ(written2.m2.erases, 1);
    EXPECT_EQ(written2.m2.lines, headImageRecords());
    EXPECT_EQ(written2.m1.erases, 0);
    EXPECT_EQ(fleet.report("station3").erases, 0);

    const QStringList afterFirst = fleet.runs(results);
    ASSERT_EQ(afterFirst.size(), 1) << first.output;
    const QString run1 = results + "/runs/" + afterFirst[0];
    const auto latest = [&](const char* station) { return readJson(results + "/" + station + ".json"); };
    EXPECT_EQ(latest("station1")["result"].toString().toStdString(), "success");
    EXPECT_EQ(latest("station1")["versions_after"].toObject()["bank1"].toString().toStdString(), "5.6");
    EXPECT_EQ(latest("station1")["run"].toString(), afterFirst[0]);
    EXPECT_EQ(latest("station2")["result"].toString().toStdString(), "success");
    EXPECT_EQ(latest("station2")["bank"].toInt(), 2);
    EXPECT_EQ(latest("station3")["result"].toString().toStdString(), "no_reply");
    EXPECT_EQ(latest("station3")["exit_code"].toInt(), 4);
    EXPECT_EQ(latest("station3")["message"].toString().toStdString(), "no reply from the board on " + silent);
    EXPECT_EQ(readJson(run1 + "/station1.json"), latest("station1"));
    // The raw output stays with the run, for support.
    const std::string output1 = readText(run1 + "/station1.output");
    EXPECT_TRUE(contains(output1, "\"event\":\"progress\"")) << output1;
    EXPECT_TRUE(contains(output1, "\"event\":\"verdict\"")) << output1;
    const std::string log1 = readText(run1 + "/station1.log");
    EXPECT_TRUE(contains(log1, "write ended: complete")) << log1;
    EXPECT_TRUE(contains(log1, "verdict: success (exit 0)")) << log1;
    EXPECT_EQ(readText(results + "/station1.log"), log1);
    EXPECT_TRUE(contains(readText(run1 + "/station3.log"), "verdict: no_reply (exit 4)"));
    // Nothing left on the station, nothing written through the planted link.
    EXPECT_EQ(readText(victim), "untouched\n");
    EXPECT_EQ(stationHolds(), QStringList {"ktr06-station1.log"});

    // The second run: the two boards already hold the firmware; nothing is
    // written, nothing reported changed; the silent board fails again. The
    // first run's verdicts and logs stay as they were.
    PlaybookRun second = fleet.play();
    EXPECT_EQ(second.exitCode, 2) << second.output;
    EXPECT_EQ(second.recap["station1"].changed, 0) << second.output;
    EXPECT_EQ(second.recap["station1"].failed, 0);
    EXPECT_EQ(second.recap["station2"].changed, 0);
    EXPECT_EQ(second.recap["station2"].failed, 0);
    EXPECT_EQ(second.recap["station3"].failed, 1);
    const SimReport again1 = fleet.report("station1");
    const SimReport again2 = fleet.report("station2");
    EXPECT_EQ(again1.erases, 1) << "a second erase";
    EXPECT_EQ(again2.erases, 1) << "a second erase";
    EXPECT_EQ(again1.probes, written1.probes + 1);
    EXPECT_EQ(again1.bytesReceived - written1.bytesReceived, 6) << "more than one probe command";

    const QStringList afterSecond = fleet.runs(results);
    ASSERT_EQ(afterSecond.size(), 2) << second.output;
    EXPECT_EQ(afterSecond[0], afterFirst[0]);
    const QString run2 = results + "/runs/" + afterSecond[1];
    for (const char* station : {"station1", "station2"}) {
        SCOPED_TRACE(station);
        EXPECT_EQ(readJson(run1 + "/" + station + ".json")["result"].toString().toStdString(), "success");
        EXPECT_EQ(readJson(run2 + "/" + station + ".json")["result"].toString().toStdString(), "unchanged");
        EXPECT_EQ(latest(station)["result"].toString().toStdString(), "unchanged");
        EXPECT_EQ(latest(station)["run"].toString(), afterSecond[1]);
    }
    EXPECT_TRUE(contains(readText(run1 + "/station2.log"), "verdict: success (exit 0)"));
    const std::string log2 = readText(run2 + "/station2.log");
    EXPECT_TRUE(contains(log2, "verdict: unchanged (exit 0): bank 2 already holds firmware 5.6")) << log2;
    EXPECT_FALSE(contains(log2, "verdict: success")) << log2;
    EXPECT_EQ(readText(victim), "untouched\n");
    EXPECT_EQ(stationHolds(), QStringList {"ktr06-station1.log"});
}

// A canary that fails stops the rollout: the stations after it are not
// touched, and the play ends by naming them and the exit status.
TEST(FleetOnAnsible, ASilentCanaryStopsTheRolloutAndSaysWhoWasNeverTried)
{
    if (!ansibleInstalled())
        GTEST_SKIP() << "ansible-playbook is not installed (tools/install-deps installs ansible-core)";
    Fleet fleet({threeStations[2], threeStations[0], threeStations[1]});
    PlaybookRun run = fleet.play();
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_EQ(run.recap.size(), 1u) << run.output;
    EXPECT_EQ(run.recap["station3"].failed, 1) << run.output;
    for (const char* station : {"station1", "station2"}) {
        const SimReport report = fleet.report(station);
        EXPECT_EQ(report.bytesReceived, 0) << station;
    }
    const auto summary = run.output.find("KTR06 ROLLOUT SUMMARY");
    ASSERT_NE(summary, std::string::npos) << run.output;
    const std::string text = run.output.substr(summary);
    EXPECT_TRUE(contains(text, "failed (1): station3")) << text;
    EXPECT_TRUE(contains(text, "never tried (2): station1, station2")) << text;
    EXPECT_TRUE(contains(text, "ansible-playbook exits with status 2")) << text;
}

// A host that fails before its board is touched (here its variables) stops
// its stage at once: the summary tells the host beside it from one that
// was up to date.
TEST(FleetOnAnsible, TheSummaryTellsAHostStoppedInItsStage)
{
    if (!ansibleInstalled())
        GTEST_SKIP() << "ansible-playbook is not installed (tools/install-deps installs ansible-core)";
    Fleet fleet({
        {"canary", 1, threeStations[0].simOptions},
        {"second", 1, {"--versions", "5654"}},
        {"misconfigured", 3, {}},
        {"beside-it", 1, threeStations[0].simOptions},
    });
    PlaybookRun dry = fleet.play({"--check"});
    EXPECT_EQ(dry.exitCode, 2) << dry.output;
    EXPECT_EQ(dry.recap["misconfigured"].failed, 1) << dry.output;
    EXPECT_EQ(fleet.report("beside-it").probes, 0);
    const auto summary = dry.output.find("KTR06 ROLLOUT SUMMARY");
    ASSERT_NE(summary, std::string::npos) << dry.output;
    const std::string text = dry.output.substr(summary);
    EXPECT_TRUE(contains(text, "would be written (1): canary\n")) << text;
    EXPECT_TRUE(contains(text, "would stay as they are (1): second\n")) << text;
    EXPECT_TRUE(contains(text, "failed (1): misconfigured\n")) << text;
    EXPECT_TRUE(contains(text, "stopped (1): beside-it: ")) << text;
    EXPECT_FALSE(contains(text, "never tried")) << text;
    EXPECT_TRUE(contains(text, "ansible-playbook exits with status 2")) << text;
}

// Two inventory hosts on one board (its two banks), named two ways, over
// each link: they come in one batch, take turns on the link, and both banks
// end written. The results go to the folder the operator names.
TEST(FleetOnAnsible, HostsOnOneBoardTakeTurns)
{
    if (!ansibleInstalled())
        GTEST_SKIP() << "ansible-playbook is not installed (tools/install-deps installs ansible-core)";
    // The canary and the 10 % stage take one host each; the rest come in the
    // last stage together.
    Fleet fleet({
        {"canary", 1, threeStations[0].simOptions, {}, "127.0.0.1:{port}", headImage},
        {"second", 1, threeStations[0].simOptions, {}, "127.0.0.1:{port}", headImage},
        {"pumps-bank1", 1, needsBothBanks, "network-board", "127.0.0.1:{port}", headImage},
        {"pumps-bank2", 2, {}, "network-board", "localhost:{port}", headImage},
        {"tills-bank1", 1, needsBothBanks, "serial-board", "{pty}", headImage},
        {"tills-bank2", 2, {}, "serial-board", "{pty-link}", headImage},
    });
    const QString named = fleet.folder() + "/named-results";
    PlaybookRun first = fleet.play({"-e", "ktr06_results_dir=" + named});
    EXPECT_EQ(first.exitCode, 0) << first.output;
    EXPECT_EQ(first.recap["canary"].changed, 1) << first.output;
    EXPECT_EQ(occurrences(first.output, "fatal: "), 0) << first.output;
    EXPECT_FALSE(contains(first.output, "progress")) << first.output;
    EXPECT_FALSE(QDir(fleet.resultsDir()).exists());

    // The hosts sharing a board.
    for (const char* station : {"pumps-bank1", "pumps-bank2", "tills-bank1", "tills-bank2"}) {
        SCOPED_TRACE(station);
        EXPECT_EQ(first.recap[station].changed, 1) << first.output;
        EXPECT_EQ(first.recap[station].failed, 0);
        EXPECT_EQ(readJson(named + "/" + station + ".json")["result"].toString().toStdString(), "success");
    }
    for (const char* station : {"pumps-bank1", "tills-bank1"}) {
        SCOPED_TRACE(station);
        const SimReport board = fleet.report(station);
        EXPECT_EQ(board.m1.erases, 1);
        EXPECT_EQ(board.m1.lines, headImageRecords());
        EXPECT_EQ(board.m2.erases, 1);
        EXPECT_EQ(board.m2.lines, headImageRecords());
    }

    // The limit a full bank gets over the network: more than the four
    // minutes of a 9600-baud write, not without end.
    const QStringList runs = fleet.runs(named);
    ASSERT_EQ(runs.size(), 1) << first.output;
    const int limit = readJson(named + "/runs/" + runs[0] + "/canary.json")["time_limit_s"].toInt();
    EXPECT_GT(limit, 240);
    EXPECT_LT(limit, 900);
}

// A board too slow for the limit the play gives it is stopped at the limit
// mid-write and fails with why and what next, in one line.
TEST(FleetOnAnsible, ABoardTooSlowForTheLimitIsStoppedAndSaysWhy)
{
    if (!ansibleInstalled())
        GTEST_SKIP() << "ansible-playbook is not installed (tools/install-deps installs ansible-core)";
    // Every reply 100 ms late: the write would take over a minute. The limit
    // leaves ktr06-flash (built with the sanitizers, on a busy machine) time
    // to start, catch SIGTERM and be writing when it comes.
    Fleet fleet({{"slow", 1, {"--versions", "5434", "--latency-ms", "100"}, {}, "127.0.0.1:{port}",
                  ", ktr06_time_limit: 6"}});
    PlaybookRun run = fleet.play();
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_EQ(run.recap["slow"].failed, 1) << run.output;
    // Nothing but one line for the failed host: no raw output on the terminal.
    EXPECT_EQ(occurrences(run.output, "fatal: "), 1) << run.output;
    EXPECT_FALSE(contains(run.output, "progress")) << run.output;
    const QJsonObject stopped = readJson(fleet.resultsDir() + "/slow.json");
    EXPECT_EQ(stopped["result"].toString().toStdString(), "interrupted");
    EXPECT_EQ(stopped["time_limit_s"].toInt(), 6);
    EXPECT_EQ(stopped["bank_state"].toString().toStdString(), "partly_written");
    EXPECT_EQ(fatalLine(run.output, "slow"),
              "fatal: [slow]: FAILED! => {\"changed\": false, \"msg\": \"ktr06-flash did not end within the time limit "
              "of 6 s and was stopped: " + expectedFailure(stopped) + "\"}");
}

// Boards that fail mid-write, in one stage: one resets the connection, one
// closes it in an orderly way (where the simulator can). Each host fails with
// why and what next, in one line; the raw output stays in the results; the
// run after writes them and does not overwrite what the first found.
TEST(FleetOnAnsible, FailedWritesSayWhyAndTheRunAfterKeepsWhatTheFirstFound)
{
    if (!ansibleInstalled())
        GTEST_SKIP() << "ansible-playbook is not installed (tools/install-deps installs ansible-core)";
    // How each board hangs up after 20 bursts of the 40 it is sent, and a
    // word of the reason.
    std::vector<std::pair<std::string, std::string>> hangups = {{"--hangup-after", "reset"}};
    if (simulatorOffers("--close-after"))
        hangups.push_back({"--close-after", "closed"});
    // The canary and the 10 % stage: boards already up to date, only probed.
    // The boards that hang up come in the last stage together.
    const std::vector<std::string> upToDate = {"--versions", "5654"};
    std::vector<Station> stations = {
        {"canary", 1, upToDate, {}, "127.0.0.1:{port}", headImage},
        {"second", 1, upToDate, {}, "127.0.0.1:{port}", headImage},
    };
    for (const auto& [option, word] : hangups)
        // The board boots what a whole write left: the second run, which the
        // board no longer breaks off, ends written and the rollout goes on.
        stations.push_back({"hangs-up" + option, 1, {"--versions", "5434", "--version-after-write", "56", option, "20"},
                            {}, "127.0.0.1:{port}", headImage});
    Fleet fleet(stations);
    const QString named = fleet.folder() + "/named-results";
    PlaybookRun first = fleet.play({"-e", "ktr06_results_dir=" + named});
    EXPECT_EQ(first.exitCode, 2) << first.output;
    EXPECT_EQ(first.recap["canary"].failed, 0) << first.output;
    EXPECT_EQ(first.recap["second"].failed, 0);
    // Nothing but one line per failed host: no raw output on the terminal.
    EXPECT_EQ(occurrences(first.output, "fatal: "), int(hangups.size())) << first.output;
    EXPECT_FALSE(contains(first.output, "progress")) << first.output;

    const QStringList runs = fleet.runs(named);
    ASSERT_EQ(runs.size(), 1) << first.output;
    const QString run1 = named + "/runs/" + runs[0];
    std::map<std::string, QJsonObject> broken;
    for (const auto& [option, word] : hangups) {
        const std::string host = "hangs-up" + option;
        SCOPED_TRACE(host);
        EXPECT_EQ(first.recap[host].failed, 1);
        const QJsonObject verdict = readJson(run1 + "/" + QString::fromStdString(host) + ".json");
        EXPECT_EQ(verdict["result"].toString().toStdString(), "incomplete");
        EXPECT_EQ(verdict["bank_state"].toString().toStdString(), "partly_written");
        EXPECT_EQ(verdict["versions_before"].toObject()["bank1"].toString().toStdString(), "5.4");
        const std::string message = verdict["message"].toString().toStdString();
        EXPECT_TRUE(contains(message, word)) << message;
        EXPECT_FALSE(contains(message, ": ;")) << "a reason left empty: " << message;
        EXPECT_EQ(fatalLine(first.output, host),
                  "fatal: [" + host + "]: FAILED! => {\"changed\": false, \"msg\": \"" + expectedFailure(verdict) + "\"}");
        EXPECT_TRUE(contains(readText(run1 + "/" + QString::fromStdString(host) + ".output"), "\"event\":\"progress\""));
        broken[host] = verdict;
    }

    // The run after, on the boards that hung up: both written now, and the
    // first run's verdicts stay as they were. Every host succeeds: exit 0.
    PlaybookRun second = fleet.play({"--limit", "hangs-up*", "-e", "ktr06_results_dir=" + named});
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(second.recap.size(), hangups.size()) << second.output;
    ASSERT_EQ(fleet.runs(named).size(), 2) << second.output;
    for (const auto& [host, verdict] : broken)
        EXPECT_EQ(readJson(run1 + "/" + QString::fromStdString(host) + ".json"), verdict) << host;
}

// The turn is a lock on the station, named for the link however the
// inventory names it: while another run holds a board's, a run waits (here a
// second), then fails having sent nothing.
TEST(FleetOnAnsible, ARunWaitsForTheLinksTurnThenFailsHavingSentNothing)
{
    if (!ansibleInstalled())
        GTEST_SKIP() << "ansible-playbook is not installed (tools/install-deps installs ansible-core)";
    Fleet fleet({{"pumps-bank2", 2, {}, {}, "localhost:{port}", headImage}});
    const std::string port = fleet.link("pumps-bank2").substr(std::string("localhost:").size());
    const QString locks = fleet.folder() + "/home/.cache/ktr06-flash/locks";
    ASSERT_TRUE(QDir().mkpath(locks));
    const QString lockPath = locks + "/tcp-127.0.0.1-" + QString::fromStdString(port) + ".lock";
    const int held = ::open(lockPath.toLocal8Bit().constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0) << lockPath.toStdString();
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const QString named = fleet.folder() + "/named-results";
    PlaybookRun waiting = fleet.play({"-e", "ktr06_turn_wait=1", "-e", "ktr06_results_dir=" + named});
    ::close(held);
    EXPECT_EQ(waiting.recap["pumps-bank2"].failed, 1) << waiting.output;
    EXPECT_TRUE(contains(fatalLine(waiting.output, "pumps-bank2"),
                         "\"msg\": \"another run held the link tcp-127.0.0.1-" + port
                             + " for more than 1 s; nothing was sent to the board\"}"))
        << waiting.output;
    EXPECT_EQ(fleet.report("pumps-bank2").bytesReceived, 0);
    const QJsonObject kept = readJson(named + "/pumps-bank2.json");
    EXPECT_EQ(kept["exit_code"].toInt(), 75);
    EXPECT_TRUE(contains(kept["message"].toString().toStdString(), "another run held the link"));
}

} // namespace
