// The gauge's properties: defaults, setters that repaint at once, the range
// errors, clamping of the value, and repaints only when the percentage changes.
#include "tests/gauge/gauge_fixture.h"

#include "core/exception.h"
#include "ui/gauge.h"

#include <gtest/gtest.h>

#include <QImage>

#include <functional>
#include <string>

namespace {

// Besides the property defaults, a new gauge has WA_OpaquePaintEvent set, so Qt does not clear its
// area before a paint and the gauge's own painting must cover every pixel.
TEST(GaugeProperties, NewGaugeHasItsDefaults)
{
    TGauge gauge;
    EXPECT_EQ(gauge.width(), 100);
    EXPECT_EQ(gauge.height(), 100);
    EXPECT_EQ(gauge.Kind(), gkHorizontalBar);
    EXPECT_EQ(gauge.MinValue(), 0);
    EXPECT_EQ(gauge.MaxValue(), 100);
    EXPECT_EQ(gauge.Progress(), 0);
    EXPECT_EQ(gauge.Percentage(), 0);
    EXPECT_TRUE(gauge.ShowText());
    EXPECT_EQ(gauge.BorderStyle(), bsSingle);
    EXPECT_EQ(gauge.ForeColor(), QColor(0, 0, 0));
    EXPECT_EQ(gauge.BackColor(), QColor(255, 255, 255));
    EXPECT_TRUE(gauge.testAttribute(Qt::WA_OpaquePaintEvent));
}

// Set applies a value that differs from the defaults checked above, so its first call is always a
// change; Took checks that the getter now reports that value.
struct SetterCase {
    const char* Name;
    std::function<void(TGauge&)> Set;
    std::function<bool(const TGauge&)> Took;
};

// Each setter, given a new value, stores it and paints once before returning;
// given the value it already holds, it does nothing.
TEST(GaugeProperties, SettersRepaintAtOnceOnlyWhenTheValueChanges)
{
    const SetterCase cases[] = {
        {"Kind", [](TGauge& g) { g.SetKind(gkPie); }, [](const TGauge& g) { return g.Kind() == gkPie; }},
        {"ShowText", [](TGauge& g) { g.SetShowText(false); }, [](const TGauge& g) { return !g.ShowText(); }},
        {"BorderStyle", [](TGauge& g) { g.SetBorderStyle(bsNone); },
            [](const TGauge& g) { return g.BorderStyle() == bsNone; }},
        {"ForeColor", [](TGauge& g) { g.SetForeColor(QColor(0xE4, 0xAD, 0x47)); },
            [](const TGauge& g) { return g.ForeColor() == QColor(0xE4, 0xAD, 0x47); }},
        {"BackColor", [](TGauge& g) { g.SetBackColor(QColor(0x4F, 0x4F, 0x4F)); },
            [](const TGauge& g) { return g.BackColor() == QColor(0x4F, 0x4F, 0x4F); }},
        {"Color", [](TGauge& g) { g.SetColor(QColor(0x10, 0x20, 0x30)); },
            [](const TGauge& g) { return g.Color() == QColor(0x10, 0x20, 0x30); }},
        {"MinValue", [](TGauge& g) { g.SetMinValue(-10); }, [](const TGauge& g) { return g.MinValue() == -10; }},
        {"MaxValue", [](TGauge& g) { g.SetMaxValue(200); }, [](const TGauge& g) { return g.MaxValue() == 200; }},
        {"Progress", [](TGauge& g) { g.SetProgress(40); }, [](const TGauge& g) { return g.Progress() == 40; }},
    };
    // Each case gets a fresh shown gauge, so one case's paints and changed properties cannot carry
    // into the next.
    for (const SetterCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ShownGauge shown;
        ASSERT_TRUE(shown.OnScreen());
        TGauge& gauge = *shown.Gauge;
        const int paints = gauge.PaintCount();
        c.Set(gauge);
        EXPECT_TRUE(c.Took(gauge));
        // The paint is synchronous: the count has risen by the time the setter returns, with no
        // event processing in between.
        EXPECT_EQ(gauge.PaintCount(), paints + 1);
        // The same value a second time must leave the count at one paint more than before.
        c.Set(gauge);
        EXPECT_EQ(gauge.PaintCount(), paints + 1);
    }
}

// With the default range 0..100, out-of-range values clamp to the nearer end. Over the full int
// range, MaxValue − MinValue does not fit in an int, yet Progress at the top is expected to give
// exactly 100 %.
TEST(GaugeProperties, ProgressIsClampedIntoTheRange)
{
    TGauge gauge;
    gauge.SetProgress(150);
    EXPECT_EQ(gauge.Progress(), 100);
    gauge.SetProgress(-5);
    EXPECT_EQ(gauge.Progress(), 0);
    gauge.SetMinValue(-2147483647 - 1);
    gauge.SetMaxValue(2147483647);
    gauge.SetProgress(2147483647);
    EXPECT_EQ(gauge.Progress(), 2147483647);
    EXPECT_EQ(gauge.Percentage(), 100);
}

// With MaxValue 1000, one percent is 10 units, so several values map to the same percentage.
TEST(GaugeProperties, ProgressRepaintsOnlyWhenThePercentageChanges)
{
    ShownGauge shown;
    ASSERT_TRUE(shown.OnScreen());
    TGauge& gauge = *shown.Gauge;
    gauge.SetMaxValue(1000);
    gauge.SetProgress(10);
    const int paints = gauge.PaintCount();

    gauge.SetProgress(10); // the same value
    EXPECT_EQ(gauge.PaintCount(), paints);

    // 11 / 1000 is 1.1 %, reported as 1, the same as for 10, so nothing is repainted.
    gauge.SetProgress(11); // stored, but still 1 %
    EXPECT_EQ(gauge.Progress(), 11);
    EXPECT_EQ(gauge.Percentage(), 1);
    EXPECT_EQ(gauge.PaintCount(), paints);

    gauge.SetProgress(20); // 2 %
    EXPECT_EQ(gauge.PaintCount(), paints + 1);

    gauge.SetProgress(5000); // clamped to 1000: 100 %
    EXPECT_EQ(gauge.Progress(), 1000);
    EXPECT_EQ(gauge.PaintCount(), paints + 2);
}

// A gauge that was never shown still counts a paint for a change and none for a repeat;
// construction alone counts none.
TEST(GaugeProperties, HiddenGaugeCountsThePaintItWouldDo)
{
    TGauge gauge;
    gauge.SetProgress(30);
    EXPECT_EQ(gauge.PaintCount(), 1);
    gauge.SetProgress(30);
    EXPECT_EQ(gauge.PaintCount(), 1);
}

// Returns the message of an EInvalidOperation thrown by action, or "(no error)" when action
// returns normally; other exceptions pass out to the test.
std::string ErrorMessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EInvalidOperation& error) {
        return error.message();
    }
    return "(no error)";
}

