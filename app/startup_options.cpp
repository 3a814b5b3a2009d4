#include "app/startup_options.h"

#include "app/display_check.h"
#include "app/startup_platform.h"

#include "data/version_info.h"
#include "translations/language.h"

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace {

const char* const HelpIntroduction
    = QT_TRANSLATE_NOOP("Startup", "Usage: ktr06-updater [--help] [--version]\n"
                                   "\n"
                                   "Opens the KTR06 firmware updater's window: link to a board over a serial\n"
                                   "port or the network, read the firmware versions of its two banks, erase a\n"
                                   "bank and write the carried firmware into it.\n");
const char* const HelpOptions
    = QT_TRANSLATE_NOOP("Startup", "Options:\n"
                                   "  -h, --help     Show this help and exit.\n"
                                   "  -v, --version  Show the updater's and the carried firmware's versions.\n");

// In the user's language, as ktr06-flash's help is; what it says of the
// display is the system's own (StartupPlatform).
std::string helpText(const std::string& language)
{
    const QString carried = QString::fromStdString(language);
    const auto say
        = [&carried](const char* source) { return translations::translated(carried, "Startup", source).toStdString(); };
    return say(HelpIntroduction) + "\n" + say(StartupPlatform::whereTheWindowOpens()) + "\n" + say(HelpOptions);
}

QtMessageHandler previousMessageHandler = nullptr;
// The display Qt could not reach, once it has said so.
std::optional<QString> unansweredDisplay;

// Qt's X11 plug-in says "could not connect to display :N", the plug-in loader
// that the plug-in could not be loaded, and then Qt ends with a fatal message
// and an abort: the first is the cause, the others follow from it.
void watchDisplayMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QLatin1StringView category(context.category ? context.category : "");
    const QLatin1StringView cause("could not connect to display");
    if (category == QLatin1StringView("qt.qpa.xcb") && message.startsWith(cause)) {
        unansweredDisplay = message.mid(cause.size()).trimmed();
        return;
    }
    if (unansweredDisplay && type == QtFatalMsg) {
        const std::string sentence = unansweredDisplaySentence(unansweredDisplay->toStdString());
        std::fputs(sentence.c_str(), stderr);
        std::fflush(stderr);
        // Qt aborts once this message is out: the program ends here instead,
        // as it does when there is no display at all.
        std::_Exit(1);
    }
    if (unansweredDisplay && category == QLatin1StringView("qt.qpa.plugin"))
        return;
    if (previousMessageHandler)
        previousMessageHandler(type, context, message);
}

} // namespace

std::optional<std::string> processEnvironment(const std::string& name)
{
    if (const char* value = std::getenv(name.c_str()))
        return std::string(value);
    return std::nullopt;
}

std::optional<StartupAnswer> answerBeforeWindow(const std::vector<std::string>& arguments,
                                                const EnvironmentLookup& environment, const std::string& language)
{
    bool platformArgument = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "--help")
            return StartupAnswer {0, helpText(language), {}};
        if (argument == "-v" || argument == "--version")
            return StartupAnswer {0, embedded::versionReport("ktr06-updater"), {}};
        // Qt's own "-platform name" chooses where the window goes.
        if (argument == "-platform" || argument == "--platform")
            platformArgument = true;
    }
    if (platformArgument)
        return std::nullopt;
    if (std::optional<std::string> sentence = missingDisplaySentence(environment))
        return StartupAnswer {1, {}, std::move(*sentence)};
    return std::nullopt;
}

void startDisplayWatch()
{
    unansweredDisplay.reset();
    previousMessageHandler = qInstallMessageHandler(watchDisplayMessages);
}

void stopDisplayWatch()
{
    qInstallMessageHandler(previousMessageHandler);
    previousMessageHandler = nullptr;
}

std::string unansweredDisplaySentence(const std::string& display)
{
    // Said while the application object is being made, before any translator
    // is installed: read from the carried translation directly. Portuguese,
    // as the window would have been.
    static const char* const Sentence
        = QT_TRANSLATE_NOOP("Startup", "ktr06-updater: the display %1 does not answer, so the "
                                       "window cannot open on it; start the updater in a graphical "
                                       "session, or use ktr06-flash from a terminal.\n");
    return translations::translated(QStringLiteral("pt_BR"), "Startup", Sentence)
        .arg(QString::fromStdString(display.empty() ? std::string("named by DISPLAY") : display))
        .toStdString();
}
