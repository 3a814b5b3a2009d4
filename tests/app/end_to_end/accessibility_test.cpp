// What a screen reader gets from the window, read through Qt's accessibility
// interfaces: every control it can reach named, the groups by their captions
// and nothing that only draws, the two bank buttons told apart, the link boxes
// known by their labels, the indicators a status saying the links' state, the
// gauge a progress bar with its value; and the keyboard: the Tab key going as
// the eye reads the window, a mnemonic of its own on each main button, the
// focus after "Analisar KTR06" where the next step is.
#include "tests/app/end_to_end/board_window_fixture.h"

#include "tests/net/loopback_peer.h"
#include "ui/gauge.h"
#include "ui/shape.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <set>
#include <sstream>

namespace {

QAccessibleInterface* Interface(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

QString Said(QObject* object, QAccessible::Text what = QAccessible::Name)
{
    QAccessibleInterface* accessible = Interface(object);
    return accessible ? accessible->text(what) : QString();
}

// What a reader hears of one object: its role and its name.
struct Heard {
    QAccessible::Role role;
    QString name;
    bool operator==(const Heard&) const = default;
};

void PrintTo(const Heard& heard, std::ostream* os)
{
    *os << "role 0x" << std::hex << int(heard.role) << std::dec << " \"" << heard.name.toStdString() << '"';
}

std::vector<Heard> ChildrenHeard(QObject* object)
{
    std::vector<Heard> heard;
    QAccessibleInterface* parent = Interface(object);
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (QAccessibleInterface* child = parent->child(i))
            heard.push_back({child->role(), child->text(QAccessible::Name)});
    return heard;
}

// Every object a reader walking down from `root` meets.
void Walk(QAccessibleInterface* root, std::vector<QAccessibleInterface*>& met)
{
    met.push_back(root);
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        EXPECT_NE(child, nullptr) << "child " << i << " of " << root->text(QAccessible::Name).toStdString();
        if (!child)
            continue;
        // A child is where its parent says.
        EXPECT_EQ(root->indexOfChild(child), i) << child->text(QAccessible::Name).toStdString();
        Walk(child, met);
    }
}

void Activate(QWidget& window)
{
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 5000));
}

// The control the keyboard's focus is on: an editable box rather than its edit field.
QWidget* Focused()
{
    QWidget* focus = QApplication::focusWidget();
    if (focus && qobject_cast<QComboBox*>(focus->parentWidget()))
        return focus->parentWidget();
    return focus;
}

std::string Named(const MainWindowControls& c, const QWidget* w)
{
    if (!w)
        return "nothing";
    if (w == c.pages->tabBar())
        return "the page tabs";
    return w->objectName().toStdString();
}

} // namespace

TEST_F(WindowTest, EveryControlAScreenReaderReachesHasANameOfItsOwn)
{
    const MainWindowControls& c = Window().controls();
    QStringList buttonNames;
    for (QWidget* widget : Window().findChildren<QWidget*>()) {
        // A combo box's drop-down list is a window of its own, reached only open.
        if (!(widget->focusPolicy() & Qt::TabFocus) || widget->window() != &Window())
            continue;
        const QString name = Said(widget);
        EXPECT_FALSE(name.trimmed().isEmpty())
            << widget->objectName().toStdString() << " (" << widget->metaObject()->className() << ") has no name";
        if (qobject_cast<QAbstractButton*>(widget))
            buttonNames << name;
    }
    for (const QString& name : buttonNames)
        EXPECT_EQ(buttonNames.count(name), 1) << "two buttons are both called " << name.toStdString();

    // The two "Atualizar" buttons, the bank each updates.
    EXPECT_EQ(ShownCaption(c.bank1UpdateButton), QStringLiteral("Atualizar"));
    EXPECT_EQ(Said(c.bank1UpdateButton), QStringLiteral("Atualizar banco 1"));
    EXPECT_EQ(Said(c.bank2UpdateButton), QStringLiteral("Atualizar banco 2"));
    EXPECT_TRUE(Said(c.bank1UpdateButton, QAccessible::Description).contains(QStringLiteral("banco 1")));
    EXPECT_FALSE(Said(c.probeButton, QAccessible::Description).isEmpty());
    // The edit boxes, labelled where the technician types.
    EXPECT_EQ(Said(c.serialPortBox->lineEdit()), QStringLiteral("Porta serial"));
    EXPECT_EQ(Said(c.addressBox->lineEdit()), QString::fromUtf8("Endereço da placa"));
    // The counters' values say what they count.
    EXPECT_EQ(Said(c.recordValue, QAccessible::Description), QStringLiteral("Registro"));
}

