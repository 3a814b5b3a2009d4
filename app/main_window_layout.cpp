// The main window's layout: every control at its place, with its text, colours
// and font, created in drawing order (later controls lie over earlier ones).
#include "app/main_window_controls.h"

#include "app/message_boxes.h"
#include "app/serial_port_box.h"
#include "data/embedded.h"
#include "data/project_version.h"
#include "ui/gauge.h"
#include "ui/information_pages.h"
#include "ui/look.h"
#include "ui/panel.h"
#include "ui/picture_box.h"
#include "ui/shape.h"
#include "ui/status_bar.h"

#include <QCompleter>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTabBar>

#include <iterator>

namespace {

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

void setColours(QWidget* widget, const QColor& text, const QColor& background)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Window, background);
    widget->setPalette(pal);
}

// A label of the window: plain text only (board and operator text is never
// markup), at a fixed place.
QLabel* createLabel(QWidget* parent, const QString& name, const QString& text, const QRect& geometry, const QFont& font,
                    const QColor& colour, Qt::Alignment alignment)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(alignment);
    setColours(label, colour, Qt::black);
    label->setText(text);
    label->setGeometry(geometry);
    return label;
}

// A caption's "&" only underlines the letter after it, its mnemonic (Alt and
// the letter presses the button): Abrir &serial, Conectar &ethernet,
// Analisar &KTR06, &Atualizar (bank 1), A&tualizar (bank 2). Each is a
// button's own and none is the close button's C; the link buttons keep
// theirs under every caption the window gives them.
QPushButton* createButton(QWidget* parent, const QString& name, const QString& caption, const QRect& geometry,
                          bool enabled)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setEnabled(enabled);
    button->setAutoDefault(false);
    return button;
}

// The port box and the address box: editable, silver; the window fills their lists.
void setUpLinkBox(QComboBox* box, const QString& name)
{
    box->setObjectName(name);
    box->setGeometry(36, 28, 205, 22);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    // What is typed stays as typed: remembered entries matching it are offered
    // in a list under the field, never filled into it.
    box->completer()->setCompletionMode(QCompleter::PopupCompletion);
    box->setFont(look::font(look::wideFamily, 12));
    QPalette pal = box->palette();
    pal.setColor(QPalette::Base, look::silver());
    pal.setColor(QPalette::Button, look::silver());
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::ButtonText, Qt::black);
    box->setPalette(pal);
}

Shape* createIndicator(QWidget* parent, const QString& name)
{
    auto* indicator = new Shape(parent, name, QRect(7, 28, 24, 21), Shape::Kind::RoundSquare, Qt::black, Qt::white);
    indicator->setIndicator(true);
    return indicator;
}

// A group's title strip; the group is known to a screen reader by its caption.
Panel* createTitleStrip(Panel* group, const QString& name, const QRect& geometry, const QString& caption,
                        const QString& lineName, Shape*& line)
{
    auto* strip = new Panel(group, name, geometry, look::stripGrey(), Panel::Bevel::None);
    strip->setFont(look::font(look::wideFamily, 12, true));
    setColours(strip, Qt::white, look::stripGrey());
    strip->setCaption(caption);
    line = new Shape(strip, lineName, QRect(0, geometry.height() - 1, geometry.width(), 1), Shape::Kind::Rectangle,
                     look::amberAccent(), look::amberAccent());
    group->setGroupTitle(strip);
    return strip;
}

void createCounterRow(QWidget* group, const QString& rowName, int top, const QString& nameLabel, const QString& caption,
                      const QString& valueLabel, const QString& separatorName, Panel*& row, QLabel*& name,
                      QLabel*& value, Shape*& separator)
{
    constexpr int RowWidth = 382, RowHeight = 20, SeparatorHeight = 2, ValueWidth = 192;
    constexpr int TextHeight = RowHeight - SeparatorHeight;
    row = new Panel(group, rowName, QRect(8, top, RowWidth, RowHeight), Qt::black, Panel::Bevel::None);
    name = createLabel(row, nameLabel, caption, QRect(0, 0, 0, TextHeight), look::font(look::sansFamily, 13), Qt::white,
                       Qt::AlignLeft | Qt::AlignVCenter);
    name->setAutoFillBackground(true);
    // The value keeps to the right edge; its text grows leftwards.
    value = createLabel(row, valueLabel, QStringLiteral("0"), QRect(RowWidth - ValueWidth, 0, ValueWidth, TextHeight),
                        look::font(look::sansFamily, 13, true), look::amberAccent(), Qt::AlignRight | Qt::AlignVCenter);
    value->setAutoFillBackground(true);
    separator = new Shape(row, separatorName, QRect(0, RowHeight - SeparatorHeight, RowWidth, SeparatorHeight),
                          Shape::Kind::Rectangle, look::separatorGrey(), QColor());
}

