// The details of ktr06-flash's verdicts and JSON lines that scripts and
// support read: the system's code behind a link that cannot be opened, the
// real size of an image refused as too large, and JSON values that stay the
// same in every language.
#include "tests/cli/flash_process.h"
#include "tests/cli/flash_sim.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cerrno>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QJsonObject jsonEvent(const std::string& out, const char* name)
{
    for (const std::string& line : linesOf(out)) {
        const QJsonObject event = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (event["event"].toString() == QLatin1String(name))
            return event;
    }
    return {};
}

// A port on 127.0.0.1 that nothing listens on: bound once, then let go.
int closedLoopbackPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// Every verdict's keys, whatever ended the run.
QStringList verdictKeys()
{
    QStringList keys {"event",     "target",     "elapsed_ms", "result",  "exit_code", "message",  "hints", "duration_ms",
                      "ending",    "bank_state", "next_step", "line",      "errors",  "link_end", "system_error"};
    keys.sort();
    return keys;
}

struct UnopenedCase {
    const char* name;
    std::function<QStringList()> arguments;
    int systemError;
    const char* reason;
};

const UnopenedCase unopenedCases[] = {
    {"RefusedConnection",
     [] { return QStringList {"--host", QStringLiteral("127.0.0.1:%1").arg(closedLoopbackPort()), "probe"}; },
     ECONNREFUSED, "Connection refused"},
    {"MissingSerialPort", [] { return QStringList {"--port", "/dev/ktr06-no-such-port", "probe"}; }, ENOENT,
     "cannot open /dev/ktr06-no-such-port"},
};

class Unopened : public ::testing::TestWithParam<UnopenedCase> {};

// A link that cannot be opened carries the system's code in the JSON verdict.
TEST_P(Unopened, VerdictCarriesTheSystemsCode)
{
    const UnopenedCase& c = GetParam();
    RunOptions options;
    options.environment = inLanguage("C");
    const ProcessResult run = runFlash(c.arguments() << "--json", options);
    EXPECT_EQ(run.exitCode, 3) << run.err;
    const QJsonObject verdict = jsonEvent(run.out, "verdict");
    EXPECT_EQ(verdict["result"].toString(), "link_failed") << run.out;
    EXPECT_EQ(verdict["system_error"].toInt(), c.systemError) << run.out;
    EXPECT_TRUE(contains(verdict["message"].toString().toStdString(), c.reason)) << run.out;
    // The account of a link that never opened, as for any other ending.
    EXPECT_EQ(verdict["ending"].toString(), "link_failed") << run.out;
    EXPECT_EQ(verdict["bank_state"].toString(), "untouched") << run.out;
    EXPECT_EQ(verdict["next_step"].toString(), "check_link") << run.out;
    EXPECT_TRUE(verdict["line"].isNull()) << run.out;
    EXPECT_EQ(verdict.keys(), verdictKeys());
}

INSTANTIATE_TEST_SUITE_P(Links, Unopened, ::testing::ValuesIn(unopenedCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A 50 MB --image is refused with its own size, not the size read before
// the limit stopped the reading; nothing reaches the board.
TEST(OversizedImage, IsRefusedWithItsOwnSize)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("huge.hex");
    QFile huge(path);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(50 * 1000 * 1000));
    huge.close();
    auto sim = startSim();
    const ProcessResult run =
        runFlash(linkArguments(Link::Network, *sim) << "write" << "--bank" << "1" << "--yes" << "--image" << path);
    EXPECT_EQ(run.exitCode, 6) << run.err;
    EXPECT_TRUE(contains(run.err, "(50000000 bytes, at most 16777216)")) << run.err;
    EXPECT_EQ(sim->stop().bytesReceived, 0);
}

// The start line's values are the same under LANG=C and in Portuguese: the
// updater's version and the carried image's name are no words of a language.
TEST(JsonValues, DoNotChangeWithTheLanguage)
{
    QJsonObject starts[2];
    const char* languages[] = {"C", "pt_BR.UTF-8"};
    for (int i = 0; i < 2; ++i) {
        auto sim = startSim();
        RunOptions options;
        options.environment = inLanguage(QString::fromLatin1(languages[i]));
        // Bank 1 already holds the carried version: nothing is written.
        const ProcessResult run = runFlash(linkArguments(Link::Network, *sim) << "write" << "--bank" << "1" << "--yes"
                                                                              << "--skip-current" << "--json",
                                           options);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        starts[i] = jsonEvent(run.out, "start");
    }
    EXPECT_EQ(starts[0]["image"], starts[1]["image"]);
    EXPECT_EQ(starts[0]["updater"], starts[1]["updater"]);
    EXPECT_EQ(starts[0]["image"].toString(), "carried firmware V5.6");
    EXPECT_FALSE(starts[0]["updater"].toString().contains("Atualizador")) << starts[0]["updater"].toString().toStdString();
}

} // namespace
