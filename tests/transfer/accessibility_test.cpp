// What a screen reader gets from the window, read through Qt's accessibility
// interfaces: every control it can reach named, the two bank buttons told
// apart, the link boxes labelled, the indicators saying the links' state and
// the gauge a progress bar with its value.
#include "tests/transfer/window_fixture.h"

#include "tests/net/loopback_peer.h"
#include "ui/gauge.h"
#include "ui/shape.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLineEdit>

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
        EXPECT_FALSE(name.trimmed().isEmpty()) << widget->objectName().toStdString() << " ("
                                               << widget->metaObject()->className() << ") has no name";
        if (qobject_cast<QAbstractButton*>(widget))
            buttonNames << name;
    }
    for (const QString& name : buttonNames)
        EXPECT_EQ(buttonNames.count(name), 1) << "two buttons are both called " << name.toStdString();

    // The two "Atualizar" buttons, the bank each updates.
    EXPECT_EQ(c.bank1UpdateButton->text(), QStringLiteral("Atualizar"));
    EXPECT_EQ(Said(c.bank1UpdateButton), QStringLiteral("Atualizar banco 1"));
    EXPECT_EQ(Said(c.bank2UpdateButton), QStringLiteral("Atualizar banco 2"));
    EXPECT_TRUE(Said(c.bank1UpdateButton, QAccessible::Description).contains(QStringLiteral("banco 1")));
    EXPECT_FALSE(Said(c.probeButton, QAccessible::Description).isEmpty());
    // The edit boxes, labelled where the technician types (the box around
    // each is named by its text, as Qt does on Linux).
    EXPECT_EQ(Said(c.serialPortBox->lineEdit()), QStringLiteral("Porta serial"));
    EXPECT_EQ(Said(c.addressBox->lineEdit()), QString::fromUtf8("Endereço da placa"));
    // The counters' values say what they count.
    EXPECT_EQ(Said(c.recordValue, QAccessible::Description), QStringLiteral("Registro"));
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

TEST_P(WindowLinkTest, TheIndicatorsSayTheLinksState)
{
    const MainWindowControls& c = Window().controls();
    EXPECT_EQ(Said(c.serialIndicator), QStringLiteral("Ligação serial: fechada"));
    EXPECT_EQ(Said(c.networkIndicator), QStringLiteral("Ligação de rede: desconectada"));
    StartSim();
    OpenLink(GetParam());
    if (GetParam() == Link::Serial) {
        EXPECT_EQ(Said(c.serialIndicator), QStringLiteral("Ligação serial: aberta"));
        EXPECT_EQ(Said(c.networkIndicator), QStringLiteral("Ligação de rede: desconectada"));
    } else {
        EXPECT_EQ(Said(c.serialIndicator), QStringLiteral("Ligação serial: fechada"));
        EXPECT_EQ(Said(c.networkIndicator), QStringLiteral("Ligação de rede: conectada"));
    }
    CloseLink(GetParam());
    EXPECT_EQ(Said(c.serialIndicator), QStringLiteral("Ligação serial: fechada"));
    EXPECT_EQ(Said(c.networkIndicator), QStringLiteral("Ligação de rede: desconectada"));
}

TEST_F(WindowTest, TheNetworkIndicatorSaysAnAttemptIsUnderWay)
{
    UnansweringListener listener;
    Window().controls().addressBox->setEditText(QStringLiteral("127.0.0.1:%1").arg(listener.port()));
    Window().controls().connectButton->click();
    EXPECT_EQ(Said(Window().controls().networkIndicator), QStringLiteral("Ligação de rede: conectando"));
}
