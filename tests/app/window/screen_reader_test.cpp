// What a screen reader gets from the real updater over the desktop's
// accessibility bus: the program on an X server of its own (Xvfb, the xcb
// platform: the offscreen one starts no accessibility bridge), a private
// session bus that starts the accessibility bus, and this test reading the
// accessible tree as a reader does, over D-Bus. Where a piece is missing on
// the machine the test is skipped, saying which.
#include "tests/simsupport/sim_process.h"
#include "tests/support/xvfb_display.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

// Readable failure messages for what the reader is told.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

const QString AccessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");

// One object of the accessible tree, as a reader sees it.
struct Node {
    QString bus;
    QString path;
    QString role; // the role's name: "push button", "progress bar", ...
    QString name;
    QString description;
    int depth = 0;                     // below the application
    std::vector<std::size_t> children; // where they are in the tree read, in the order given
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
        const QDBusMessage reply
            = m_bus.call(QDBusMessage::createMethodCall(bus, path, AccessibleInterface, QStringLiteral("GetChildren")),
                         QDBus::Block, 2000);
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
        const QDBusMessage role
            = m_bus.call(QDBusMessage::createMethodCall(bus, path, AccessibleInterface, QStringLiteral("GetRoleName")),
                         QDBus::Block, 2000);
        return {bus,
                path,
                role.arguments().value(0).toString(),
                property(bus, path, AccessibleInterface, QStringLiteral("Name")).toString(),
                property(bus, path, AccessibleInterface, QStringLiteral("Description")).toString(),
                0,
                {}};
    }

    // The application's whole tree in the order a reader walks it: each
    // object, then its children in their order.
    std::vector<Node> tree(const QString& bus, const QString& root) const
    {
        std::vector<Node> nodes;
        walk(bus, root, 0, nodes);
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

    // The key that presses an object, as the reader is told it.
    QString keyBinding(const Node& node) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            node.bus, node.path, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("GetKeyBinding"));
        message << 0;
        return m_bus.call(message, QDBus::Block, 2000).arguments().value(0).toString();
    }

    bool call(const Node& node, const QString& interface, const QString& method, const QVariantList& arguments) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(node.bus, node.path, interface, method);
        message.setArguments(arguments);
        return m_bus.call(message, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
    }

private:
    std::size_t walk(const QString& bus, const QString& path, int depth, std::vector<Node>& nodes) const
    {
        const std::size_t at = nodes.size();
        nodes.push_back(node(bus, path));
        nodes[at].depth = depth;
        if (depth < 40 && nodes.size() < 2000)
            for (const auto& [childBus, childPath] : children(bus, path)) {
                const std::size_t child = walk(childBus, childPath, depth + 1, nodes);
                nodes[at].children.push_back(child);
            }
        return at;
    }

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

