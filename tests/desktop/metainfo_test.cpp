// The software-centre description made at build time: its releases are the
// updater's own, one per entry of the package's changelog as dpkg reads it,
// newest first, with the entry's date and items; the newest is the project's
// version, so a software centre shows the version the package installs.
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Release {
    QString version;
    QString date;  // YYYY-MM-DD
    QString notes; // all of the entry's items, blanks and item marks removed
};

QString withoutBlanks(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

std::string commandOutput(const std::string& command)
{
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, n);
        EXPECT_EQ(::pclose(pipe), 0) << command;
    } else {
        ADD_FAILURE() << "cannot run " << command;
    }
    return output;
}

// The changelog's entries as dpkg-parsechangelog gives them, one stanza each:
// "Version:", "Date:" (RFC 2822) and "Changes:", whose lines after the
// heading and the " ." separator are the entry's items.
std::vector<Release> changelogReleases()
{
    static const QRegularExpression date(QStringLiteral("^Date: (?:\\w{3}, )?(\\d{1,2}) (\\w{3}) (\\d{4}) "));
    const QStringList months
        = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"),
           QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
           QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    const QString stanzas = QString::fromStdString(
        commandOutput(std::string(KTR_DPKG_PARSECHANGELOG) + " -l " + KTR_CHANGELOG + " --all --format rfc822"));
    std::vector<Release> releases;
    bool inChanges = false;
    int changesLine = 0;
    for (const QString& line : stanzas.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Version: "))) {
            releases.push_back({line.mid(9), {}, {}});
            inChanges = false;
        } else if (releases.empty()) {
            continue;
        } else if (const auto match = date.match(line); match.hasMatch()) {
            releases.back().date = QStringLiteral("%1-%2-%3")
                                       .arg(match.captured(3))
                                       .arg(months.indexOf(match.captured(2)) + 1, 2, 10, QLatin1Char('0'))
                                       .arg(match.captured(1).toInt(), 2, 10, QLatin1Char('0'));
        } else if (line == QLatin1String("Changes:")) {
            inChanges = true;
            changesLine = 0;
        } else if (inChanges && line.startsWith(QLatin1Char(' '))) {
            // The first line repeats the entry's heading; " ." stands for a blank line.
            if (++changesLine > 1 && line != QLatin1String(" ."))
                releases.back().notes += withoutBlanks(line).remove(QRegularExpression(QStringLiteral("^\\*")));
        } else {
            inChanges = false;
        }
    }
    return releases;
}

std::vector<Release> describedReleases()
{
    QFile file(QStringLiteral(KTR_METAINFO));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open " << KTR_METAINFO;
        return {};
    }
    std::vector<Release> releases;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("release")) {
            releases.push_back({xml.attributes().value(QLatin1String("version")).toString(),
                                xml.attributes().value(QLatin1String("date")).toString(),
                                {}});
        } else if (xml.name() == QLatin1String("li") && !releases.empty()) {
            releases.back().notes += withoutBlanks(xml.readElementText());
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line " << xml.lineNumber();
    return releases;
}

TEST(SoftwareCentreDescription, HasOneReleasePerChangelogEntryWithItsDateAndItems)
{
    const std::vector<Release> expected = changelogReleases();
    ASSERT_FALSE(expected.empty());
    const std::vector<Release> described = describedReleases();
    ASSERT_EQ(described.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string version = expected[i].version.toStdString();
        EXPECT_EQ(described[i].version.toStdString(), version) << "release " << i;
        EXPECT_EQ(described[i].date.toStdString(), expected[i].date.toStdString()) << "release " << version;
        EXPECT_FALSE(expected[i].notes.isEmpty()) << "release " << version;
        EXPECT_EQ(described[i].notes.toStdString(), expected[i].notes.toStdString()) << "release " << version;
    }
}

TEST(SoftwareCentreDescription, NewestReleaseIsTheProjectsVersion)
{
    const std::vector<Release> described = describedReleases();
    ASSERT_FALSE(described.empty());
    EXPECT_EQ(described.front().version.toStdString(), KTR_PROJECT_VERSION);
}

} // namespace
