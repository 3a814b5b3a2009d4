// error-words.exe: the window's words for the system's error codes, for the
// Wine test that checks them without a window or a display. The window
// speaks Portuguese, so the carried translation is installed as the window
// installs it; each code given on the command line is then worded by the
// function the window words a port's or a connection's failure with, one
// "words CODE TEXT" line each, in UTF-8.
//   error-words CODE ...
#include "app/system_error_words.h"
#include "translations/language.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

void say(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList codes = QCoreApplication::arguments().mid(1);
    if (codes.isEmpty()) {
        say(QStringLiteral("usage: error-words CODE ..."));
        return 64;
    }
    if (!translations::install(QStringLiteral("pt_BR"))) {
        say(QStringLiteral("no-translation"));
        return 1;
    }
    for (const QString& code : codes) {
        bool isNumber = false;
        const int value = code.toInt(&isNumber);
        if (!isNumber) {
            say(QStringLiteral("not-a-code %1").arg(code));
            return 64;
        }
        say(QStringLiteral("words %1 %2").arg(value).arg(systemErrorWords(value)));
    }
    std::fflush(stdout);
    return 0;
}
