// What a screen reader gets from the real updater over the desktop's
// accessibility bus: the program on an X server of its own (Xvfb, the xcb
// platform: the offscreen one starts no accessibility bridge), a private
// session bus that starts the accessibility bus, and this test reading the
// accessible tree as a reader does, over D-Bus. Where a piece is missing on
// the machine the test is skipped, saying which.
#include "tests/simsupport/sim_process.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <vector>

namespace {

const QString AccessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");

// One object of the accessible tree, as a reader sees it.
struct Node {
    QString bus;
    QString path;
    QString role;  // the role's name: "push button", "progress bar", ...
    QString name;
    QString description;
};

std::ostream& operator<<(std::ostream& os, const Node& node)
{
    return os << node.role.toStdString() << " \"" << node.name.toStdString() << "\" (\""
              << node.description.toStdString() << "\")";
}

// A program this test starts, ended (and waited for) with the test.
class Started {
public:
    explicit Started(const QProcessEnvironment& environment) { m_process.setProcessEnvironment(environment); }
    ~Started()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }
    QProcess& process() { return m_process; }
    // The first line the program writes on its standard output, within timeoutMs.
    QString firstLine(int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_process.canReadLine() && clock.elapsed() < timeoutMs)
            m_process.waitForReadyRead(100);
        return QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }

private:
    QProcess m_process;
};

class Reader {
public:
    explicit Reader(QDBusConnection bus) : m_bus(std::move(bus)) {}

