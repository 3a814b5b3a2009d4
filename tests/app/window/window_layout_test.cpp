// The main window as built: every control where the layout puts it, with its
// text, colour, font and enabled state, and the state the window starts in.
#include "tests/app/window/shown_window.h"

#include "app/banner.h"
#include "core/exception.h"
#include "data/embedded.h"
#include "data/project_version.h"
#include "serial/port_discovery.h"

#include <QAbstractButton>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QPlainTextEdit>
#include <QTabBar>

#include <cstdlib>
#include <functional>
#include <optional>

namespace {

// The colours expected of the window, compared with QColor's == against brushes and palette roles,
// so each must match component for component.
const QColor Amber(0xE4, 0xAD, 0x47);
const QColor StripGrey(0x4F, 0x4F, 0x4F);
const QColor SeparatorGrey(0x40, 0x40, 0x40);
const QColor Silver(0xC0, 0xC0, 0xC0);
const QColor Black(Qt::black);
const QColor White(Qt::white);

// What a control's font must be: pixelSize and bold are read from the widget's own font, while
// family is checked against the font actually matched.
struct Font {
    const char* family;
    int pixelSize;
    bool bold;
};
// All sizes are in pixels, so the window must set its fonts by pixel size; a font set in points
// reports a pixelSize of -1 and fails.
const Font Sans12 {"Liberation Sans", 12, false};
const Font Sans13 {"Liberation Sans", 13, false};
const Font SansBlack13 {"Liberation Sans", 13, true};
const Font Sans28 {"Liberation Sans", 28, false};
// Strip12 is the bold caption font of every group's title strip, and Wide12 is used only by the
// two entry boxes.
const Font Strip12 {"DejaVu Sans", 12, true};
const Font Wide12 {"DejaVu Sans", 12, false};
const Font Serif12 {"Liberation Serif", 12, false};

// One row of the expected layout: the object name, an accessor for the matching member of
// controls(), the owner's name as ParentName reports it, the position within that owner, and
// checks left empty where a control has no text, colour or font worth testing.
struct Control {
    const char* name;
    std::function<const QWidget*(const MainWindow&)> member; // the public member of that name
    const char* parent;
    QRect geometry; // a negative width or height: sized to its content, only the place is checked
    std::optional<QString> text;
    std::optional<QColor> colour; // shapes: fill; panels: background; labels: text; boxes: field
    std::optional<Font> font;
    // Only the probe button and the two bank update buttons set this false, which is the state the
    // window starts in.
    bool enabled = true;
};

// Expands to two initialisers, the stringified name and a lambda that reads the member of that
// name, so a row's name and accessor cannot disagree; the lambda's return type is fixed so that
// every member type fits the std::function.
#define MEMBER(x) #x, [](const MainWindow& f) -> const QWidget* { return f.controls().x; }

// The expected texts carry accented letters, so they are decoded from UTF-8; a Latin-1 conversion
// would turn them into other characters.
QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Built on the first call as a function-local static and returned by reference; the rows are
// grouped by section of the window, and each owner that has a row comes before its children.
const std::vector<Control>& Layout()
{
    static const std::vector<Control> controls = {
        // Direct children of the window.
        {MEMBER(bannerPicture), "mainWindow", {0, 0, 831, 176}, {}, {}, {}},
        {MEMBER(bannerTitle),
         "mainWindow",
         {16, 98, -1, -1},
         U("Atualizador KTR06  Firmware V5.6 M7.0  22/04/22"),
         White,
         Sans28},
        {MEMBER(statusBar), "mainWindow", {0, 614, 831, 19}, {}, {}, {}},
        {MEMBER(pages), "mainWindow", {7, 164, 682, 447}, {}, Black, Sans12},
        {MEMBER(mainPage), "pages", {0, 0, -1, -1}, {}, Black, {}},
        {MEMBER(historyPage), "pages", {0, 0, -1, -1}, {}, Black, {}},
        // Update-status group.
        {MEMBER(updateStatusGroup), "mainPage", {1, 0, 400, 213}, {}, Black, {}},
        {MEMBER(updateStatusTitle),
         "updateStatusGroup",
         {1, 1, 398, 20},
         U("Status da Atualização"),
         StripGrey,
         Strip12},
        {MEMBER(updateStatusTitleLine), "updateStatusTitle", {0, 19, 398, 1}, {}, Amber, {}},
        {MEMBER(recordCountRow), "updateStatusGroup", {8, 32, 382, 20}, {}, Black, {}},
        {MEMBER(recordCountCaption), "recordCountRow", {0, 0, -1, 18}, U("Número"), White, Sans13},
        {MEMBER(recordCountValue), "recordCountRow", {190, 0, 192, 18}, U("10419"), Amber, SansBlack13},
        {MEMBER(recordCountSeparator), "recordCountRow", {0, 18, 382, 2}, {}, SeparatorGrey, {}},
        {MEMBER(recordRow), "updateStatusGroup", {8, 60, 382, 20}, {}, Black, {}},
        {MEMBER(recordCaption), "recordRow", {0, 0, -1, 18}, U("Registro"), White, Sans13},
        {MEMBER(recordValue), "recordRow", {190, 0, 192, 18}, U("0"), Amber, SansBlack13},
        {MEMBER(recordSeparator), "recordRow", {0, 18, 382, 2}, {}, SeparatorGrey, {}},
        {MEMBER(attemptsRow), "updateStatusGroup", {8, 88, 382, 20}, {}, Black, {}},
        {MEMBER(attemptsCaption), "attemptsRow", {0, 0, -1, 18}, U("Tentativas"), White, Sans13},
        {MEMBER(attemptsValue), "attemptsRow", {190, 0, 192, 18}, U("0"), Amber, SansBlack13},
        {MEMBER(attemptsSeparator), "attemptsRow", {0, 18, 382, 2}, {}, SeparatorGrey, {}},
        {MEMBER(errorsRow), "updateStatusGroup", {8, 116, 382, 20}, {}, Black, {}},
        {MEMBER(errorsCaption), "errorsRow", {0, 0, -1, 18}, U("Erros"), White, Sans13},
        {MEMBER(errorsValue), "errorsRow", {190, 0, 192, 18}, U("0"), Amber, SansBlack13},
        {MEMBER(errorsSeparator), "errorsRow", {0, 18, 382, 2}, {}, SeparatorGrey, {}},
        {MEMBER(progressGauge), "updateStatusGroup", {6, 145, 387, 25}, {}, {}, SansBlack13},
        {MEMBER(probeButton), "updateStatusGroup", {7, 176, 386, 33}, U("Analisar &KTR06"), {}, Sans12, false},
        // Serial-link group.
        {MEMBER(serialGroup), "mainPage", {407, 0, 258, 89}, {}, Black, {}},
        {MEMBER(serialTitle), "serialGroup", {1, 1, 256, 20}, U("Comunicação serial"), StripGrey, Strip12},
        {MEMBER(serialTitleLine), "serialTitle", {0, 19, 256, 1}, {}, Amber, {}},
        {MEMBER(serialIndicator), "serialGroup", {7, 28, 24, 21}, {}, Black, {}},
        {MEMBER(serialPortBox), "serialGroup", {36, 28, 205, 22}, U("COM1"), Silver, Wide12},
        {MEMBER(openSerialButton), "serialGroup", {8, 57, 233, 24}, U("Abrir &serial"), {}, Sans12},
        // Network-link group.
        {MEMBER(networkGroup), "mainPage", {407, 94, 258, 91}, {}, Black, {}},
        {MEMBER(networkTitle), "networkGroup", {1, 1, 256, 20}, U("Comunicação rede"), StripGrey, Strip12},
        {MEMBER(networkTitleLine), "networkTitle", {0, 19, 256, 1}, {}, Amber, {}},
        {MEMBER(networkIndicator), "networkGroup", {7, 28, 24, 21}, {}, Black, {}},
        {MEMBER(addressBox), "networkGroup", {36, 28, 205, 22}, U("192.168.1.200"), Silver, Wide12},
        {MEMBER(connectButton), "networkGroup", {8, 57, 233, 24}, U("Conectar &ethernet"), {}, Sans12},
        // Pump-list group.
        {MEMBER(pumpGroup), "mainPage", {407, 192, 258, 217}, {}, Black, {}},
        {MEMBER(pumpTitle), "pumpGroup", {1, 1, 1151, 20}, U("Bombas"), StripGrey, Strip12},
        {MEMBER(pumpTitleLine), "pumpTitle", {0, 19, 1151, 1}, {}, Amber, {}},
        {MEMBER(pumpList), "pumpGroup", {7, 22, 243, 187}, {}, Black, Serif12},
        // Bank groups.
        {MEMBER(bank1Group), "mainPage", {1, 221, 197, 188}, {}, Black, {}},
        {MEMBER(bank1Title), "bank1Group", {1, 1, 195, 40}, U("Banco 1"), StripGrey, Strip12},
        {MEMBER(bank1TitleLine), "bank1Title", {0, 39, 195, 1}, {}, Amber, {}},
        {MEMBER(bank1Body), "bank1Group", {1, 41, 195, 146}, {}, Black, {}},
        {MEMBER(bank1VersionLabel), "bank1Body", {6, 9, -1, -1}, U("Firmware"), White, Sans13},
        {MEMBER(bank1UpdateButton), "bank1Body", {6, 37, 183, 44}, U("&Atualizar"), {}, Sans12, false},
        {MEMBER(bank2Group), "mainPage", {200, 221, 201, 188}, {}, Black, {}},
        {MEMBER(bank2Title), "bank2Group", {1, 1, 199, 40}, U("Banco 2"), StripGrey, Strip12},
        {MEMBER(bank2TitleLine), "bank2Title", {0, 39, 199, 1}, {}, Amber, {}},
        {MEMBER(bank2Body), "bank2Group", {1, 45, 192, 108}, {}, Black, {}},
        {MEMBER(bank2VersionLabel), "bank2Body", {6, 9, -1, -1}, U("Firmware"), White, Sans13},
        {MEMBER(bank2UpdateButton), "bank2Body", {6, 32, 183, 41}, U("A&tualizar"), {}, Sans12, false},
        // The close button and the history page.
        {MEMBER(closeButton), "mainPage", {323, 460, 1000, 37}, U("&Close"), {}, {}},
        {MEMBER(historyView), "historyPage", {0, 16, 673, 363}, {}, White, Sans12},
    };
    return controls;
}

// The owner as the layout names it: Qt's own inner widgets (the page stack
// of the tabbed pages) are skipped.
QString ParentName(const QWidget* w)
{
    const QWidget* p = w->parentWidget();
    // A widget with an empty object name does not start with qt_, so the climb stops there and the
    // result is an empty string rather than a farther ancestor.
    while (p && p->objectName().startsWith(QLatin1String("qt_")))
        p = p->parentWidget();
    // A widget with no parent widget, such as the top-level window, yields an empty QString.
    return p ? p->objectName() : QString();
}

std::optional<QString> TextOf(const QWidget* w)
{
    if (auto* panel = qobject_cast<const Panel*>(w))
        return panel->caption();
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    if (auto* box = qobject_cast<const QComboBox*>(w))
        return box->currentText();
    // Any other widget, such as a shape or a row container, has no text; the caller turns this
    // into a placeholder, so an expected text fails with a readable value.
    return std::nullopt;
}

// Reads the one colour the table means for each kind, so a label's expected colour is its glyphs
// and a box's is its field, not its background.
QColor ColourOf(const QWidget* w)
{
    if (auto* shape = qobject_cast<const Shape*>(w))
        return shape->brushColor();
    if (qobject_cast<const QLabel*>(w))
        return w->palette().color(QPalette::WindowText);
    // QAbstractScrollArea covers scrolling views such as the history text view, whose expected
    // colour is therefore the Base field colour.
    if (qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractScrollArea*>(w))
        return w->palette().color(QPalette::Base);
    // The fallback for panels, rows and pages is the Window role, their background, which the
    // table expects to be black for the containers.
    return w->palette().color(QPalette::Window);
}

} // namespace

