// The version history the program carries: its form, line by line.
#include "data/embedded.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Decodes the embedded bytes as UTF-8 and splits at each '\n'. Since the text ends in a break, the
// split leaves an empty last piece, and the count of 136 lines in the tests below holds only once
// that piece is dropped.
QStringList HistoryLines()
{
    const std::string_view text = embedded::historyText();
    const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QStringList lines = decoded.split(QLatin1Char('\n'));
    lines.removeLast(); // after the final line break
    return lines;
}

// Versions as numbers: 5.4 < 5.4b < 5.5.
double VersionKey(const QString& version)
{
    // For example, "5.4b" loses its letter and becomes 5.4 + 0.001 = 5.401, which sorts between
    // 5.4 and 5.5 because the entry pattern allows one digit after the dot.
    QString v = version;
    double extra = 0;
    if (v.endsWith(QLatin1Char('b'))) {
        v.chop(1);
        extra = 0.001;
    }
    return v.toDouble() + extra;
}

int DateKey(const QString& ddmmyy)
{
    // Turns dd/mm/yy into a number that sorts by year, then month, then day: "16/04/09" gives 9 ×
    // 10000 + 4 × 100 + 16 = 90416.
    return ddmmyy.mid(6, 2).toInt() * 10000 + ddmmyy.mid(3, 2).toInt() * 100 + ddmmyy.left(2).toInt();
}

} // namespace

TEST(HistoryText, IsUtf8WithUnixLineEnds)
{
    const std::string_view text = embedded::historyText();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string_view::npos);
    const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Encoding the decoded text again gives the same bytes only if every byte sequence was valid
    // UTF-8, since invalid ones are replaced during decoding.
    EXPECT_EQ(decoded.toUtf8(), QByteArray(text.data(), static_cast<qsizetype>(text.size())));
    // The accented letters must be present once the text is decoded, so the text is checked to
    // hold them, not only that it decodes.
    for (const char* letter : {"á", "â", "ã", "ç", "é", "í", "ó", "õ", "ú"})
        EXPECT_TRUE(decoded.contains(QString::fromUtf8(letter))) << letter;
}

TEST(HistoryText, HasTheFormOfTheReleaseList)
{
    const QStringList lines = HistoryLines();
    ASSERT_EQ(lines.size(), 136);
    EXPECT_EQ(lines.first(), QString::fromUtf8("V 1.0 16/04/09: versão inicial."));

    // Captures, in order: the letter V or v, the version with an optional trailing letter, the
    // date, and an optional single blank before the colon.
    const QRegularExpression entry(QStringLiteral("^([Vv]) (\\d\\.\\d[a-z]?) (\\d\\d/\\d\\d/\\d\\d)( ?): \\S"));
    // An extra date under an entry, indented six spaces; the loop accepts such a line only under
    // version 4.8.
    const QRegularExpression dated(QStringLiteral("^ {6}(\\d\\d/\\d\\d/\\d\\d) : \\S"));
    // Continuation lines are indented 17 or 18 spaces, and the captured indent decides which
    // counter grows.
    const QRegularExpression indented(QStringLiteral("^( {17,18})\\S"));

    QStringList versions;
    // lastDate starts at -1 so that the first entry's date key, which is never below zero, passes
    // the ascending check.
    int lastDate = -1, continued17 = 0, continued18 = 0, datedLines = 0, endingInBlank = 0, longest = 0;
    double lastVersion = 0;
    QString lastEntryLine;
    for (const QString& line : lines) {
        SCOPED_TRACE(line.toStdString());
        longest = std::max(longest, static_cast<int>(line.size()));
        endingInBlank += line.endsWith(QLatin1Char(' '));
        if (const auto m = entry.match(line); m.hasMatch()) {
            const QString version = m.captured(2);
            const double key = VersionKey(version);
            EXPECT_GT(key, lastVersion) << "versions ascend";
            lastVersion = key;
            const int date = DateKey(m.captured(3));
            EXPECT_GT(date, lastDate) << "dates ascend";
            lastDate = date;
            // The ranges compare version keys, so "5.4b" (5.401) is above 5.4 and falls outside
            // the blank-before-colon range at 216, while "5.4" itself falls inside it.
            const bool lowerCase = key >= 4.7 && key <= 5.2;
            EXPECT_EQ(m.captured(1), lowerCase ? QStringLiteral("v") : QStringLiteral("V"));
            const bool blankBeforeColon = key >= 2.9 && key <= 5.4;
            EXPECT_EQ(m.captured(4).size(), blankBeforeColon ? 1 : 0);
            versions << version;
            lastEntryLine = line;
        } else if (const auto d = dated.match(line); d.hasMatch()) {
            ++datedLines;
            // The dated line must come right after the 4.8 entry, before any other entry, and its
            // date still has to follow the previous one.
            EXPECT_EQ(versions.last(), QStringLiteral("4.8"));
            const int date = DateKey(d.captured(1));
            EXPECT_GT(date, lastDate);
            lastDate = date;
        } else if (const auto c = indented.match(line); c.hasMatch()) {
            (c.captured(1).size() == 17 ? continued17 : continued18) += 1;
            EXPECT_FALSE(versions.isEmpty()) << "a continuation belongs to an entry";
        } else {
            ADD_FAILURE() << "a line of no known form";
        }
    }
    // The four kinds of line add up to the total: 48 entries + 85 + 2 continuations + 1 dated line
    // = 136, as checked at 191.
    EXPECT_EQ(versions.size(), 48);
    EXPECT_EQ(versions.first(), QStringLiteral("1.0"));
    EXPECT_EQ(versions.filter(QRegularExpression(QStringLiteral("[a-z]$"))), QStringList {QStringLiteral("5.4b")});
    EXPECT_TRUE(lastEntryLine.startsWith(QStringLiteral("V 5.6 22/04/22:")));
    EXPECT_EQ(continued17, 85);
    EXPECT_EQ(continued18, 2);
    EXPECT_EQ(datedLines, 1);
    EXPECT_EQ(longest, 125);
    EXPECT_EQ(endingInBlank, 1);
}