// The tree as a reader walks it, one object a line, indented by depth.
std::string Listing(const std::vector<Node>& nodes)
{
    std::ostringstream out;
    for (const Node& node : nodes)
        out << std::string(2 * static_cast<std::size_t>(node.depth) + 2, ' ') << node << "\n";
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

    // An X server on a display of the test's own (started again if a start
    // fails), ended after the programs that use it.
    std::unique_ptr<XvfbDisplay> display;
    try {
        display = std::make_unique<XvfbDisplay>();
    } catch (const std::runtime_error& failure) {
        FAIL() << failure.what();
    }
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display->name()));

    // A session bus of the test's own; it starts the accessibility bus when asked.
    Started sessionBus(environment);
    sessionBus.process().start(
        busDaemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // A loaded machine may take seconds to start it: the wait only bounds a failure.
    const QString sessionAddress = sessionBus.firstLine(60000);
    ASSERT_FALSE(sessionAddress.isEmpty()) << "the session bus did not start";
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress);
    QDBusConnection session = QDBusConnection::connectToBus(sessionAddress, QStringLiteral("test-session"));
    ASSERT_TRUE(session.isConnected());
    const QDBusMessage busAddress
        = session.call(QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
                       QDBus::Block, 5000);
    if (busAddress.type() != QDBusMessage::ReplyMessage)
        GTEST_SKIP() << "no accessibility bus: " << busAddress.errorMessage().toStdString();
    QDBusConnection a11y
        = QDBusConnection::connectToBus(busAddress.arguments().value(0).toString(), QStringLiteral("test-a11y"));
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
    const auto named
        = [&](const QString& name) { return Find(nodes, [&](const Node& node) { return node.name == name; }); };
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
    ASSERT_TRUE(named(QStringLiteral("Atualizar banco 2"))) << "the window did not reach the accessibility bus; read:\n"
                                                            << Listing(nodes);
    SCOPED_TRACE(Listing(nodes));
    // For a look at the whole: the tree read, written where asked.
    if (const QString listing = qEnvironmentVariable("KTR_SCREEN_READER_TREE"); !listing.isEmpty()) {
        QFile file(listing);
        if (file.open(QIODevice::WriteOnly | QIODevice::Text))
            file.write(QByteArray::fromStdString(Listing(nodes)));
    }

    // The two "Atualizar" buttons told apart, by name and by what they do.
    const Node* bank1 = named(QStringLiteral("Atualizar banco 1"));
    const Node* bank2 = named(QStringLiteral("Atualizar banco 2"));
    ASSERT_TRUE(bank1 && bank2);
    for (const Node* button : {bank1, bank2})
        EXPECT_EQ(button->role, QStringLiteral("push button")) << *button;
    EXPECT_EQ(bank1->description, QStringLiteral("Apaga o banco 1 e grava nele o novo firmware"));
    EXPECT_EQ(bank2->description, QStringLiteral("Apaga o banco 2 e grava nele o novo firmware"));

    // The page as a sighted technician reads it: the groups under their
    // captions, from the top left, each holding what is drawn inside it in
    // the order it is drawn; the link boxes known by their labels, not by the
    // text they hold; the indicators a status saying the link's state.
    using Heard = std::pair<QString, QString>; // role, name
    const auto heardUnder = [&](const Node& parent) {
        std::vector<Heard> heard;
        for (std::size_t child : parent.children)
            heard.emplace_back(nodes[child].role, nodes[child].name);
        return heard;
    };
    const auto U = [](const char* text) { return QString::fromUtf8(text); };
    const QString label = U("label"), button = U("push button"), status = U("status bar"), group = U("panel");
    const std::vector<std::pair<QString, std::vector<Heard>>> groups = {
        {U("Status da Atualização"),
         {{label, U("Número")},
          {label, U("10419")},
          {label, U("Registro")},
          {label, U("0")},
          {label, U("Tentativas")},
          {label, U("0")},
          {label, U("Erros")},
          {label, U("0")},
          {U("progress bar"), U("Progresso da gravação")},
          {button, U("Analisar KTR06")}}},
        {U("Comunicação serial"),
         {{status, U("Ligação serial: fechada")}, {U("combo box"), U("Porta serial")}, {button, U("Abrir serial")}}},
        {U("Comunicação rede"),
         {{status, U("Ligação de rede: desconectada")},
          {U("combo box"), U("Endereço da placa")},
          {button, U("Conectar ethernet")}}},
        {U("Bombas"), {{U("list"), U("Bombas")}}},
        {U("Banco 1"), {{label, U("Firmware")}, {button, U("Atualizar banco 1")}}},
        {U("Banco 2"), {{label, U("Firmware")}, {button, U("Atualizar banco 2")}}},
    };
    std::vector<QString> groupsRead;
    for (const Node& node : nodes)
        if (node.role == group)
            groupsRead.push_back(node.name);
    std::vector<QString> captions;
    for (const auto& [caption, children] : groups) {
        captions.push_back(caption);
        const Node* read = Find(nodes, [&](const Node& node) { return node.role == group && node.name == caption; });
        if (!read) {
            ADD_FAILURE() << "no group named " << caption.toStdString();
            continue;
        }
        EXPECT_EQ(heardUnder(*read), children) << "in " << caption.toStdString();
    }
    EXPECT_EQ(groupsRead, captions) << "the groups, in the order read";

    // Nothing that only draws: every frame, panel or filler met says what it
    // is, and the window is the one frame.
    for (const Node& node : nodes) {
        const bool container = node.role == U("frame") || node.role == group || node.role == U("filler");
        EXPECT_FALSE(container && node.name.isEmpty()) << "unnamed: " << node;
        EXPECT_FALSE(node.role == U("frame") && node.depth != 1) << node;
    }

    // The mnemonics of the buttons that can be pressed, each of its own, as a
    // reader is told them (Qt tells none for a button that is off).
    std::set<QString> keys;
    const auto expectKey = [&](const std::vector<Node>& read, const char* name, const char* key) {
        const Node* pressed = Find(read, [&](const Node& node) { return node.role == button && node.name == U(name); });
        ASSERT_TRUE(pressed) << name;
        const QString binding = reader.keyBinding(*pressed);
        EXPECT_EQ(binding, U(key)) << name;
        EXPECT_TRUE(keys.insert(binding).second) << name << "'s key is another's";
    };
    expectKey(nodes, "Abrir serial", "Alt+S");
    expectKey(nodes, "Conectar ethernet", "Alt+E");
    expectKey(nodes, "Close", "Alt+C");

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
    EXPECT_EQ(reader.property(gauge->bus, gauge->path, valueInterface, QStringLiteral("MaximumValue")).toDouble(),
              100.0);

    // The indicators say the links' state, and follow it: the reader types
    // the board's address and presses "Conectar ethernet" as a technician
    // with a screen reader does.
    EXPECT_TRUE(named(QString::fromUtf8("Ligação serial: fechada")));
    EXPECT_TRUE(named(QString::fromUtf8("Ligação de rede: desconectada")));
    const Node* connect = named(QStringLiteral("Conectar ethernet"));
    ASSERT_TRUE(connect);
    ASSERT_TRUE(reader.call(*addressBox, QStringLiteral("org.a11y.atspi.EditableText"),
                            QStringLiteral("SetTextContents"), {QStringLiteral("127.0.0.1:%1").arg(board.tcpPort())}));
    ASSERT_TRUE(reader.call(*connect, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {0}));
    const QString connected = QString::fromUtf8("Ligação de rede: conectada");
    clock.restart();
    bool saysConnected = false;
    // As at start, the deadline only bounds a failure: a busy computer
    // answers many calls slowly.
    while (!saysConnected && clock.elapsed() < 30000) {
        QThread::msleep(50);
        for (const Node& node : nodes)
            if (node.role == status)
                saysConnected |= reader.node(node.bus, node.path).name == connected;
    }
    EXPECT_TRUE(saysConnected) << "the network indicator did not say the link is connected";
    // Connected, "Analisar KTR06" can be pressed, by its own key.
    if (const auto app = reader.application(QStringLiteral("ktr06-updater")))
        expectKey(reader.tree(app->first, app->second), "Analisar KTR06", "Alt+K");

    // The version history, known by its page's tab: the reader opens the page.
    const Node* historyTab
        = Find(nodes, [&](const Node& node) { return node.role == U("page tab") && node.name == U("Atualizações"); });
    ASSERT_TRUE(historyTab);
    ASSERT_TRUE(reader.call(*historyTab, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {0}));
    const auto historyView = [&](const std::vector<Node>& read) {
        return Find(read, [&](const Node& node) { return node.role == U("text") && node.name == U("Atualizações"); });
    };
    std::vector<Node> shown;
    clock.restart();
    while (!historyView(shown) && clock.elapsed() < 30000) {
        QThread::msleep(50);
        if (const auto app = reader.application(QStringLiteral("ktr06-updater")))
            shown = reader.tree(app->first, app->second);
    }
    EXPECT_TRUE(historyView(shown)) << "no text named Atualizações once its page is shown; read:\n" << Listing(shown);
}

} // namespace
