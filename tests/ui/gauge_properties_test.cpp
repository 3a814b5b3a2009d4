// The gauge's properties: defaults, setters that repaint at once, the range
// errors, clamping of the value, and repaints only when the percentage changes.
#include "tests/ui/gauge_fixture.h"

#include "core/exception.h"
#include "ui/gauge.h"

#include <gtest/gtest.h>

#include <QImage>

#include <functional>
#include <string>

namespace {

TEST(GaugeProperties, NewGaugeHasItsDefaults)
{
    Gauge gauge;
    EXPECT_EQ(gauge.width(), 100);
    EXPECT_EQ(gauge.height(), 100);
    EXPECT_EQ(gauge.kind(), GaugeKind::HorizontalBar);
    EXPECT_EQ(gauge.minValue(), 0);
    EXPECT_EQ(gauge.maxValue(), 100);
    EXPECT_EQ(gauge.progress(), 0);
    EXPECT_EQ(gauge.percentage(), 0);
    EXPECT_TRUE(gauge.showText());
    EXPECT_EQ(gauge.border(), GaugeBorder::Single);
    EXPECT_EQ(gauge.foreColor(), QColor(0, 0, 0));
    EXPECT_EQ(gauge.backColor(), QColor(255, 255, 255));
    // The widget tells Qt it paints every pixel itself, so Qt does not clear the background before
    // each paint.
    EXPECT_TRUE(gauge.testAttribute(Qt::WA_OpaquePaintEvent));
}

// set applies a value that differs from the default, and took checks that the getter now reports
// it.
struct SetterCase {
    const char* name;
    std::function<void(Gauge&)> set;
    std::function<bool(const Gauge&)> took;
};

// Each setter, given a new value, stores it and paints once before returning;
// given the value it already holds, it does nothing.
TEST(GaugeProperties, SettersRepaintAtOnceOnlyWhenTheValueChanges)
{
    const SetterCase cases[] = {
        {"kind", [](Gauge& g) { g.setKind(GaugeKind::Pie); },
         [](const Gauge& g) { return g.kind() == GaugeKind::Pie; }},
        {"showText", [](Gauge& g) { g.setShowText(false); }, [](const Gauge& g) { return !g.showText(); }},
        {"border", [](Gauge& g) { g.setBorder(GaugeBorder::None); },
         [](const Gauge& g) { return g.border() == GaugeBorder::None; }},
        {"foreColor", [](Gauge& g) { g.setForeColor(QColor(0xE4, 0xAD, 0x47)); },
         [](const Gauge& g) { return g.foreColor() == QColor(0xE4, 0xAD, 0x47); }},
        {"backColor", [](Gauge& g) { g.setBackColor(QColor(0x4F, 0x4F, 0x4F)); },
         [](const Gauge& g) { return g.backColor() == QColor(0x4F, 0x4F, 0x4F); }},
        {"color", [](Gauge& g) { g.setColor(QColor(0x10, 0x20, 0x30)); },
         [](const Gauge& g) { return g.color() == QColor(0x10, 0x20, 0x30); }},
        {"minValue", [](Gauge& g) { g.setMinValue(-10); }, [](const Gauge& g) { return g.minValue() == -10; }},
        {"maxValue", [](Gauge& g) { g.setMaxValue(200); }, [](const Gauge& g) { return g.maxValue() == 200; }},
        {"progress", [](Gauge& g) { g.setProgress(40); }, [](const Gauge& g) { return g.progress() == 40; }},
    };
    for (const SetterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh shown gauge per case means each setter starts from the defaults on a gauge
        // already painted. A second call with the same value must leave the count unchanged.
        ShownGauge shown;
        ASSERT_TRUE(shown.onScreen());
        Gauge& gauge = *shown.gauge;
        const int paints = gauge.paintCount();
        c.set(gauge);
        EXPECT_TRUE(c.took(gauge));
        EXPECT_EQ(gauge.paintCount(), paints + 1);
        c.set(gauge);
        EXPECT_EQ(gauge.paintCount(), paints + 1);
    }
}

TEST(GaugeProperties, ProgressIsClampedIntoTheRange)
{
    Gauge gauge;
    gauge.setProgress(150);
    EXPECT_EQ(gauge.progress(), 100);
    gauge.setProgress(-5);
    EXPECT_EQ(gauge.progress(), 0);
    // With the full int range the difference between the ends is beyond 32 bits, and progress at
    // INT_MAX still reads as 100 %.
    gauge.setMinValue(-2147483647 - 1);
    gauge.setMaxValue(2147483647);
    gauge.setProgress(2147483647);
    EXPECT_EQ(gauge.progress(), 2147483647);
    EXPECT_EQ(gauge.percentage(), 100);
}

// Percentage is truncated: 10 of 1000 is 1 %, 11 is 1.1 %, still 1, so no paint; 20 gives 2 % and
// paints once; 5000 is clamped to 1000, 100 %, and paints again.
TEST(GaugeProperties, ProgressRepaintsOnlyWhenThePercentageChanges)
{
    ShownGauge shown;
    ASSERT_TRUE(shown.onScreen());
    Gauge& gauge = *shown.gauge;
    gauge.setMaxValue(1000);
    gauge.setProgress(10);
    const int paints = gauge.paintCount();

    gauge.setProgress(10); // the same value
    EXPECT_EQ(gauge.paintCount(), paints);

    gauge.setProgress(11); // stored, but still 1 %
    EXPECT_EQ(gauge.progress(), 11);
    EXPECT_EQ(gauge.percentage(), 1);
    EXPECT_EQ(gauge.paintCount(), paints);

    gauge.setProgress(20); // 2 %
    EXPECT_EQ(gauge.paintCount(), paints + 1);

    gauge.setProgress(5000); // clamped to 1000: 100 %
    EXPECT_EQ(gauge.progress(), 1000);
    EXPECT_EQ(gauge.paintCount(), paints + 2);
}

TEST(GaugeProperties, HiddenGaugeCountsThePaintItWouldDo)
{
    // A gauge never shown still counts one paint for the change from 0 % to 30 %, and none for
    // repeating 30.
    Gauge gauge;
    gauge.setProgress(30);
    EXPECT_EQ(gauge.paintCount(), 1);
    gauge.setProgress(30);
    EXPECT_EQ(gauge.paintCount(), 1);
}

// Only InvalidOperationError is caught, and any other exception leaves the test. The text "(no
// error)" makes a setter that did not throw fail the comparison.
std::string errorMessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const InvalidOperationError& error) {
        return error.message();
    }
    return "(no error)";
}

