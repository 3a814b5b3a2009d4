#pragma once
// The fleet's test harness: stations on this machine (ansible_connection:
// local), each with a simulated board on 127.0.0.1 or on a pseudo-terminal,
// an inventory naming them, and the real ansible-playbook run over it.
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

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fleettest {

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
    std::string vars = {}; // more host variables, ", key: value" each
};

struct Recap {
    int ok = -1;
    int changed = -1;
    int failed = -1;
};

struct PlaybookRun {
    int exitCode = -1;
    std::string output;
    std::map<std::string, Recap> recap; // by host, from the PLAY RECAP lines
    std::vector<std::string> recapLines;
};

// What most stations write: the carried image's first 40 bursts, as the
// operator's own image file (the role's ktr06_image). A host's variables
// name it with this; the rest write the carried image whole.
inline constexpr int HeadImageBursts = 40;
inline const std::string headImage = ", ktr06_image: \"{head}\", ktr06_image_version: \"5.6\"";

inline std::vector<std::string> headImageRecords()
{
    return recordLinesOf(firstBurstsOfCarriedImage(HeadImageBursts));
}

inline std::vector<std::string> imageRecords()
{
    std::vector<std::string> records;
    for (const std::string& line : loader::FirmwareImage::carried().lines())
        if (!line.empty())
            records.push_back(line);
    return records;
}

inline bool contains(const std::string& text, const std::string& phrase)
{
    return text.find(phrase) != std::string::npos;
}

inline QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

inline std::string readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

// The text of the play's task output that speaks of one host's failure.
inline std::string fatalLine(const std::string& output, const std::string& host)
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
    enum class Kept { Afresh, AsItIs };

    // In a new temporary folder of the build tree, removed with the fleet;
    // or, given a name, in that folder of the build tree, kept for test
    // processes that read what a run left there: made afresh, or taken as an
    // earlier fleet left it (its station, its results) with a new inventory.
    explicit Fleet(const std::vector<Station>& stations, const QString& keptFolder = {}, Kept kept = Kept::Afresh)
        : m_temporary(keptFolder.isEmpty()
                          ? std::make_unique<QTemporaryDir>(QStringLiteral(KTR_WORK_DIR "/fleet-XXXXXX"))
                          : nullptr),
          m_path(keptFolder.isEmpty() ? m_temporary->path() : keptFolderPath(keptFolder))
    {
        if (m_temporary && !m_temporary->isValid())
            throw std::runtime_error("no folder in the build tree");
        if (!m_temporary && kept == Kept::Afresh && !QDir(m_path).removeRecursively())
            throw std::runtime_error("cannot make the kept folder afresh");
        if (!m_temporary && !QDir().mkpath(m_path))
            throw std::runtime_error("cannot make the kept folder afresh");
        QDir(m_path).mkpath("station");
        QDir(m_path).mkpath("links");
        const QString head = filePath("head.hex");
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
                const QString alias = filePath("links/" + QString::fromStdString(station.name));
                QFile::remove(alias); // an earlier fleet's, in a kept folder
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
                                                 "    ktr06_connect_timeout: 5\n")
                                      .arg(hosts, QStringLiteral(KTR_FLASH_EXECUTABLE));
        QFile file(filePath("inventory.yml"));
        if (!file.open(QIODevice::WriteOnly) || file.write(inventory.toUtf8()) < 0)
            throw std::runtime_error("cannot write the inventory");
        QFile config(filePath("ansible.cfg"));
        if (!config.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the configuration");
    }

    QString folder() const { return m_path; }
    QString filePath(const QString& name) const { return m_path + "/" + name; }
    static QString keptFolderPath(const QString& name) { return QStringLiteral(KTR_WORK_DIR "/") + name; }
    QString stationDir() const { return filePath("station"); }
    // Beside the inventory: where the results go unless a run names a folder.
    QString resultsDir() const { return filePath("fleet-results"); }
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
        const QString folder = m_path;
        // Ansible's own files (its home, temporary files, caches) stay here.
        environment.insert("HOME", folder + "/home");
        environment.insert("ANSIBLE_HOME", folder + "/ansible-home");
        environment.insert("ANSIBLE_LOCAL_TEMP", folder + "/ansible-local");
        environment.insert("ANSIBLE_REMOTE_TEMP", folder + "/ansible-remote");
        environment.insert("ANSIBLE_CONFIG", folder + "/ansible.cfg");
        environment.insert("ANSIBLE_RETRY_FILES_ENABLED", "0");
        // The stations' temporary folder: whatever the role left on a station
        // (a log, a file of its own) would be found there.
        environment.insert("TMPDIR", stationDir());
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
        process.start("ansible-playbook",
                      QStringList {"-i", filePath("inventory.yml"), KTR_SOURCE_DIR "/fleet/ansible/update-firmware.yml"}
                          << extra);
        if (!process.waitForFinished(300000)) {
            process.kill();
            process.waitForFinished(5000);
        }
        return playbookRun(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                           process.readAll().toStdString());
    }

    // A run read from its exit status and its output (the recap lines).
    static PlaybookRun playbookRun(int exitCode, std::string output)
    {
        PlaybookRun run;
        run.exitCode = exitCode;
        run.output = std::move(output);
        const QRegularExpression line(R"(^(\S+)\s*: ok=(\d+)\s+changed=(\d+)\s+unreachable=\d+\s+failed=(\d+))",
                                      QRegularExpression::MultilineOption);
        for (auto match = line.globalMatch(QString::fromStdString(run.output)); match.hasNext();) {
            const QRegularExpressionMatch m = match.next();
            run.recap[m.captured(1).toStdString()]
                = {m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()};
            run.recapLines.push_back(m.captured(0).toStdString());
        }
        return run;
    }