// The page as a sighted technician reads it: six groups under their
// captions, each holding what is drawn inside it, in the order it is drawn.
TEST_F(WindowTest, TheGroupsAreKnownByTheirCaptionsAndHoldTheirControls)
{
    using R = QAccessible::Role;
    const MainWindowControls& c = Window().controls();
    const auto U = [](const char* text) { return QString::fromUtf8(text); };
    const struct {
        Panel* group;
        QString caption;
        std::vector<Heard> children;
    } groups[] = {
        {c.updateStatusGroup,
         U("Status da Atualização"),
         {{R::StaticText, U("Número")},
          {R::StaticText, U("10419")},
          {R::StaticText, U("Registro")},
          {R::StaticText, U("0")},
          {R::StaticText, U("Tentativas")},
          {R::StaticText, U("0")},
          {R::StaticText, U("Erros")},
          {R::StaticText, U("0")},
          {R::ProgressBar, U("Progresso da gravação")},
          {R::PushButton, U("Analisar KTR06")}}},
        {c.serialGroup,
         U("Comunicação serial"),
         {{R::StatusBar, U("Ligação serial: fechada")},
          {R::ComboBox, U("Porta serial")},
          {R::PushButton, U("Abrir serial")}}},
        {c.networkGroup,
         U("Comunicação rede"),
         {{R::StatusBar, U("Ligação de rede: desconectada")},
          {R::ComboBox, U("Endereço da placa")},
          {R::PushButton, U("Conectar ethernet")}}},
        {c.pumpGroup, U("Bombas"), {{R::List, U("Bombas")}}},
        {c.bank1Group, U("Banco 1"), {{R::StaticText, U("Firmware")}, {R::PushButton, U("Atualizar banco 1")}}},
        {c.bank2Group, U("Banco 2"), {{R::StaticText, U("Firmware")}, {R::PushButton, U("Atualizar banco 2")}}},
    };
    std::vector<Heard> page;
    for (const auto& g : groups) {
        SCOPED_TRACE(g.caption.toStdString());
        ASSERT_NE(Interface(g.group), nullptr);
        EXPECT_EQ(Interface(g.group)->role(), QAccessible::Grouping);
        EXPECT_EQ(Said(g.group), g.caption);
        EXPECT_EQ(ChildrenHeard(g.group), g.children);
        page.push_back({QAccessible::Grouping, g.caption});
    }
    // The page: the groups from the top left, then the close button below it.
    page.push_back({QAccessible::PushButton, U("Close")});
    EXPECT_EQ(ChildrenHeard(c.mainPage), page);
}

