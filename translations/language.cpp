// The carried translations (.qm files built from translations/*.ts and
// embedded under :/i18n) and the choice between them.
#include "translations/language.h"

#include "core/translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include <string>

namespace translations {

namespace {
// The core's texts (core/translation.h) through the installed translator. The
// translation lives until the next lookup on the same thread; translate()
// copies it at once.
const char* translateThroughQt(const char* context, const char* sourceText)
{
    thread_local std::string translated;
    translated = QCoreApplication::translate(context, sourceText).toStdString();
    return translated.c_str();
}
} // namespace

QStringList carried()
{
    QStringList languages;
    for (const QString& file : QDir(QStringLiteral(":/i18n")).entryList({QStringLiteral("ktr06_*.qm")}))
        languages << file.mid(6, file.size() - 9);
    return languages;
}

bool installQtTranslations(const QString& language)
{
    static QTranslator* installed = nullptr;
    if (installed)
        return true;
    auto* translator = new QTranslator;
    // Carried in the program where Qt is linked in (Windows), else Qt's own folder.
    const QString file = QStringLiteral("qtbase_") + language;
    if (!translator->load(file, QStringLiteral(":/i18n"))
        && !translator->load(file, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

QString translated(const QString& language, const char* context, const char* source)
{
    QTranslator translator;
    if (!language.isEmpty() && translator.load(QStringLiteral(":/i18n/ktr06_") + language)) {
        const QString text = translator.translate(context, source);
        if (!text.isEmpty())
            return text;
    }
    return QString::fromUtf8(source);
}

bool install(const QString& language)
{
    static QTranslator* installed = nullptr;
    static QString installedLanguage;
    if (installed && installedLanguage == language)
        return true;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
        installedLanguage.clear();
    }
    if (language.isEmpty())
        return false;
    auto* translator = new QTranslator;
    if (!translator->load(QStringLiteral(":/i18n/ktr06_") + language)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installTranslationLookup(translateThroughQt);
    installed = translator;
    installedLanguage = language;
    return true;
}

} // namespace translations
