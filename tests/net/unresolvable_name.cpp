#include "tests/net/unresolvable_name.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdlib>
#include <string>

const char* unresolvableHostName()
{
    static const char* const name = [] {
        const QString path = QDir::temp().filePath(QStringLiteral("ktr06-test-host-aliases-%1").arg(QCoreApplication::applicationPid()));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write("no-such-board no..such.board\n");
        static const std::string kept = path.toStdString();
        ::setenv("HOSTALIASES", kept.c_str(), 1);
        return "no-such-board";
    }();
    return name;
}