// Title strips, their lines, the panels that only hold a row or a bank's
// controls, the separators and the banner picture draw; a reader walking the
// whole window meets none of them, and every object it meets is where its
// parent says.
TEST_F(WindowTest, AReaderMeetsNothingThatOnlyDraws)
{
    const MainWindowControls& c = Window().controls();
    std::vector<QAccessibleInterface*> met;
    Walk(Interface(&Window()), met);
    std::set<QObject*> reached;
    for (QAccessibleInterface* object : met)
        reached.insert(object->object());

    const std::vector<std::pair<const char*, QWidget*>> drawing = {
        {"banner picture", c.bannerPicture},
        {"status title", c.updateStatusTitle},
        {"status title line", c.updateStatusTitleLine},
        {"record count row", c.recordCountRow},
        {"record count separator", c.recordCountSeparator},
        {"record row", c.recordRow},
        {"record separator", c.recordSeparator},
        {"attempts row", c.attemptsRow},
        {"attempts separator", c.attemptsSeparator},
        {"errors row", c.errorsRow},
        {"errors separator", c.errorsSeparator},
        {"serial title", c.serialTitle},
        {"serial title line", c.serialTitleLine},
        {"network title", c.networkTitle},
        {"network title line", c.networkTitleLine},
        {"pump title", c.pumpTitle},
        {"pump title line", c.pumpTitleLine},
        {"bank 1 title", c.bank1Title},
        {"bank 1 title line", c.bank1TitleLine},
        {"bank 1 body", c.bank1Body},
        {"bank 2 title", c.bank2Title},
        {"bank 2 title line", c.bank2TitleLine},
        {"bank 2 body", c.bank2Body},
    };
    for (const auto& [name, widget] : drawing)
        EXPECT_FALSE(reached.count(widget)) << "a reader meets the " << name;

    // What they hold is met all the same: the counters, the bank's controls.
    for (QWidget* held : std::initializer_list<QWidget*> {c.recordCountCaption, c.recordCountValue, c.errorsValue,
                                                          c.bank1VersionLabel, c.bank2UpdateButton, c.bannerTitle})
        EXPECT_TRUE(reached.count(held)) << held->objectName().toStdString() << " is not met";

    // Every frame, panel or filler a reader meets says what it is, but for
    // the two pages, which their tabs name.
    for (QAccessibleInterface* object : met) {
        const QAccessible::Role role = object->role();
        if (role != QAccessible::Border && role != QAccessible::Grouping && role != QAccessible::Pane
            && role != QAccessible::Client)
            continue;
        if (object->object() == c.mainPage || object->object() == c.historyPage)
            continue;
        EXPECT_FALSE(object->text(QAccessible::Name).isEmpty())
            << "an unnamed " << object->object()->metaObject()->className() << " \""
            << object->object()->objectName().toStdString() << "\"";
    }
}

TEST_F(WindowTest, TheBoxesAreKnownByTheirLabelsNotByTheirText)
{
    const MainWindowControls& c = Window().controls();
    const struct {
        QComboBox* box;
        QString label;
        QString typed;
    } boxes[] = {
        {c.serialPortBox, QStringLiteral("Porta serial"), QStringLiteral("/dev/ttyUSB3")},
        {c.addressBox, QString::fromUtf8("Endereço da placa"), QStringLiteral("10.0.0.7:1771")},
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.label.toStdString());
        QAccessibleInterface* box = Interface(b.box);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->role(), QAccessible::ComboBox);
        EXPECT_EQ(box->text(QAccessible::Name), b.label);
        EXPECT_EQ(box->text(QAccessible::Value), b.box->currentText());
        b.box->setEditText(b.typed);
        EXPECT_EQ(box->text(QAccessible::Name), b.label);
        EXPECT_EQ(box->text(QAccessible::Value), b.typed);
        // Its edit field, where the text is, and its list, as Qt gives them.
        ASSERT_EQ(box->childCount(), 2);
        EXPECT_EQ(box->child(1)->object(), b.box->lineEdit());
        EXPECT_EQ(box->child(1)->text(QAccessible::Value), b.typed);
        EXPECT_EQ(box->child(0)->object(), b.box->view());
        EXPECT_TRUE(box->actionInterface()
                    && box->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    }

    // The version history, known by its page's tab.
    c.pages->setCurrentWidget(c.historyPage);
    ASSERT_NE(Window().controls().historyView, nullptr);
    EXPECT_EQ(Said(Window().controls().historyView), QString::fromUtf8("Atualizações"));
}