// The banner's picture comes later (see showBanner): its box is made here, first,
// so that everything after it lies over it.
void createBanner(QWidget* window, MainWindowControls& c)
{
    c.bannerPicture = new PictureBox(window, QStringLiteral("bannerPicture"), QRect(0, 0, window->width(), 176));

    QFont titleFont = look::font(look::sansFamily, 28);
    c.bannerTitle = new QLabel(window);
    c.bannerTitle->setObjectName(QStringLiteral("bannerTitle"));
    c.bannerTitle->setTextFormat(Qt::PlainText);
    c.bannerTitle->setFont(titleFont);
    setColours(c.bannerTitle, Qt::white, Qt::black);
    c.bannerTitle->setAutoFillBackground(false); // transparent: the banner shows through
    c.bannerTitle->setText(QStringLiteral("Atualizador KTR06  Firmware V5.6 M7.0  22/04/22"));
    c.bannerTitle->move(16, 98);
}

// Last of the layout: the start-up thread decodes the picture meanwhile. The
// banner travels inside the program; should it ever be damaged the window
// still opens, without its picture, after saying so.
void showBanner(MainWindowControls& c, const std::function<QImage()>& banner)
{
    MessageBoxes::guarded([&] { c.bannerPicture->setPicture(banner()); });
}

void createStatusBar(QWidget* window, MainWindowControls& c)
{
    c.statusBar = new StatusBar(window, QStringLiteral("statusBar"), QRect(0, 614, window->width(), 19));
    c.statusBar->addPanel(406, StatusBar::Bevel::Lowered,
                          QStringLiteral("Atualizador Vr. " KTR_VERSION_MAJOR_MINOR "/Monitor 7.0"));
    c.statusBar->addPanel(250, StatusBar::Bevel::None, text("Velquarin Redudição e Controle Ltda."));
}

void createUpdateStatusGroup(MainWindowControls& c)
{
    c.updateStatusGroup = new Panel(c.mainPage, QStringLiteral("updateStatusGroup"), QRect(1, 0, 400, 213), Qt::black,
                                    Panel::Bevel::Lowered);
    c.updateStatusTitle = createTitleStrip(c.updateStatusGroup, QStringLiteral("updateStatusTitle"),
                                           QRect(1, 1, 398, 20), text("Status da Atualização"),
                                           QStringLiteral("updateStatusTitleLine"), c.updateStatusTitleLine);
    createCounterRow(c.updateStatusGroup, QStringLiteral("recordCountRow"), 32, QStringLiteral("recordCountCaption"),
                     text("Número"), QStringLiteral("recordCountValue"), QStringLiteral("recordCountSeparator"),
                     c.recordCountRow, c.recordCountCaption, c.recordCountValue, c.recordCountSeparator);
    createCounterRow(c.updateStatusGroup, QStringLiteral("recordRow"), 60, QStringLiteral("recordCaption"),
                     QStringLiteral("Registro"), QStringLiteral("recordValue"), QStringLiteral("recordSeparator"),
                     c.recordRow, c.recordCaption, c.recordValue, c.recordSeparator);
    createCounterRow(c.updateStatusGroup, QStringLiteral("attemptsRow"), 88, QStringLiteral("attemptsCaption"),
                     QStringLiteral("Tentativas"), QStringLiteral("attemptsValue"), QStringLiteral("attemptsSeparator"),
                     c.attemptsRow, c.attemptsCaption, c.attemptsValue, c.attemptsSeparator);
    createCounterRow(c.updateStatusGroup, QStringLiteral("errorsRow"), 116, QStringLiteral("errorsCaption"),
                     QStringLiteral("Erros"), QStringLiteral("errorsValue"), QStringLiteral("errorsSeparator"),
                     c.errorsRow, c.errorsCaption, c.errorsValue, c.errorsSeparator);

    // The progress gauge: an amber bar on strip grey, without text.
    c.progressGauge = new Gauge(c.updateStatusGroup);
    c.progressGauge->setObjectName(QStringLiteral("progressGauge"));
    c.progressGauge->setGeometry(6, 145, 387, 25);
    c.progressGauge->setBackColor(look::stripGrey());
    c.progressGauge->setForeColor(look::amberAccent());
    c.progressGauge->setShowText(false);
    c.progressGauge->setFont(look::font(QString::fromLatin1(look::sansFamily), 13, true));
    setColours(c.progressGauge, Qt::white, Qt::black);

    c.probeButton = createButton(c.updateStatusGroup, QStringLiteral("probeButton"), QStringLiteral("Analisar &KTR06"),
                                 QRect(7, 176, 386, 33), false);
}