TEST_F(ShownWindow, EveryControlIsWhereTheLayoutPutsIt)
{
    // The history page's view is made the first time the page is shown.
    EXPECT_EQ(Window->controls().historyView, nullptr);
    // Showing the history page once makes its view exist for the loop below; the main page is then
    // made current again, the state the window starts in.
    Window->controls().pages->setCurrentWidget(Window->controls().historyPage);
    Window->controls().pages->setCurrentWidget(Window->controls().mainPage);
    for (const Control& c : Layout()) {
        SCOPED_TRACE(c.name);
        // Searching the whole window by name catches duplicates as well as missing controls;
        // ASSERT ends the test at the first such row, because every check below needs w.
        const QList<QWidget*> found = Window->findChildren<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_EQ(found.size(), 1) << "exactly one control of this name";
        const QWidget* w = found.front();
        // Ties the MEMBER accessor to the widget found by name, so the public pointer and the
        // object name refer to the same control.
        EXPECT_EQ(c.member(*Window), w) << "the public member points at the named control";
        EXPECT_EQ(ParentName(w), QString::fromLatin1(c.parent));
        // Position is always checked. A width or height of -1 means sized to content, and the two
        // are skipped independently: for example, a record caption at {0, 0, -1, 18} has its
        // height of 18 checked but not its width.
        EXPECT_EQ(w->pos(), c.geometry.topLeft());
        if (c.geometry.width() >= 0) {
            EXPECT_EQ(w->width(), c.geometry.width());
        }
        if (c.geometry.height() >= 0) {
            EXPECT_EQ(w->height(), c.geometry.height());
        }
        if (c.text) {
            EXPECT_EQ(TextOf(w).value_or(QStringLiteral("<no text>")), *c.text);
        }
        if (c.colour) {
            EXPECT_EQ(ColourOf(w), *c.colour);
        }
        // Pixel size and boldness are those requested on the widget; the family comes from
        // QFontInfo, which reports the font actually matched on this machine.
        if (c.font) {
            EXPECT_EQ(w->font().pixelSize(), c.font->pixelSize);
            EXPECT_EQ(w->font().bold(), c.font->bold);
            // The family really exists on this machine (not silently substituted).
            EXPECT_EQ(QFontInfo(w->font()).family(), QString::fromLatin1(c.font->family));
        }
        // isEnabled is false when any ancestor is disabled, so the rows expected enabled also show
        // that their containers are enabled.
        EXPECT_EQ(w->isEnabled(), c.enabled);
    }
}

