// The software-centre description made at build time against the carried
// version history: one release per version, newest first, with the right
// dates, and every line of each entry in its release's notes.
#include "data/embedded.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct Release {
    QString version;
    QString date;  // YYYY-MM-DD
    QString notes; // all of the entry's text, blanks removed
};

QString withoutBlanks(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// The history as the window shows it: "V 2.0 04/04/11: first note" opens an
// entry ("v" and a blank before the colon occur too); indented lines belong
// to the entry above.
std::vector<Release> historyReleases()
{
    static const QRegularExpression versionLine(
        QStringLiteral("^[Vv] (\\S+) (\\d\\d)/(\\d\\d)/(\\d\\d) ?:(.*)$"));
    std::vector<Release> releases;
    const QString history = QString::fromUtf8(embedded::historyText().data(),
                                              static_cast<qsizetype>(embedded::historyText().size()));
    for (const QString& line : history.split(QLatin1Char('\n'))) {
        const auto match = versionLine.match(line);
        if (match.hasMatch()) {
            releases.push_back({match.captured(1),
                                QStringLiteral("20%1-%2-%3").arg(match.captured(4), match.captured(3), match.captured(2)),
                                withoutBlanks(match.captured(5))});
        } else if (!releases.empty()) {
            releases.back().notes += withoutBlanks(line);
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
                                xml.attributes().value(QLatin1String("date")).toString(), {}});
        } else if (xml.name() == QLatin1String("li") && !releases.empty()) {
            releases.back().notes += withoutBlanks(xml.readElementText());
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line " << xml.lineNumber();
    return releases;
}

TEST(SoftwareCentreDescription, HasOneReleasePerHistoryEntryNewestFirst)
{
    std::vector<Release> expected = historyReleases();
    ASSERT_FALSE(expected.empty());
    std::reverse(expected.begin(), expected.end());
    const std::vector<Release> described = describedReleases();
    ASSERT_EQ(described.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(described[i].version, expected[i].version) << "release " << i;
        EXPECT_EQ(described[i].date, expected[i].date) << "release " << expected[i].version.toStdString();
    }
}

TEST(SoftwareCentreDescription, KeepsEveryLineOfEachEntryInItsRelease)
{
    std::vector<Release> expected = historyReleases();
    std::reverse(expected.begin(), expected.end());
    const std::vector<Release> described = describedReleases();
    ASSERT_EQ(described.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(described[i].notes.toStdString(), expected[i].notes.toStdString())
            << "release " << expected[i].version.toStdString();
}

} // namespace