void createSerialGroup(MainWindowControls& c)
{
    c.serialGroup = new Panel(c.mainPage, QStringLiteral("serialGroup"), QRect(407, 0, 258, 89), Qt::black,
                              Panel::Bevel::Lowered);
    c.serialTitle = createTitleStrip(c.serialGroup, QStringLiteral("serialTitle"), QRect(1, 1, 256, 20),
                                     text("Comunicação serial"), QStringLiteral("serialTitleLine"), c.serialTitleLine);
    c.serialIndicator = createIndicator(c.serialGroup, QStringLiteral("serialIndicator"));
    c.serialPortBox = new SerialPortBox(c.serialGroup);
    setUpLinkBox(c.serialPortBox, QStringLiteral("serialPortBox"));
    c.openSerialButton = createButton(c.serialGroup, QStringLiteral("openSerialButton"),
                                      QStringLiteral("Abrir &serial"), QRect(8, 57, 233, 24), true);
}

void createNetworkGroup(MainWindowControls& c)
{
    c.networkGroup = new Panel(c.mainPage, QStringLiteral("networkGroup"), QRect(407, 94, 258, 91), Qt::black,
                               Panel::Bevel::Lowered);
    c.networkTitle = createTitleStrip(c.networkGroup, QStringLiteral("networkTitle"), QRect(1, 1, 256, 20),
                                      text("Comunicação rede"), QStringLiteral("networkTitleLine"), c.networkTitleLine);
    c.networkIndicator = createIndicator(c.networkGroup, QStringLiteral("networkIndicator"));
    c.addressBox = new QComboBox(c.networkGroup);
    setUpLinkBox(c.addressBox, QStringLiteral("addressBox"));
    c.connectButton = createButton(c.networkGroup, QStringLiteral("connectButton"),
                                   QStringLiteral("Conectar &ethernet"), QRect(8, 57, 233, 24), true);
}

void createPumpGroup(MainWindowControls& c)
{
    c.pumpGroup = new Panel(c.mainPage, QStringLiteral("pumpGroup"), QRect(407, 192, 258, 217), Qt::black,
                            Panel::Bevel::Lowered);
    // The strip is far wider than its group; its centred caption falls in the
    // clipped part, so the visible strip shows no text.
    c.pumpTitle = createTitleStrip(c.pumpGroup, QStringLiteral("pumpTitle"), QRect(1, 1, 1151, 20),
                                   QStringLiteral("Bombas"), QStringLiteral("pumpTitleLine"), c.pumpTitleLine);
    c.pumpList = InformationPages::createPumpList(c.pumpGroup);
    c.pumpList->setObjectName(QStringLiteral("pumpList"));
}

