// The fleet on Ansible: fleet/ansible/update-firmware.yml and its role run by
// the real ansible-playbook over an inventory of stations on this machine
// (ansible_connection: local), each with its own simulated board on
// 127.0.0.1, and the real ktr06-flash. A dry run writes nothing; the first
// run writes the boards that need it and fails the silent one with its
// verdict; the next run writes nothing more; a silent canary stops the
// rollout before the other stations.
#include "loader/firmware_image.h"
#include "loader/session_timings.h"
#include "tests/simsupport/sim_process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Station {
    std::string name;
    int bank;
    std::vector<std::string> simOptions;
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

// Stations with their simulated boards, an inventory naming them in order,
// and ansible-playbook run over it with every file it writes in a folder of
// the build tree.
class Fleet {
public:
    explicit Fleet(const std::vector<Station>& stations)
        : m_folder(QStringLiteral(KTR_WORK_DIR "/fleet-XXXXXX"))
    {
        if (!m_folder.isValid())
            throw std::runtime_error("no folder in the build tree");
        QDir(m_folder.path()).mkpath("station");
        QString hosts;
        for (const Station& station : stations) {
            // The network link only: every board is on 127.0.0.1.
            m_sims[station.name] = std::make_unique<SimProcess>(withQuickErase(station.simOptions), false, true);
            m_ports[station.name] = m_sims[station.name]->tcpPort();
            hosts += QStringLiteral("    %1: {ktr06_host: \"127.0.0.1:%2\", ktr06_bank: %3}\n")
                         .arg(QString::fromStdString(station.name))
                         .arg(m_ports[station.name])
                         .arg(station.bank);
        }
        const QString inventory = QStringLiteral("ktr06_boards:\n"
                                                 "  hosts:\n%1"
                                                 "  vars:\n"
                                                 "    ansible_connection: local\n"
                                                 "    ansible_python_interpreter: \"{{ ansible_playbook_python }}\"\n"
                                                 "    ktr06_flash: %2\n"
                                                 "    ktr06_station_dir: %3\n"
                                                 "    ktr06_connect_timeout: 5\n")
                                      .arg(hosts, QStringLiteral(KTR_FLASH_EXECUTABLE), stationDir());
        QFile file(m_folder.filePath("inventory.yml"));
        if (!file.open(QIODevice::WriteOnly) || file.write(inventory.toUtf8()) < 0)
            throw std::runtime_error("cannot write the inventory");
        QFile config(m_folder.filePath("ansible.cfg"));
        if (!config.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the configuration");
    }

    QString stationDir() const { return m_folder.filePath("station"); }
    QString resultsDir() const { return m_folder.filePath("fleet-results"); }
    int port(const std::string& station) const { return m_ports.at(station); }
    SimReport report(const std::string& station) { return m_sims.at(station)->report(); }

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
        environment.insert("PYTHONDONTWRITEBYTECODE", "1");
        // Ansible refuses to run without a UTF-8 locale.
        environment.insert("LC_ALL", "C.UTF-8");
        // ktr06-flash inherits it on every station: the silent board's probe
        // is given up after 200 ms, not the board's real second, and the
        // pause after an erase is a fifth of the real one.
        environment.insert(QString::fromLatin1(loader::TimingsPercentVariable), "20");
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("ansible-playbook", QStringList {"-i", m_folder.filePath("inventory.yml"),
                                                       KTR_SOURCE_DIR "/fleet/ansible/update-firmware.yml", "-e",
                                                       "ktr06_results_dir=" + resultsDir()}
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
    std::map<std::string, std::unique_ptr<SimProcess>> m_sims;
    std::map<std::string, int> m_ports;
};

bool ansibleInstalled()
{
    return !QStandardPaths::findExecutable("ansible-playbook").isEmpty();
}

// Boards reporting 5.4 in the bank their station updates, so the carried
// 5.6 is new to them, and reporting 5.6 once written; the third never answers.
const std::vector<Station> threeStations = {
    {"station1", 1, {"--versions", "5434", "--version-after-write", "56"}},
    {"station2", 2, {"--versions", "5654", "--version-after-write", "56"}},
    {"station3", 1, {"--mute"}},
};

TEST(FleetOnAnsible, WritesWhereNeededFailsTheSilentBoardAndWritesNothingTheSecondTime)
{
    if (!ansibleInstalled())
        GTEST_SKIP() << "ansible-playbook is not installed (tools/install-deps installs ansible-core)";
    Fleet fleet(threeStations);
    const std::string silent = "127.0.0.1:" + std::to_string(fleet.port("station3"));

    // The dry run probes and tells what it would write; it writes nothing,
    // on the boards, the stations or the controller.
    PlaybookRun dry = fleet.play({"--check"});
    EXPECT_EQ(dry.exitCode, 2) << dry.output;
    EXPECT_EQ(dry.recap.size(), 3u) << dry.output;
    EXPECT_EQ(dry.recap["station1"].changed, 1) << dry.output;
    EXPECT_EQ(dry.recap["station1"].failed, 0);
    EXPECT_EQ(dry.recap["station2"].changed, 1);
    EXPECT_EQ(dry.recap["station2"].failed, 0);
    EXPECT_EQ(dry.recap["station3"].failed, 1);
    EXPECT_TRUE(contains(dry.output, "would write bank 1: it reports firmware 5.4, the image is 5.6")) << dry.output;
    EXPECT_TRUE(contains(dry.output, "would write bank 2: it reports firmware 5.4, the image is 5.6"));
    for (const char* station : {"station1", "station2", "station3"}) {
        const SimReport report = fleet.report(station);
        EXPECT_EQ(report.probes, 1) << station;
        EXPECT_EQ(report.erases, 0) << station;
    }
    EXPECT_FALSE(QDir(fleet.resultsDir()).exists());
    EXPECT_TRUE(QDir(fleet.stationDir()).isEmpty());

    // The first run: two boards written, the silent one failed with its verdict's message.
    PlaybookRun first = fleet.play();
    EXPECT_EQ(first.exitCode, 2) << first.output;
    EXPECT_EQ(first.recap["station1"].changed, 1) << first.output;
    EXPECT_EQ(first.recap["station1"].failed, 0);
    EXPECT_EQ(first.recap["station2"].changed, 1);
    EXPECT_EQ(first.recap["station2"].failed, 0);
    EXPECT_EQ(first.recap["station3"].changed, 0);
    EXPECT_EQ(first.recap["station3"].failed, 1);
    EXPECT_TRUE(contains(first.output, "fatal: [station3]: FAILED! => {\"changed\": false, \"msg\": \"no reply from "
                                       "the board on " + silent + "\"}"))
        << first.output;
    const SimReport written1 = fleet.report("station1");
    const SimReport written2 = fleet.report("station2");
    EXPECT_EQ(written1.m1.erases, 1);
    EXPECT_EQ(written1.m1.lines, imageRecords());
    EXPECT_EQ(written1.m2.erases, 0);
    EXPECT_EQ(written2.m2.erases, 1);
    EXPECT_EQ(written2.m2.lines, imageRecords());
    EXPECT_EQ(written2.m1.erases, 0);
    EXPECT_EQ(fleet.report("station3").erases, 0);

    const auto result = [&](const char* station) { return readJson(fleet.resultsDir() + "/" + station + ".json"); };
    EXPECT_EQ(result("station1")["result"].toString(), "success");
    EXPECT_EQ(result("station1")["versions_after"].toObject()["bank1"].toString(), "5.6");
    EXPECT_EQ(result("station2")["result"].toString(), "success");
    EXPECT_EQ(result("station2")["bank"].toInt(), 2);
    EXPECT_EQ(result("station3")["result"].toString(), "no_reply");
    EXPECT_EQ(result("station3")["exit_code"].toInt(), 4);
    EXPECT_EQ(result("station3")["message"].toString().toStdString(), "no reply from the board on " + silent);
    const std::string log1 = readText(fleet.resultsDir() + "/station1.log");
    EXPECT_TRUE(contains(log1, "write ended: complete")) << log1;
    EXPECT_TRUE(contains(log1, "verdict: success (exit 0)")) << log1;
    EXPECT_TRUE(contains(readText(fleet.resultsDir() + "/station3.log"), "verdict: no_reply (exit 4)"));

    // The second run: the two boards already hold the firmware; nothing is
    // written, nothing reported changed; the silent board fails again.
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
    EXPECT_EQ(result("station1")["result"].toString(), "unchanged");
    EXPECT_EQ(result("station2")["result"].toString(), "unchanged");
    // The log on the station keeps both runs.
    const std::string log2 = readText(fleet.resultsDir() + "/station2.log");
    EXPECT_TRUE(contains(log2, "verdict: success (exit 0)")) << log2;
    EXPECT_TRUE(contains(log2, "verdict: unchanged (exit 0): bank 2 already holds firmware 5.6")) << log2;
}

// A canary that fails stops the rollout: the stations after it are not touched.
TEST(FleetOnAnsible, ASilentCanaryStopsTheRollout)
{
    if (!ansibleInstalled())
        GTEST_SKIP() << "ansible-playbook is not installed (tools/install-deps installs ansible-core)";
    Fleet fleet({threeStations[2], threeStations[0], threeStations[1]});
    PlaybookRun run = fleet.play();
    EXPECT_NE(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.recap.size(), 1u) << run.output;
    EXPECT_EQ(run.recap["station3"].failed, 1) << run.output;
    for (const char* station : {"station1", "station2"}) {
        const SimReport report = fleet.report(station);
        EXPECT_EQ(report.bytesReceived, 0) << station;
    }
}

} // namespace
