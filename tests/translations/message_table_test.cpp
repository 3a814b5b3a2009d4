// The command line's table of translations, made from the same .ts the
// window loads through Qt: it says what Qt's translator says, and the
// user's language is read as the C library reads it.
#include "core/translation.h"
#include "translations/language.h"
#include "translations/message_table.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Each entry in the generated table is checked against Qt's translate for the same context and
// source, with the pt_BR translator installed; an empty translation fails even if Qt agrees.
TEST(MessageTable, SaysForEveryTextWhatTheWindowsTranslatorSays)
{
    ASSERT_TRUE(translations::install(QStringLiteral("pt_BR")));
    // The floor of 200 entries stops an almost empty table from passing the loop trivially.
    ASSERT_GT(translations::portugueseMessagesCount, 200u);
    for (std::size_t i = 0; i < translations::portugueseMessagesCount; ++i) {
        const translations::MessageEntry& entry = translations::portugueseMessages[i];
        SCOPED_TRACE(std::string(entry.context) + ": " + entry.source);
        EXPECT_EQ(entry.translation, QCoreApplication::translate(entry.context, entry.source).toStdString());
        EXPECT_STRNE(entry.translation, "");
    }
    translations::install(QString());
}

TEST(MessageTable, TranslateSpeaksTheInstalledLanguageAndFillsInTheValues)
{
    ASSERT_TRUE(translations::installMessageTable("pt_BR"));
    // The lookup runs first on the text that still holds %1, and fillIn then puts "20" in its
    // place in the Portuguese result.
    EXPECT_EQ(fillIn(translate("TcpLink", "no connection within %1 s"), {"20"}), "sem conexão em 20 s");
    // A text the table does not have stays English.
    EXPECT_EQ(translate("TcpLink", "a text nobody translated"), "a text nobody translated");
    // An empty name is refused, and lookups then fall back to the English source with %1 left as
    // it is.
    EXPECT_FALSE(translations::installMessageTable(""));
    EXPECT_EQ(translate("TcpLink", "no connection within %1 s"), "no connection within %1 s");
}

class MessageLanguage : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Each case sets or unsets all four variables itself, and clearing them here keeps the
        // last case out of other tests.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            ::unsetenv(name);
    }
};

TEST_F(MessageLanguage, FollowsTheCLibrarysRulesForMessages)
{
    // A null field leaves its variable unset, and an expected "" means no supported language. The
    // cases show that LC_ALL beats LC_MESSAGES, which beats LANG; that pt_PT still maps to pt_BR;
    // that the first entry of LANGUAGE decides; and that LANGUAGE is ignored under C or POSIX.
    const struct {
        const char* language;
        const char* all;
        const char* messages;
        const char* lang;
        const char* expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, "pt_BR.UTF-8", "pt_BR"},
        {nullptr, nullptr, nullptr, "pt_PT.UTF-8", "pt_BR"},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", ""},
        {nullptr, nullptr, "pt_BR.UTF-8", "en_US.UTF-8", "pt_BR"},
        {nullptr, "en_US.UTF-8", "pt_BR.UTF-8", "pt_BR.UTF-8", ""},
        {"pt_BR:en", nullptr, nullptr, "en_US.UTF-8", "pt_BR"},
        {"en:pt_BR", nullptr, nullptr, "pt_BR.UTF-8", ""},
        {"pt_BR", nullptr, nullptr, "C.UTF-8", ""}, // LANGUAGE counts only with a real locale
        {"pt_BR", "POSIX", nullptr, nullptr, ""},
        {nullptr, nullptr, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        const auto set = [](const char* name, const char* value) {
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        };
        set("LANGUAGE", c.language);
        set("LC_ALL", c.all);
        set("LC_MESSAGES", c.messages);
        set("LANG", c.lang);
        // The failure message prints the four values, with "-" for each one that is unset.
        EXPECT_EQ(translations::messageLanguage(), c.expected)
            << (c.language ? c.language : "-") << " " << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-")
            << " " << (c.lang ? c.lang : "-");
    }
}

} // namespace