void createBankGroups(MainWindowControls& c)
{
    const QFont labelFont = look::font(look::sansFamily, 13);

    c.bank1Group = new Panel(c.mainPage, QStringLiteral("bank1Group"), QRect(1, 221, 197, 188), Qt::black,
                             Panel::Bevel::Lowered);
    c.bank1Title = createTitleStrip(c.bank1Group, QStringLiteral("bank1Title"), QRect(1, 1, 195, 40),
                                    QStringLiteral("Banco 1"), QStringLiteral("bank1TitleLine"), c.bank1TitleLine);
    c.bank1Body
        = new Panel(c.bank1Group, QStringLiteral("bank1Body"), QRect(1, 41, 195, 146), Qt::black, Panel::Bevel::None);
    c.bank1VersionLabel = createLabel(c.bank1Body, QStringLiteral("bank1VersionLabel"), QStringLiteral("Firmware"),
                                      QRect(6, 9, 183, 16), labelFont, Qt::white, Qt::AlignLeft | Qt::AlignVCenter);
    c.bank1VersionLabel->setAutoFillBackground(true);
    c.bank1UpdateButton = createButton(c.bank1Body, QStringLiteral("bank1UpdateButton"), QStringLiteral("&Atualizar"),
                                       QRect(6, 37, 183, 44), false);

    c.bank2Group = new Panel(c.mainPage, QStringLiteral("bank2Group"), QRect(200, 221, 201, 188), Qt::black,
                             Panel::Bevel::Lowered);
    c.bank2Title = createTitleStrip(c.bank2Group, QStringLiteral("bank2Title"), QRect(1, 1, 199, 40),
                                    QStringLiteral("Banco 2"), QStringLiteral("bank2TitleLine"), c.bank2TitleLine);
    c.bank2Body
        = new Panel(c.bank2Group, QStringLiteral("bank2Body"), QRect(1, 45, 192, 108), Qt::black, Panel::Bevel::None);
    c.bank2VersionLabel = createLabel(c.bank2Body, QStringLiteral("bank2VersionLabel"), QStringLiteral("Firmware"),
                                      QRect(6, 9, 183, 16), labelFont, Qt::white, Qt::AlignLeft | Qt::AlignVCenter);
    c.bank2VersionLabel->setAutoFillBackground(true);
    c.bank2UpdateButton = createButton(c.bank2Body, QStringLiteral("bank2UpdateButton"), QStringLiteral("A&tualizar"),
                                       QRect(6, 32, 183, 41), false);
}

void createHistoryView(MainWindowControls& c)
{
    c.historyView = InformationPages::createHistoryView(c.historyPage, embedded::historyText());
    c.historyView->setObjectName(QStringLiteral("historyView"));
    // Known by its page's tab, the only label it has; reached by the Tab key
    // right after the tabs, as on the main page.
    c.historyView->setAccessibleName(c.pages->tabText(c.pages->indexOf(c.historyPage)));
    QWidget::setTabOrder(c.pages->tabBar(), c.historyView);
    c.historyView->show();
}

void createPages(QWidget* window, MainWindowControls& c)
{
    c.pages = new QTabWidget(window);
    c.pages->setObjectName(QStringLiteral("pages"));
    c.pages->setGeometry(7, 164, 682, 447);
    c.pages->setDocumentMode(true); // no frame: the pages are the window's black
    c.pages->setAutoFillBackground(true);
    // Tabs drawn as buttons in the system's button colours.
    QTabBar* tabs = c.pages->tabBar();
    tabs->setDrawBase(false);
    tabs->setExpanding(false);
    tabs->setStyleSheet(
        QStringLiteral("QTabBar::tab { color: palette(button-text); background: palette(button);"
                       " border: 1px solid; border-color: palette(light) palette(dark) palette(dark) palette(light);"
                       " padding: 2px 10px; margin: 2px 3px 2px 0px; }"
                       "QTabBar::tab:selected { background: palette(midlight);"
                       " border-color: palette(dark) palette(light) palette(light) palette(dark); }"));

    c.mainPage = new QWidget;
    c.mainPage->setObjectName(QStringLiteral("mainPage"));
    c.mainPage->setAutoFillBackground(true);
    c.historyPage = new QWidget;
    c.historyPage->setObjectName(QStringLiteral("historyPage"));
    c.historyPage->setAutoFillBackground(true);
    c.pages->addTab(c.mainPage, QStringLiteral("KTR06 -  Monitor: 7.0"));
    c.pages->addTab(c.historyPage, text("Atualizações"));
    c.pages->setCurrentIndex(0);
    // A screen reader entering a page hears its tab's caption.
    c.mainPage->setAccessibleName(c.pages->tabText(0));
    c.historyPage->setAccessibleName(c.pages->tabText(1));

    createUpdateStatusGroup(c);
    createSerialGroup(c);
    createNetworkGroup(c);
    createPumpGroup(c);
    createBankGroups(c);

    // Below the page's visible area: never seen, so never given the focus
    // (Enter would close the window from a control nobody sees); its
    // mnemonic (Alt+C) closes the window.
    c.closeButton = createButton(c.mainPage, QStringLiteral("closeButton"), QStringLiteral("&Close"),
                                 QRect(323, 460, 1000, 37), true);
    c.closeButton->setFocusPolicy(Qt::NoFocus);
    QObject::connect(c.closeButton, &QPushButton::clicked, window, &QWidget::close);

    // The version history is read into its view the first time its page is
    // shown: nobody reads it at start.
    QObject::connect(c.pages, &QTabWidget::currentChanged, c.pages, [&c](int index) {
        if (c.pages->widget(index) == c.historyPage && !c.historyView)
            createHistoryView(c);
    });
}