TEST_F(ShownWindow, WindowIsFixedWithCloseBoxAndCaption)
{
    EXPECT_EQ(Window->objectName(), QStringLiteral("mainWindow"));
    EXPECT_EQ(Window->windowTitle(),
              QStringLiteral("Atualizador KTR06 Software v" KTR_VERSION_MAJOR_MINOR " - Monitor 7.0"));
    // Equal size, minimum and maximum fix the window at 831 by 633, the same size the screenshot
    // test grabs.
    EXPECT_EQ(Window->size(), QSize(831, 633));
    EXPECT_EQ(Window->minimumSize(), QSize(831, 633));
    EXPECT_EQ(Window->maximumSize(), QSize(831, 633));
    const Qt::WindowFlags flags = Window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(Window->palette().color(QPalette::Window), Black);

    // Centred on the screen it was first shown on, in each direction the
    // frame fits; against the screen's edge in a direction it does not.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // frameGeometry includes the window manager's frame, so centring is judged on the outer
    // rectangle; the one-pixel tolerance absorbs QRect::center's integer rounding when the spare
    // width or height is odd.
    const QRect frame = Window->frameGeometry();
    // A frame wider than the available area cannot be centred without hanging off both sides, so
    // its left edge must sit on the screen's left edge instead; the vertical check below follows
    // the same rule.
    if (frame.width() <= screen.width())
        EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 1) << frame.x();
    else
        EXPECT_EQ(frame.left(), screen.left());
    if (frame.height() <= screen.height())
        EXPECT_LE(std::abs(frame.center().y() - screen.center().y()), 1) << frame.y();
    else
        EXPECT_EQ(frame.top(), screen.top());
}

