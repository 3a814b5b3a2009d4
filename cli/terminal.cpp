// What the command line does the same on every system: the yes/no question
// and its words, and telling the run of an interruption once.
#include "cli/terminal.h"

#include "core/translation.h"

#include <cctype>
#include <cerrno>
#include <cstdio>

bool askYesNo(const std::string& question)
{
    writeText(stderr, question + " " + yesNoChoices() + " ");
    std::string answer;
    if (!readAnswerLine(answer)) {
        writeText(stderr, "\n");
        return false;
    }
    return isYesAnswer(answer);
}

bool isYesAnswer(const std::string& typed)
{
    std::string word;
    for (char c : typed.substr(0, typed.find('\n')))
        if (!std::isspace(static_cast<unsigned char>(c)))
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // "y" and "yes" in any language, and the words of the technician's own.
    if (word == "y" || word == "yes")
        return true;
    for (const char* english : {QT_TRANSLATE_NOOP("EraseQuestion", "y"), QT_TRANSLATE_NOOP("EraseQuestion", "yes")}) {
        std::string own = translate("EraseQuestion", english);
        for (char& c : own)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (word == own)
            return true;
    }
    return false;
}

std::string folderNotFileText()
{
    return translate("Terminal", "it is a folder, not a file");
}

std::string yesNoChoices()
{
    return translate("EraseQuestion", "[y/N]");
}

// The watch's handlers run once each, from the event loop, whichever of the
// system's signals (or console events) came and however often.
void InterruptionWatch::report()
{
    if (!interrupted() || m_reported)
        return;
    m_reported = true;
    if (m_onInterrupted)
        m_onInterrupted();
}

void InterruptionWatch::reportHangUp()
{
    if (!hangUpDeferred() || m_hangUpReported)
        return;
    m_hangUpReported = true;
    if (m_onHangUpDeferred)
        m_onHangUpDeferred();
}

bool writeBytes(std::FILE* stream, std::string_view text)
{
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fflush(stream) != 0) {
        if (errno == 0)
            errno = EIO;
        return false;
    }
    return true;
}