private:
    std::unique_ptr<QTemporaryDir> m_temporary;
    QString m_path;
    std::map<std::string, std::unique_ptr<SimProcess>> m_sims; // by board
    std::map<std::string, std::string> m_boardOf;              // by station
    std::map<std::string, std::string> m_links;                // by station, as the inventory names it
};

inline bool ansibleInstalled()
{
    return !QStandardPaths::findExecutable("ansible-playbook").isEmpty();
}

// The fleet's cases that read a kept run: skipped without Ansible.
class AnsibleCase : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ansibleInstalled())
            GTEST_SKIP() << "ansible-playbook is not installed (tools/install-deps installs ansible-core)";
    }
};

inline bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A copy of a folder and everything in it.
inline bool copyFolder(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = to + "/" + entry.fileName();
        if (entry.isDir() ? !copyFolder(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

inline int occurrences(const std::string& text, const std::string& phrase)
{
    int count = 0;
    for (auto at = text.find(phrase); at != std::string::npos; at = text.find(phrase, at + 1))
        ++count;
    return count;
}

// Whether the simulator offers an option (its help lists it).
inline bool simulatorOffers(const QString& option)
{
    QProcess sim;
    sim.start(QStringLiteral(KTR_SIM_EXECUTABLE), {"--help"});
    return sim.waitForFinished(10000) && sim.readAll().contains(option.toUtf8());
}

// A failed host's line is the verdict kept for it, with what to do next.
inline std::string expectedFailure(const QJsonObject& verdict)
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
inline const std::vector<Station> threeStations = {
    {"station1", 1, {"--versions", "5434", "--version-after-write", "56"}},
    {"station2", 2, {"--versions", "5654", "--version-after-write", "56"}, {}, "127.0.0.1:{port}", headImage},
    {"station3", 1, {"--mute"}},
};
inline const std::vector<std::string> needsBothBanks = {"--versions", "5454", "--version-after-write", "56"};

// Where the session logs once were, at names anyone could guess: a link to
// a file of another user's, planted on the station.
struct PlantedLink {
    explicit PlantedLink(const Fleet& fleet) : victim(fleet.folder() + "/victim"), stationDir(fleet.stationDir())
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

} // namespace fleettest