// Tab goes as the eye reads the window: the tabs, then the page from the top
// and along each row from the left; Shift+Tab the same way back. The close
// button below the page, which nobody sees, is never reached.
TEST_F(WindowTest, TheTabKeyGoesAsTheEyeReadsTheWindow)
{
    const MainWindowControls& c = Window().controls();
    Activate(Window());
    EXPECT_EQ(Focused(), c.serialPortBox) << "at start: " << Named(c, Focused());

    for (QPushButton* button : {c.probeButton, c.bank1UpdateButton, c.bank2UpdateButton})
        button->setEnabled(true);
    const std::vector<QWidget*> order
        = {c.pages->tabBar(), c.serialPortBox, c.openSerialButton,  c.addressBox,       c.connectButton,
           c.probeButton,     c.pumpList,      c.bank1UpdateButton, c.bank2UpdateButton};
    // Each comes after the one before on the screen: lower down, or level
    // with it (tops within a few pixels) and to its right.
    for (std::size_t i = 1; i < order.size(); ++i) {
        const QPoint before = order[i - 1]->mapTo(&Window(), QPoint(0, 0));
        const QPoint after = order[i]->mapTo(&Window(), QPoint(0, 0));
        const bool level = std::abs(after.y() - before.y()) <= 4;
        EXPECT_TRUE(level ? after.x() > before.x() : after.y() > before.y())
            << Named(c, order[i]) << " is not after " << Named(c, order[i - 1]) << " on the screen";
    }

    for (const bool back : {false, true}) {
        SCOPED_TRACE(back ? "Shift+Tab" : "Tab");
        order.front()->setFocus(Qt::OtherFocusReason);
        std::vector<QWidget*> reached {Focused()};
        for (std::size_t step = 0; step < order.size(); ++step) {
            QTest::keyClick(QApplication::focusWidget(), back ? Qt::Key_Backtab : Qt::Key_Tab,
                            back ? Qt::ShiftModifier : Qt::NoModifier);
            reached.push_back(Focused());
        }
        std::vector<QWidget*> expected = order;
        if (back)
            std::reverse(expected.begin() + 1, expected.end());
        expected.push_back(order.front()); // round to the start
        std::ostringstream seen;
        for (QWidget* w : reached)
            seen << Named(c, w) << ' ';
        EXPECT_EQ(reached, expected) << "went " << seen.str();
    }
}

// The main buttons' mnemonics: each its own letter, the close button's too;
// the "&" only underlines, the caption keeps the letters it has; the mnemonic
// presses its button. A link button keeps its letter under every caption.
TEST_F(WindowTest, EachMainButtonHasAMnemonicOfItsOwn)
{
    const MainWindowControls& c = Window().controls();
    // Harmless presses: a port that does not exist, an address refused before
    // any connection, no link for the board commands.
    c.serialPortBox->setEditText(QStringLiteral("/dev/ktr06-no-such-device"));
    c.addressBox->setEditText(QStringLiteral("999.1.1.1"));
    const struct {
        QPushButton* button;
        const char* caption;
        Qt::Key key;
    } buttons[] = {
        {c.openSerialButton, "Abrir serial", Qt::Key_S}, {c.connectButton, "Conectar ethernet", Qt::Key_E},
        {c.probeButton, "Analisar KTR06", Qt::Key_K},    {c.bank1UpdateButton, "Atualizar", Qt::Key_A},
        {c.bank2UpdateButton, "Atualizar", Qt::Key_T},   {c.closeButton, "Close", Qt::Key_C},
    };
    std::set<QKeySequence> keys;
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.caption);
        EXPECT_EQ(ShownCaption(b.button), QString::fromUtf8(b.caption));
        const QKeySequence mnemonic = QKeySequence::mnemonic(b.button->text());
        EXPECT_EQ(mnemonic, QKeySequence(Qt::AltModifier | b.key));
        EXPECT_TRUE(keys.insert(mnemonic).second) << "its key is another's";
        // As a reader is told it ("Alt+s", the letter as the caption has it).
        EXPECT_EQ(QKeySequence(Said(b.button, QAccessible::Accelerator)), mnemonic);
    }

    Activate(Window());
    for (const auto& b : buttons) {
        if (b.button == c.closeButton)
            continue; // it closes the window: window_closing_test
        SCOPED_TRACE(b.caption);
        b.button->setEnabled(true);
        QSignalSpy clicks(b.button, &QAbstractButton::clicked);
        QTest::keyClick(&Window(), b.key, Qt::AltModifier);
        // A mnemonic shows the button pressed a moment before it clicks.
        EXPECT_TRUE(WaitUntil([&] { return clicks.count() == 1; }, 3000));
        Activate(Window());
    }
}