TEST_F(ShownWindow, StartsWithClosedLinksAndTheRecordCount)
{
    // Black fill with a white outline is how both links start; the outline and the round-square
    // shape are checked on the serial indicator only.
    EXPECT_EQ(Window->controls().serialIndicator->brushColor(), Black);
    EXPECT_EQ(Window->controls().networkIndicator->brushColor(), Black);
    EXPECT_EQ(Window->controls().serialIndicator->penColor(), White);
    EXPECT_EQ(Window->controls().serialIndicator->kind(), Shape::Kind::RoundSquare);
    EXPECT_TRUE(Window->controls().openSerialButton->isEnabled());
    EXPECT_TRUE(Window->controls().connectButton->isEnabled());
    // These three start disabled, agreeing with the Layout rows that set enabled to false.
    EXPECT_FALSE(Window->controls().probeButton->isEnabled());
    EXPECT_FALSE(Window->controls().bank1UpdateButton->isEnabled());
    EXPECT_FALSE(Window->controls().bank2UpdateButton->isEnabled());

    // The count is the number of lines minus two: the index of the end-of-file record.
    ASSERT_EQ(WindowAccess(*Window).image().lines().size(), 10421u);
    // The window's image must hold the embedded firmware's lines unchanged, in the same order.
    EXPECT_EQ(WindowAccess(*Window).image().lines(), embedded::firmwareLines());
    // With 10421 lines, indexed 0 to 10420, the count is 10421 - 2 = 10419; that index is the
    // second-to-last line, which the next check requires to be :00000001FF.
    EXPECT_EQ(WindowAccess(*Window).image().recordCount(), 10419);
    EXPECT_EQ(Window->controls().recordCountValue->text(), QStringLiteral("10419"));
    EXPECT_EQ(
        WindowAccess(*Window).image().lines()[static_cast<std::size_t>(WindowAccess(*Window).image().recordCount())],
        ":00000001FF");

    // No control holds a second copy of the image's text: the only text
    // views are the history page's.
    for (const QPlainTextEdit* view : Window->findChildren<QPlainTextEdit*>())
        EXPECT_EQ(view, Window->controls().historyView);

    // The port box offers the serial ports present (by their devices), or
    // COM1 ... COM12 when there are none; the address box, with nothing
    // remembered, the board's factory address and no port names. Both stay editable.
    QComboBox* portBox = Window->controls().serialPortBox;
    QComboBox* addressBox = Window->controls().addressBox;
    // Queried while the test runs, so the expectation follows the ports this machine has; it
    // matches the window as long as no port came or went since the window was built.
    const std::vector<SerialPortDescription> present = availableSerialPorts();
    // With no ports present, the box holds twelve fallback names, of which only the first and the
    // last are checked.
    if (present.empty()) {
        ASSERT_EQ(portBox->count(), 12);
        EXPECT_EQ(portBox->itemText(0), QStringLiteral("COM1"));
        EXPECT_EQ(portBox->itemText(11), QStringLiteral("COM12"));
    } else {
        // The count must equal the ports found, so no fallback names are mixed in, and each port
        // is looked up by its device path in the item data, not by its display text.
        ASSERT_EQ(portBox->count(), static_cast<int>(present.size()));
        for (const SerialPortDescription& port : present)
            EXPECT_GE(portBox->findData(QString::fromStdString(port.path)), 0) << port.path;
    }
    // SetUp cleared the remembered links, so the factory address is the only entry offered.
    EXPECT_EQ(addressBox->count(), 1);
    EXPECT_EQ(addressBox->itemText(0), QStringLiteral("192.168.1.200"));
    for (QComboBox* box : {portBox, addressBox})
        EXPECT_TRUE(box->isEditable());

    // The pages: the first one active, captions as the tabs show them.
    EXPECT_EQ(Window->controls().pages->currentWidget(), Window->controls().mainPage);
    // The tab captions are compared exactly, including the double space in the first one.
    EXPECT_EQ(Window->controls().pages->tabText(0), QStringLiteral("KTR06 -  Monitor: 7.0"));
    EXPECT_EQ(Window->controls().pages->tabText(1), QString::fromUtf8("Atualizações"));
}