// The messages name the other end minus or plus one as the far bound: MaxValue 100 gives 99,
// MinValue 0 gives 1, and after −20..60 they give 59 and −19. A rejected value changes neither end
// nor Progress and paints nothing.
TEST(GaugeProperties, RangeErrorsKeepTheOldValues)
{
    ShownGauge shown;
    ASSERT_TRUE(shown.OnScreen());
    TGauge& gauge = *shown.Gauge;
    gauge.SetProgress(40);
    const int paints = gauge.PaintCount();

    EXPECT_EQ(ErrorMessageOf([&] { gauge.SetMinValue(101); }), "Value must be between -2147483647 and 99");
    EXPECT_EQ(gauge.MinValue(), 0);
    EXPECT_EQ(ErrorMessageOf([&] { gauge.SetMaxValue(-1); }), "Value must be between 1 and 2147483647");
    EXPECT_EQ(gauge.MaxValue(), 100);
    EXPECT_EQ(gauge.Progress(), 40);
    EXPECT_EQ(gauge.PaintCount(), paints);

    gauge.SetMinValue(-20);
    gauge.SetMaxValue(60);
    EXPECT_EQ(ErrorMessageOf([&] { gauge.SetMinValue(61); }), "Value must be between -2147483647 and 59");
    EXPECT_EQ(ErrorMessageOf([&] { gauge.SetMaxValue(-21); }), "Value must be between -19 and 2147483647");
    EXPECT_EQ(gauge.MinValue(), -20);
    EXPECT_EQ(gauge.MaxValue(), 60);
}

// Setting MinValue equal to MaxValue is accepted: Progress is pulled up to 100, the empty range
// gives 0 %, and any later progress clamps back to 100.
TEST(GaugeProperties, EqualEndsGiveZeroPercent)
{
    TGauge gauge;
    gauge.SetProgress(70);
    gauge.SetMinValue(100); // accepted: equal to MaxValue
    EXPECT_EQ(gauge.MinValue(), 100);
    EXPECT_EQ(gauge.Progress(), 100);
    EXPECT_EQ(gauge.Percentage(), 0);
    gauge.SetProgress(5);
    EXPECT_EQ(gauge.Progress(), 100);
    EXPECT_EQ(gauge.Percentage(), 0);
}

// Moving an end past Progress drags it along. Raising MinValue to 50 lifts 20 to 50, which is 0 %;
// lowering MaxValue to 30 brings 80 down to 30, which is 100 %.
TEST(GaugeProperties, EndsPullProgressAlong)
{
    TGauge gauge;
    gauge.SetProgress(20);
    gauge.SetMinValue(50);
    EXPECT_EQ(gauge.Progress(), 50);
    EXPECT_EQ(gauge.Percentage(), 0);

    gauge.SetMinValue(0);
    gauge.SetProgress(80);
    gauge.SetMaxValue(30);
    EXPECT_EQ(gauge.Progress(), 30);
    EXPECT_EQ(gauge.Percentage(), 100);
}

// While loading, the ends may cross without an error, and Progress still follows each end that was
// set. Once loading ends, the checks hold again against MaxValue 10.
TEST(GaugeProperties, LoadingLetsTheEndsCross)
{
    TGauge gauge;
    gauge.SetLoading(true);
    gauge.SetMinValue(200);
    EXPECT_EQ(gauge.MinValue(), 200);
    EXPECT_EQ(gauge.Progress(), 200);
    gauge.SetMaxValue(-5);
    EXPECT_EQ(gauge.MaxValue(), -5);
    EXPECT_EQ(gauge.Progress(), -5);
    gauge.SetMinValue(-10);
    gauge.SetMaxValue(10);
    gauge.SetLoading(false);
    EXPECT_EQ(ErrorMessageOf([&] { gauge.SetMinValue(11); }), "Value must be between -2147483647 and 9");
}

} // namespace
