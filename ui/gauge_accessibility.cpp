// The gauge as a progress bar for assistive technology: role, value, range,
// and the percentage as its text.
#include "ui/gauge_accessibility.h"

#include "ui/gauge.h"

#include <QAccessibleWidget>

namespace {

// Reports the raw progress and the gauge's own range as the value; the percentage appears only as
// the Value text.
class GaugeInterface final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit GaugeInterface(Gauge* gauge) : QAccessibleWidget(gauge, QAccessible::ProgressBar) {}

    // Without this cast, clients asking for ValueInterface would get the widget base's answer and
    // never reach currentValue or the range.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return QString::number(gauge()->percentage()) + QLatin1Char('%');
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return gauge()->progress(); }
    // The technician does not set it.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return gauge()->maxValue(); }
    QVariant minimumValue() const override { return gauge()->minValue(); }
    QVariant minimumStepSize() const override { return 0; }

private:
    Gauge* gauge() const { return static_cast<Gauge*>(widget()); }
};

} // namespace

namespace GaugeAccessibility {

QAccessibleInterface* interfaceFor(const QString& className, QObject* object)
{
    // Matches on the class name and checks that the object is a widget before the cast; anything
    // else gets null, leaving it to other factories.
    if (className == QLatin1String("Gauge") && object && object->isWidgetType())
        return new GaugeInterface(static_cast<Gauge*>(object));
    return nullptr;
}

void install()
{
    // The static initialiser runs once, so the factory is registered a single time however many
    // gauges are constructed.
    static const bool installed = [] {
        QAccessible::installFactory(&interfaceFor);
        return true;
    }();
    (void)installed;
}

} // namespace GaugeAccessibility