TEST_F(ShownWindow, StatusBarHasTwoPanels)
{
    // statusPanel accepts only the indexes 0 and 1; the throws below show that any other index,
    // negative ones included, raises InvalidOperationError instead of returning null.
    QLabel* first = Window->statusPanel(0);
    QLabel* second = Window->statusPanel(1);
    EXPECT_EQ(first->text(), QStringLiteral("Atualizador Vr. " KTR_VERSION_MAJOR_MINOR "/Monitor 7.0"));
    EXPECT_EQ(second->text(), QString::fromUtf8("Velquarin Redudição e Controle Ltda."));
    // The panels sit side by side: the second starts at x 406, where the first's 406-pixel width
    // ends, and both fill the bar's 19-pixel height.
    EXPECT_EQ(first->geometry(), QRect(0, 0, 406, 19));
    EXPECT_EQ(second->geometry(), QRect(406, 0, 250, 19));
    EXPECT_EQ(first->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(second->frameShape(), QFrame::NoFrame);
    // Plain text, so whatever the transfer code writes into the panel is shown literally and never
    // read as markup.
    EXPECT_EQ(first->textFormat(), Qt::PlainText);
    // Readable: the bar keeps the system's colours inside the black window.
    EXPECT_NE(first->palette().color(QPalette::WindowText), first->palette().color(QPalette::Window));
    EXPECT_THROW(Window->statusPanel(2), InvalidOperationError);
    EXPECT_THROW(Window->statusPanel(-1), InvalidOperationError);

    // The transfer code writes panel 0 directly.
    first->setText(QStringLiteral("Conectando em 192.168.1.200"));
    // statusPanel returns the live label, so text written through one pointer is read back through
    // a new call.
    EXPECT_EQ(Window->statusPanel(0)->text(), QStringLiteral("Conectando em 192.168.1.200"));
}

TEST_F(ShownWindow, LabelsShowMarkupAsPlainText)
{
    // textFormat reports the format set on the label, not one detected from its content, so each
    // label must have been set to PlainText explicitly; Qt's default AutoText would render this
    // markup in bold.
    Window->controls().bank1VersionLabel->setText(QStringLiteral("<b>V5.6</b>"));
    for (const QLabel* label : Window->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
}

TEST_F(ShownWindow, CloseButtonLiesBelowTheVisiblePage)
{
    // The page height is bounded on both sides: at least 409, which is the bottom of the bank
    // groups at 221 + 188, and below 438. The close button at y 460 therefore starts past the
    // page's bottom edge.
    EXPECT_GE(Window->controls().mainPage->height(), 409) << "the lowest groups fit on the page";
    EXPECT_LT(Window->controls().mainPage->height(), 438);
    // The button is visible in Qt's sense, so its Alt+C mnemonic still works, yet its visible
    // region is empty because the page clips it away.
    EXPECT_TRUE(Window->controls().closeButton->isVisible());
    EXPECT_TRUE(Window->controls().closeButton->visibleRegion().isEmpty()) << "never seen";
}

TEST_F(ShownWindow, DrawsBannerUnderTheTitleAndTheWindowColours)
{
    // The decoded embedded banner provides the reference pixels that the screenshot is compared
    // with exactly.
    const QImage banner = decodeJpeg(embedded::bannerJpeg());
    // grab renders the window's widgets without the window manager's frame, which is why the image
    // is exactly 831 by 633.
    const QImage shot = Window->grab().toImage();
    ASSERT_EQ(shot.size(), QSize(831, 633));

    // The banner at its natural size from the top-left corner, not stretched.
    for (const QPoint p : {QPoint(0, 0), QPoint(700, 40), QPoint(830, 150), QPoint(5, 163), QPoint(750, 175)})
        EXPECT_EQ(shot.pixelColor(p), banner.pixelColor(p)) << p.x() << "," << p.y();

    // The title label is transparent: between its glyphs the banner shows, and
    // its glyphs are white.
    const QRect title = Window->controls().bannerTitle->geometry();
    // Over the title's rectangle, more than half of the pixels must equal the banner's, showing
    // through a transparent background, and more than 300 must be pure white glyph pixels;
    // antialiased edge pixels count as neither.
    int bannerPixels = 0, whitePixels = 0;
    for (int y = title.top(); y <= title.bottom(); ++y)
        for (int x = title.left(); x <= title.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            bannerPixels += c == banner.pixelColor(x, y);
            whitePixels += c == White;
        }
    EXPECT_GT(bannerPixels, title.width() * title.height() / 2);
    EXPECT_GT(whitePixels, 300);

    // The page control covers the banner's lowest rows across its width.
    for (const QPoint p : {QPoint(7 + 670, 164), QPoint(7 + 400, 175), QPoint(7 + 681, 170)})
        EXPECT_EQ(shot.pixelColor(p), Black) << p.x() << "," << p.y();
    // The page control spans x 7 to 688, being 682 wide from 7, so x 689 is the first column to
    // its right and shows the banner again.
    EXPECT_EQ(shot.pixelColor(QPoint(7 + 682, 170)), banner.pixelColor(7 + 682, 170));

    // Maps a point given in a control's own coordinates into the window's, so each expected pixel
    // can be placed relative to its control, e.g. 200,0 on the amber line under the status
    // caption.
    const auto at = [&](const QWidget* w, QPoint p) { return shot.pixelColor(w->mapTo(Window.get(), p)); };
    EXPECT_EQ(at(Window->controls().updateStatusTitleLine, {200, 0}), Amber);
    EXPECT_EQ(at(Window->controls().recordCountSeparator, {100, 1}), SeparatorGrey);
    EXPECT_EQ(at(Window->controls().updateStatusTitle, {5, 5}), StripGrey);
    // Inside the round-square indicator, away from its white outline, the fill is black, the
    // colour of a closed link.
    EXPECT_EQ(at(Window->controls().serialIndicator, {12, 10}), Black);
    EXPECT_EQ(at(Window->controls().bank1Body, {100, 120}), Black);
    // The port box's field is drawn silver, the Base colour the layout table expects for it.
    EXPECT_EQ(at(Window->controls().serialPortBox, {100, 11}), Silver);
    // The pump strip's caption lies in its clipped part: the visible strip is plain.
    for (int x = 0; x < Window->controls().pumpGroup->width() - 2; ++x)
        EXPECT_EQ(at(Window->controls().pumpTitle, {x, 10}), StripGrey) << x;
}