// In the black column right of the page, where the eye goes after a box or
// a status line: wrapped, never cut short.
void createEndingNotice(QWidget* window, MainWindowControls& c)
{
    c.endingNotice = createLabel(window, QStringLiteral("endingNotice"), QString(), QRect(695, 190, 130, 415),
                                 look::font(look::sansFamily, 12), look::amberAccent(), Qt::AlignLeft | Qt::AlignTop);
    c.endingNotice->setWordWrap(true);
}

// The labels sized to their text. Measuring a text needs the font database,
// which the start-up thread may still be filling: done last, the controls
// above are built meanwhile.
void sizeLabelsToText(MainWindowControls& c)
{
    c.bannerTitle->adjustSize();
    for (QLabel* caption : {c.recordCountCaption, c.recordCaption, c.attemptsCaption, c.errorsCaption})
        caption->resize(caption->sizeHint().width(), caption->height());
}

QString words(const char* english)
{
    return QCoreApplication::translate("MainWindowLayout", english);
}

// What a screen reader says of each control: a name where the visible text
// is missing or the same as another's, a description where the name alone
// does not say what a control does. The indicators' names follow the links'
// state (the window sets them).
void nameForAssistiveTechnology(MainWindowControls& c)
{
    c.pages->setAccessibleName(words("Pages"));
    c.serialPortBox->setAccessibleName(words("Serial port"));
    c.serialPortBox->lineEdit()->setAccessibleName(words("Serial port"));
    c.addressBox->setAccessibleName(words("Board address"));
    c.addressBox->lineEdit()->setAccessibleName(words("Board address"));
    c.openSerialButton->setAccessibleDescription(words("Opens or closes the serial port"));
    c.connectButton->setAccessibleDescription(words("Connects to the board over the network, or disconnects"));
    c.probeButton->setAccessibleDescription(words("Asks the board for the versions in its two banks"));
    c.bank1UpdateButton->setAccessibleName(words("Update bank 1"));
    c.bank1UpdateButton->setAccessibleDescription(words("Erases bank 1 and writes the new firmware into it"));
    c.bank2UpdateButton->setAccessibleName(words("Update bank 2"));
    c.bank2UpdateButton->setAccessibleDescription(words("Erases bank 2 and writes the new firmware into it"));
    c.progressGauge->setAccessibleName(words("Progress of the write"));
    c.bank1VersionLabel->setAccessibleDescription(QStringLiteral("Banco 1"));
    c.bank2VersionLabel->setAccessibleDescription(QStringLiteral("Banco 2"));
    c.recordCountValue->setAccessibleDescription(c.recordCountCaption->text());
    c.recordValue->setAccessibleDescription(c.recordCaption->text());
    c.attemptsValue->setAccessibleDescription(c.attemptsCaption->text());
    c.errorsValue->setAccessibleDescription(c.errorsCaption->text());
    // Its strip's caption is clipped out of sight; the list keeps the name.
    c.pumpList->setAccessibleName(QStringLiteral("Bombas"));
    c.endingNotice->setAccessibleDescription(words("How the last operation ended and what to do next"));
    c.statusBar->panel(0)->setAccessibleDescription(words("What the updater is doing"));
}

// The Tab key goes as the eye reads the window: the page tabs, then the page
// from top to bottom and, along a row, from left to right. That is also the
// order of the work: the port or the address and its button, "Analisar
// KTR06", the banks. The first step has the focus at start.
void orderTabKey(MainWindowControls& c)
{
    QWidget* const order[]
        = {c.pages->tabBar(), c.serialPortBox, c.openSerialButton,  c.addressBox,       c.connectButton,
           c.probeButton,     c.pumpList,      c.bank1UpdateButton, c.bank2UpdateButton};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    c.serialPortBox->setFocus();
}

} // namespace

void buildMainWindowLayout(QWidget* window, MainWindowControls& c, const std::function<QImage()>& banner)
{
    // The image's lines travel with the loader's FirmwareImage; no hidden text
    // control holds a second copy of them.
    createBanner(window, c);
    createStatusBar(window, c);
    createPages(window, c);
    createEndingNotice(window, c);
    sizeLabelsToText(c);
    nameForAssistiveTechnology(c);
    orderTabKey(c);
    showBanner(c, banner);
}