TEST(GaugeProperties, RangeErrorsKeepTheOldValues)
{
    ShownGauge shown;
    ASSERT_TRUE(shown.onScreen());
    Gauge& gauge = *shown.gauge;
    gauge.setProgress(40);
    const int paints = gauge.paintCount();

    // Each message quotes bounds taken from the other end; after a refusal the ends, the progress
    // and the paint count all stay as they were.
    EXPECT_EQ(errorMessageOf([&] { gauge.setMinValue(101); }), "Value must be between -2147483647 and 99");
    EXPECT_EQ(gauge.minValue(), 0);
    EXPECT_EQ(errorMessageOf([&] { gauge.setMaxValue(-1); }), "Value must be between 1 and 2147483647");
    EXPECT_EQ(gauge.maxValue(), 100);
    EXPECT_EQ(gauge.progress(), 40);
    EXPECT_EQ(gauge.paintCount(), paints);

    gauge.setMinValue(-20);
    gauge.setMaxValue(60);
    EXPECT_EQ(errorMessageOf([&] { gauge.setMinValue(61); }), "Value must be between -2147483647 and 59");
    // With the range -20 to 60, the quoted upper bound for min becomes 59 and the lower bound for
    // max becomes -19.
    EXPECT_EQ(errorMessageOf([&] { gauge.setMaxValue(-21); }), "Value must be between -19 and 2147483647");
    EXPECT_EQ(gauge.minValue(), -20);
    EXPECT_EQ(gauge.maxValue(), 60);
}

TEST(GaugeProperties, EqualEndsGiveZeroPercent)
{
    Gauge gauge;
    gauge.setProgress(70);
    // The range becomes empty, so progress is pulled up to 100 and the percentage is 0. A later
    // setProgress(5) is clamped straight back to 100.
    gauge.setMinValue(100); // accepted: equal to maxValue()
    EXPECT_EQ(gauge.minValue(), 100);
    EXPECT_EQ(gauge.progress(), 100);
    EXPECT_EQ(gauge.percentage(), 0);
    gauge.setProgress(5);
    EXPECT_EQ(gauge.progress(), 100);
    EXPECT_EQ(gauge.percentage(), 0);
}

TEST(GaugeProperties, EndsPullProgressAlong)
{
    Gauge gauge;
    gauge.setProgress(20);
    // Moving an end past the progress drags it along: min 50 lifts 20 to 50 (0 %), and max 30
    // lowers 80 to 30 (100 %).
    gauge.setMinValue(50);
    EXPECT_EQ(gauge.progress(), 50);
    EXPECT_EQ(gauge.percentage(), 0);

    gauge.setMinValue(0);
    gauge.setProgress(80);
    gauge.setMaxValue(30);
    EXPECT_EQ(gauge.progress(), 30);
    EXPECT_EQ(gauge.percentage(), 100);
}

TEST(GaugeProperties, LoadingLetsTheEndsCross)
{
    Gauge gauge;
    // While loading, the ends may cross, for example min 200 above max 100, and progress follows
    // the end just set. Once loading is off the checks resume: with max 10, min is limited to 9.
    gauge.setLoading(true);
    gauge.setMinValue(200);
    EXPECT_EQ(gauge.minValue(), 200);
    EXPECT_EQ(gauge.progress(), 200);
    gauge.setMaxValue(-5);
    EXPECT_EQ(gauge.maxValue(), -5);
    EXPECT_EQ(gauge.progress(), -5);
    gauge.setMinValue(-10);
    gauge.setMaxValue(10);
    gauge.setLoading(false);
    EXPECT_EQ(errorMessageOf([&] { gauge.setMinValue(11); }), "Value must be between -2147483647 and 9");
}

} // namespace