TEST_P(WindowLinkTest, TheIndicatorsSayTheLinksState)
{
    const MainWindowControls& c = Window().controls();
    for (Shape* indicator : {c.serialIndicator, c.networkIndicator})
        EXPECT_EQ(Interface(indicator)->role(), QAccessible::StatusBar);
    EXPECT_EQ(Said(c.serialIndicator), QStringLiteral("Ligação serial: fechada"));
    EXPECT_EQ(Said(c.networkIndicator), QStringLiteral("Ligação de rede: desconectada"));
    StartSim();
    OpenLink(GetParam());
    if (GetParam() == Link::Serial) {
        EXPECT_EQ(Said(c.serialIndicator), QStringLiteral("Ligação serial: aberta"));
        EXPECT_EQ(Said(c.networkIndicator), QStringLiteral("Ligação de rede: desconectada"));
        EXPECT_EQ(ShownCaption(c.openSerialButton), QStringLiteral("Fechar serial"));
        EXPECT_EQ(QKeySequence::mnemonic(c.openSerialButton->text()), QKeySequence(Qt::AltModifier | Qt::Key_S));
    } else {
        EXPECT_EQ(Said(c.serialIndicator), QStringLiteral("Ligação serial: fechada"));
        EXPECT_EQ(Said(c.networkIndicator), QStringLiteral("Ligação de rede: conectada"));
        EXPECT_EQ(ShownCaption(c.connectButton), QStringLiteral("Desconectar ethernet"));
        EXPECT_EQ(QKeySequence::mnemonic(c.connectButton->text()), QKeySequence(Qt::AltModifier | Qt::Key_E));
    }
    CloseLink(GetParam());
    EXPECT_EQ(Said(c.serialIndicator), QStringLiteral("Ligação serial: fechada"));
    EXPECT_EQ(Said(c.networkIndicator), QStringLiteral("Ligação de rede: desconectada"));
}

TEST_F(WindowTest, TheNetworkIndicatorSaysAnAttemptIsUnderWay)
{
    UnansweringListener listener;
    const MainWindowControls& c = Window().controls();
    c.addressBox->setEditText(QStringLiteral("127.0.0.1:%1").arg(listener.port()));
    c.connectButton->click();
    EXPECT_EQ(Said(c.networkIndicator), QStringLiteral("Ligação de rede: conectando"));
    // The button that gives the attempt up keeps the connect button's letter.
    EXPECT_EQ(ShownCaption(c.connectButton), QString::fromUtf8("Cancelar conexão"));
    EXPECT_EQ(QKeySequence::mnemonic(c.connectButton->text()), QKeySequence(Qt::AltModifier | Qt::Key_E));
}

// "Analisar KTR06" turns itself off while the board answers; the focus then
// comes back to it, never to the start of the page. Not on to "Atualizar":
// a stray Enter there would erase a bank, one here only asks again.
TEST_F(WindowTest, AfterAnalisarTheFocusIsWhereTheNextStepIs)
{
    const struct {
        const char* name;
        std::vector<std::string> board;
        bool technicianMovesTheFocus;
        QPushButton* MainWindowControls::*expected; // null: the page tabs, where the technician put it
    } cases[] = {
        {"the board answers: back on the button", {}, false, &MainWindowControls::probeButton},
        {"nobody answers: asking again", {"--mute"}, false, &MainWindowControls::probeButton},
        {"moved by the technician meanwhile: stays", {}, true, nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ReopenWindow();
        const MainWindowControls& c = Window().controls();
        StartSim(k.board);
        OpenLink(Link::Network);
        Activate(Window());
        c.probeButton->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(c.probeButton->hasFocus());
        QTest::keyClick(c.probeButton, Qt::Key_Space);
        ASSERT_EQ(Window().linkState(), MainWindow::LinkState::NetworkBusy) << "the probe did not start";
        if (k.technicianMovesTheFocus)
            c.pages->tabBar()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(WaitUntil([&] { return Window().linkState() == MainWindow::LinkState::NetworkOpen; }, 30000));
        QWidget* expected = k.expected ? static_cast<QWidget*>(c.*k.expected) : c.pages->tabBar();
        EXPECT_TRUE(WaitUntil([&] { return Focused() == expected; }, 2000))
            << "the focus is on " << Named(c, Focused());
        // It stays there.
        QCoreApplication::processEvents();
        EXPECT_EQ(Focused(), expected) << Named(c, Focused());
        CloseLink(Link::Network);
    }
}

TEST_F(WindowTest, TheGaugeIsAProgressBarWithItsValue)
{
    Gauge* gauge = Window().controls().progressGauge;
    QAccessibleInterface* accessible = Interface(gauge);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::ProgressBar);
    EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8("Progresso da gravação"));
    QAccessibleValueInterface* value = accessible->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 100);
    EXPECT_EQ(value->currentValue().toInt(), 0);
    gauge->setProgress(42);
    EXPECT_EQ(value->currentValue().toInt(), 42);
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("42%"));
}