    QVariant property(const QString& bus, const QString& path, const QString& interface, const QString& name) const
    {
        QDBusMessage get = QDBusMessage::createMethodCall(bus, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << interface << name;
        const QDBusMessage reply = m_bus.call(get, QDBus::Block, 2000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
    }

    std::vector<std::pair<QString, QString>> children(const QString& bus, const QString& path) const
    {
        const QDBusMessage reply = m_bus.call(
            QDBusMessage::createMethodCall(bus, path, AccessibleInterface, QStringLiteral("GetChildren")), QDBus::Block,
            2000);
        std::vector<std::pair<QString, QString>> found;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return found;
        const QDBusArgument list = qvariant_cast<QDBusArgument>(reply.arguments().first());
        list.beginArray();
        while (!list.atEnd()) {
            QString childBus;
            QDBusObjectPath childPath;
            list.beginStructure();
            list >> childBus >> childPath;
            list.endStructure();
            found.emplace_back(childBus, childPath.path());
        }
        list.endArray();
        return found;
    }

    Node node(const QString& bus, const QString& path) const
    {
        const QDBusMessage role = m_bus.call(
            QDBusMessage::createMethodCall(bus, path, AccessibleInterface, QStringLiteral("GetRoleName")), QDBus::Block,
            2000);
        return {bus, path, role.arguments().value(0).toString(),
                property(bus, path, AccessibleInterface, QStringLiteral("Name")).toString(),
                property(bus, path, AccessibleInterface, QStringLiteral("Description")).toString()};
    }

    // The application's whole tree, its root first.
    std::vector<Node> tree(const QString& bus, const QString& root) const
    {
        std::vector<Node> nodes;
        std::vector<std::pair<QString, QString>> pending {{bus, root}};
        while (!pending.empty() && nodes.size() < 2000) {
            const auto [nodeBus, path] = pending.back();
            pending.pop_back();
            nodes.push_back(node(nodeBus, path));
            for (const auto& child : children(nodeBus, path))
                pending.push_back(child);
        }
        return nodes;
    }

    // The updater's application object among those the registry knows.
    std::optional<std::pair<QString, QString>> application(const QString& name) const
    {
        for (const auto& [bus, path] :
             children(QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")))
            if (property(bus, path, AccessibleInterface, QStringLiteral("Name")).toString() == name)
                return std::make_pair(bus, path);
        return std::nullopt;
    }

    bool call(const Node& node, const QString& interface, const QString& method, const QVariantList& arguments) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(node.bus, node.path, interface, method);
        message.setArguments(arguments);
        return m_bus.call(message, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
    }

private:
    QDBusConnection m_bus;
};

QString FindProgram(const QString& name, const QStringList& folders = {})
{
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() && !folders.isEmpty() ? QStandardPaths::findExecutable(name, folders) : found;
}

const Node* Find(const std::vector<Node>& nodes, const std::function<bool(const Node&)>& wanted)
{
    for (const Node& node : nodes)
        if (wanted(node))
            return &node;
    return nullptr;
}

std::string Listing(const std::vector<Node>& nodes)
{
    std::ostringstream out;
    for (const Node& node : nodes)
        if (!node.name.isEmpty() || !node.description.isEmpty())
            out << "  " << node << "\n";
    return out.str();
}

TEST(ScreenReader, ReadsTheWindowOverTheAccessibilityBus)
{
    const QString xvfb = FindProgram(QStringLiteral("Xvfb"));
    const QString busDaemon = FindProgram(QStringLiteral("dbus-daemon"));
    const QString busLauncher = FindProgram(QStringLiteral("at-spi-bus-launcher"),
                                            {QStringLiteral("/usr/libexec"), QStringLiteral("/usr/lib/at-spi2-core")});
    if (xvfb.isEmpty() || busDaemon.isEmpty() || busLauncher.isEmpty())
        GTEST_SKIP() << "needs Xvfb (xvfb), dbus-daemon (dbus) and at-spi-bus-launcher (at-spi2-core)";

    // Everything the buses and the window write goes into a folder of the test's own.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(name), home.path());
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));

    // An X server on a display nobody uses: it says which.
    Started display(environment);
    display.process().start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                   QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                   QStringLiteral("tcp")});
    const QString displayNumber = display.firstLine(5000);
    ASSERT_FALSE(displayNumber.isEmpty()) << "Xvfb did not start";
    environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + displayNumber);

    // A session bus of the test's own; it starts the accessibility bus when asked.
    Started sessionBus(environment);
    sessionBus.process().start(busDaemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                           QStringLiteral("--print-address=1")});
    const QString sessionAddress = sessionBus.firstLine(5000);
    ASSERT_FALSE(sessionAddress.isEmpty()) << "the session bus did not start";
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress);
    QDBusConnection session = QDBusConnection::connectToBus(sessionAddress, QStringLiteral("test-session"));
    ASSERT_TRUE(session.isConnected());
    const QDBusMessage busAddress =
        session.call(QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                    QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
                     QDBus::Block, 5000);
    if (busAddress.type() != QDBusMessage::ReplyMessage)
        GTEST_SKIP() << "no accessibility bus: " << busAddress.errorMessage().toStdString();
    QDBusConnection a11y =
        QDBusConnection::connectToBus(busAddress.arguments().value(0).toString(), QStringLiteral("test-a11y"));
    ASSERT_TRUE(a11y.isConnected());
    const Reader reader(a11y);

    // A board on 127.0.0.1, for the link's indicator to change.
    SimProcess board;

    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    Started updater(environment);
    updater.process().setProcessChannelMode(QProcess::ForwardedErrorChannel);
    updater.process().start(QStringLiteral(KTR_UPDATER_EXECUTABLE), {});
    ASSERT_TRUE(updater.process().waitForStarted(5000));

    // The window is in the tree once its controls are. A sanitized program
    // starting on a busy computer may take many seconds to get there: the
    // deadline only bounds a failure.
    std::vector<Node> nodes;
    QElapsedTimer clock;
    clock.start();
    const auto named = [&](const QString& name) {
        return Find(nodes, [&](const Node& node) { return node.name == name; });
    };
    while (clock.elapsed() < 30000) {
        if (const auto app = reader.application(QStringLiteral("ktr06-updater"))) {
            nodes = reader.tree(app->first, app->second);
            if (named(QStringLiteral("Atualizar banco 2")))
                break;
        }
        if (updater.process().state() == QProcess::NotRunning)
            break;
        QThread::msleep(100);
    }
    ASSERT_TRUE(named(QStringLiteral("Atualizar banco 2")))
        << "the window did not reach the accessibility bus; read:\n" << Listing(nodes);
    SCOPED_TRACE(Listing(nodes));

    // The two "Atualizar" buttons told apart, by name and by what they do.
    const Node* bank1 = named(QStringLiteral("Atualizar banco 1"));
    const Node* bank2 = named(QStringLiteral("Atualizar banco 2"));
    ASSERT_TRUE(bank1 && bank2);
    for (const Node* button : {bank1, bank2})
        EXPECT_EQ(button->role, QStringLiteral("push button")) << *button;
    EXPECT_EQ(bank1->description, QStringLiteral("Apaga o banco 1 e grava nele o novo firmware"));
    EXPECT_EQ(bank2->description, QStringLiteral("Apaga o banco 2 e grava nele o novo firmware"));

    // Where the technician types, each box says what it takes.
    const auto entry = [&](const QString& name) {
        return Find(nodes, [&](const Node& node) { return node.name == name && node.role == QStringLiteral("text"); });
    };
    const Node* portBox = entry(QStringLiteral("Porta serial"));
    const Node* addressBox = entry(QString::fromUtf8("Endereço da placa"));
    EXPECT_TRUE(portBox) << "no text box named Porta serial";
    ASSERT_TRUE(addressBox) << "no text box named Endereço da placa";

    // The gauge, a progress bar with its value and its range.
    const Node* gauge = named(QString::fromUtf8("Progresso da gravação"));
    ASSERT_TRUE(gauge);
    EXPECT_EQ(gauge->role, QStringLiteral("progress bar"));
    const QString valueInterface = QStringLiteral("org.a11y.atspi.Value");
    const QVariant current = reader.property(gauge->bus, gauge->path, valueInterface, QStringLiteral("CurrentValue"));
    ASSERT_TRUE(current.isValid()) << "the progress bar has no value";
    EXPECT_EQ(current.toDouble(), 0.0);
    EXPECT_EQ(reader.property(gauge->bus, gauge->path, valueInterface, QStringLiteral("MaximumValue")).toDouble(), 100.0);

    // The indicators say the links' state, and follow it: the reader types
    // the board's address and presses "Conectar ethernet" as a technician
    // with a screen reader does.
    EXPECT_TRUE(named(QString::fromUtf8("Ligação serial: fechada")));
    EXPECT_TRUE(named(QString::fromUtf8("Ligação de rede: desconectada")));
    const Node* connect = named(QStringLiteral("Conectar ethernet"));
    ASSERT_TRUE(connect);
    ASSERT_TRUE(reader.call(*addressBox, QStringLiteral("org.a11y.atspi.EditableText"),
                            QStringLiteral("SetTextContents"),
                            {QStringLiteral("127.0.0.1:%1").arg(board.tcpPort())}));
    ASSERT_TRUE(reader.call(*connect, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {0}));
    const QString connected = QString::fromUtf8("Ligação de rede: conectada");
    clock.restart();
    bool saysConnected = false;
    while (!saysConnected && clock.elapsed() < 30000) {  // a busy machine may take seconds
        QThread::msleep(50);
        for (const Node& node : nodes)
            if (node.role == QStringLiteral("filler") || node.name.startsWith(QString::fromUtf8("Ligação de rede")))
                saysConnected |= reader.node(node.bus, node.path).name == connected;
    }
    EXPECT_TRUE(saysConnected) << "the network indicator did not say the link is connected";
}

} // namespace
