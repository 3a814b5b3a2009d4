/*
 * Builds the updater's main window in code, with fixed geometry. Small helpers make labels,
 * buttons, link boxes and indicators. The constructor sets the window's look and installs the
 * error-box handler, then creates the link components. It then builds the controls in drawing
 * order, connects the handlers, and calls FormCreate to count the firmware records. Showing the
 * window centres it once. Every close request goes through FormClose, whose action decides whether
 * the close goes ahead. The destructor closes the links while the controls still exist.
 */
#include "app/zuzivadov24_I7.h"

#include "app/banner.h"
#include "app/look.h"
#include "app/message_boxes.h"
#include "core/exception.h"
#include "data/embedded.h"
#include "ui/information_pages.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>

namespace {

// Captions with accented letters come through here so that their bytes are read as UTF-8.
QString Text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Only the text and window roles are set; the background colour is painted only by widgets that
// also turn on autoFillBackground, so elsewhere the parent shows through.
void SetColours(QWidget* widget, const QColor& text, const QColor& background)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Window, background);
    widget->setPalette(pal);
}

// A label of the window: plain text only (board and operator text is never
// markup), at a fixed place.
QLabel* CreateLabel(QWidget* parent, const QString& name, const QString& text, const QRect& geometry,
                    const QFont& font, const QColor& colour, Qt::Alignment alignment)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(alignment);
    SetColours(label, colour, Qt::black);
    label->setText(text);
    label->setGeometry(geometry);
    return label;
}

QPushButton* CreateButton(QWidget* parent, const QString& name, const QString& caption, const QRect& geometry,
                          bool enabled)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setEnabled(enabled);
    button->setAutoDefault(false);
    return button;
}

// The port box and the address box: editable, silver, offering COM1 ... COM12.
QComboBox* CreateLinkBox(QWidget* parent, const QString& name, const QString& text)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setGeometry(36, 28, 205, 22);
    box->setEditable(true);
    // Typed text stays as the edit text and is never added to the list, so the list keeps exactly
    // the twelve COM entries.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setFont(look::Font(look::WideFamily, 12));
    QPalette pal = box->palette();
    pal.setColor(QPalette::Base, look::Silver());
    pal.setColor(QPalette::Button, look::Silver());
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::ButtonText, Qt::black);
    box->setPalette(pal);
    for (int n = 1; n <= 12; ++n)
        box->addItem(QStringLiteral("COM%1").arg(n));
    // Set after the items: adding the first item makes it current and shows COM1, so the given
    // text must overwrite that afterwards.
    box->setEditText(text);
    return box;
}

TShape* CreateIndicator(QWidget* parent, const QString& name)
{
    // Sits on the same row as the link box (y 28), just left of it, since the box starts at x 36.
    return new TShape(parent, name, QRect(7, 28, 24, 21), TShape::Kind::RoundSquare, Qt::black, Qt::white);
}

// 831 by 633 pixels; the status bar at y 614 with height 19 ends exactly at the bottom edge.
const QRect WindowClientArea(0, 0, 831, 633);

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      Lines(embedded::FirmwareLines())
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Atualizador KTR06 Software v1.4 - Monitor 7.0"));
    setFixedSize(WindowClientArea.size());
    setFont(look::Font(look::SansFamily, 12));
    // Black on black, painted because autoFillBackground is set, so every gap between the groups
    // shows black.
    SetColours(this, Qt::black, Qt::black);
    setAutoFillBackground(true);

    // Errors raised while a link component handles its notifications land here.
    SetUnhandledErrorHandler([](const std::exception& error) { MessageBoxes::ShowErrorBox(error); });

    // Runs before the pages are built because CreateNetworkGroup reads ClientSocket1 to fill the
    // address box.
    CreateLinkComponents();

    // Creation order is drawing order: later controls lie over earlier ones.
    CreateBanner();
    // Holds the firmware's HEX text but stays hidden; its geometry matters only for where it would
    // lie in the drawing order.
    RichEdit1 = new QPlainTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setGeometry(44, 204, 545, 200);
    RichEdit1->setReadOnly(true);
    RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    const std::string_view image = embedded::FirmwareHexText();
    // Latin-1 maps each byte to one character, so no byte of the image text is dropped or merged.
    RichEdit1->setPlainText(QString::fromLatin1(image.data(), static_cast<qsizetype>(image.size())));
    RichEdit1->hide();
    CreateStatusBar();
    // Created after the banner, so the page control at y 164 lies over the banner's last 12 pixels
    // (the banner is 176 tall).
    CreatePages();
    ConnectHandlers();

    // Runs last because it writes to Label2, which exists only once the update-status group has
    // been built.
    FormCreate();
}

TForm1::~TForm1()
{
    // A link still open is closed now, while the controls its handlers would
    // relabel are still there; then the handlers are let go.
    DestroyLinkComponents();
    // Removed only after the links are destroyed, so an error raised while a link closes still
    // reaches the error box.
    SetUnhandledErrorHandler(nullptr);
}

void TForm1::FormCreate()
{
    CurrentLine.clear();
    // Leaves out the empty last line and the end-of-file record: 1002 entries give 1000. Fewer
    // than two entries give a negative count.
    RecordCount = static_cast<int>(Lines.size()) - 2;
    Label2->setText(QString::number(RecordCount));
}

QLabel* TForm1::StatusPanel(int index) const
{
    return StatusBar1->panel(index);
}

void TForm1::setVisible(bool visible)
{
    // Centred on the screen when first shown.
    // The whole window, frame included as far as the platform knows it.
    if (visible && !Centred) {
        // Set before creating, so a later hide and show keeps the window wherever it has been
        // moved.
        Centred = true;
        // Creating the native window first lets frameGeometry include the frame, as far as the
        // platform reports it, before the window is shown.
        create();
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QSize outer = frameGeometry().size();
            // With a 1920 by 1040 free area at the origin, the centre is (959, 519); an 831 by 633
            // frame then goes to (544, 203).
            move(screen->availableGeometry().center() - QPoint(outer.width() / 2, outer.height() / 2));
        }
    }
    QWidget::setVisible(visible);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Close box, system menu, Alt+F4 and the close button all arrive here.
    TCloseAction action = caHide;
    // If FormClose throws, Guarded reports it and the action keeps what it held, which is caHide
    // unless FormClose changed it first.
    MessageBoxes::Guarded([&] { FormClose(action); });
    // Only caNone keeps the window open; caHide, caFree and caMinimize all let the close go ahead.
    if (action == caNone)
        event->ignore();
    else
        event->accept();
}

void TForm1::CreateBanner()
{
    // Spans the window's full width (831) and is 176 tall.
    Image1 = new TImage(this, QStringLiteral("Image1"), QRect(0, 0, width(), 176));
    // The banner travels inside the program; should it ever be damaged the
    // window still opens, without its picture, after saying so.
    MessageBoxes::Guarded([&] { Image1->setPicture(DecodeJpeg(embedded::BannerJpeg())); });

    QFont titleFont = look::Font(look::SansFamily, 28);
    Label11 = new QLabel(this);
    Label11->setObjectName(QStringLiteral("Label11"));
    Label11->setTextFormat(Qt::PlainText);
    Label11->setFont(titleFont);
    SetColours(Label11, Qt::white, Qt::black);
    Label11->setAutoFillBackground(false); // transparent: the banner shows through
    Label11->setText(QStringLiteral("Atualizador KTR06  Firmware V5.6 M7.0  22/04/22"));
    Label11->move(16, 98);
    // No fixed size: the label shrinks to its text at the 28-point font, from (16, 98).
    Label11->adjustSize();
}

void TForm1::CreateStatusBar()
{
    StatusBar1 = new TStatusBar(this, QStringLiteral("StatusBar1"), QRect(0, 614, width(), 19));
    // Panel 0 is 406 px wide and panel 1 is 250 px; these are the indexes StatusPanel takes.
    StatusBar1->addPanel(406, TStatusBar::Bevel::Lowered, QStringLiteral("Atualizador Vr. 1.4/Monitor 7.0"));
    StatusBar1->addPanel(250, TStatusBar::Bevel::None, Text("Velquarin Redudição e Controle Ltda."));
}

void TForm1::CreatePages()
{
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // Ends at y 611, three pixels above the status bar at 614.
    PageControl1->setGeometry(7, 164, 682, 447);
    PageControl1->setDocumentMode(true); // no frame: the pages are the window's black
    PageControl1->setAutoFillBackground(true);
    // Tabs drawn as buttons in the system's button colours.
    QTabBar* tabs = PageControl1->tabBar();
    tabs->setDrawBase(false);
    tabs->setExpanding(false);
    // Colours come from palette roles, so the tabs follow the system's button colours. The
    // selected tab swaps its light and dark borders so it looks pressed.
    tabs->setStyleSheet(QStringLiteral(
        "QTabBar::tab { color: palette(button-text); background: palette(button);"
        " border: 1px solid; border-color: palette(light) palette(dark) palette(dark) palette(light);"
        " padding: 2px 10px; margin: 2px 3px 2px 0px; }"
        "QTabBar::tab:selected { background: palette(midlight);"
        " border-color: palette(dark) palette(light) palette(light) palette(dark); }"));

    // Created without a parent; addTab below reparents each sheet to PageControl1, which then owns
    // it.
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet1->setAutoFillBackground(true);
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    TabSheet2->setAutoFillBackground(true);
    PageControl1->addTab(TabSheet1, QStringLiteral("KTR06 -  Monitor: 7.0"));
    PageControl1->addTab(TabSheet2, Text("Atualizações"));
    PageControl1->setCurrentIndex(0);

    // The groups are built only now, because every one of them is parented to TabSheet1.
    CreateUpdateStatusGroup();
    CreateSerialGroup();
    CreateNetworkGroup();
    CreatePumpGroup();
    CreateBankGroups();

    // Below the page's visible area: never seen, but in the focus order, and
    // its mnemonic (Alt+C) closes the window.
    BitBtn3 = CreateButton(TabSheet1, QStringLiteral("BitBtn3"), QStringLiteral("&Close"), QRect(323, 460, 1000, 37),
                           true);
    // Goes through close(), so it reaches closeEvent and FormClose like any other close request.
    connect(BitBtn3, &QPushButton::clicked, this, &QWidget::close);

    Memo1 = InformationPages::CreateMemo1(TabSheet2, embedded::HistoryText());
}

TPanel* TForm1::CreateTitleStrip(QWidget* group, const QString& name, const QRect& geometry, const QString& caption,
                                 const QString& lineName, TShape*& line)
{
    auto* strip = new TPanel(group, name, geometry, look::StripGrey(), TPanel::Bevel::None);
    strip->setFont(look::Font(look::WideFamily, 12, true));
    SetColours(strip, Qt::white, look::StripGrey());
    strip->setCaption(caption);
    // A one-pixel amber line along the strip's bottom row; for a 398 by 20 strip it lies at y 19
    // and is 398 wide.
    line = new TShape(strip, lineName, QRect(0, geometry.height() - 1, geometry.width(), 1), TShape::Kind::Rectangle,
                      look::AmberAccent(), look::AmberAccent());
    return strip;
}

void TForm1::CreateCounterRow(const QString& rowName, int top, const QString& nameLabel, const QString& caption,
                              const QString& valueLabel, const QString& separatorName, TPanel*& row, QLabel*& name,
                              QLabel*& value, TShape*& separator)
{
    constexpr int RowWidth = 382, RowHeight = 20, SeparatorHeight = 2, ValueWidth = 192;
    // 18 pixels of text above a 2-pixel separator. The value starts at x 190, which is 382 minus
    // 192.
    constexpr int TextHeight = RowHeight - SeparatorHeight;
    row = new TPanel(Panel2, rowName, QRect(8, top, RowWidth, RowHeight), Qt::black, TPanel::Bevel::None);
    // Created with zero width, then widened to its text's size hint, so each caption takes only
    // the room it needs.
    name = CreateLabel(row, nameLabel, caption, QRect(0, 0, 0, TextHeight), look::Font(look::SansFamily, 13),
                       Qt::white, Qt::AlignLeft | Qt::AlignVCenter);
    name->setAutoFillBackground(true);
    name->resize(name->sizeHint().width(), TextHeight);
    // The value keeps to the right edge; its text grows leftwards.
    value = CreateLabel(row, valueLabel, QStringLiteral("0"), QRect(RowWidth - ValueWidth, 0, ValueWidth, TextHeight),
                        look::Font(look::SansFamily, 13, true), look::AmberAccent(), Qt::AlignRight | Qt::AlignVCenter);
    value->setAutoFillBackground(true);
    // Fills the row's last two pixels (y 18 to 19) across its full 382-pixel width.
    separator = new TShape(row, separatorName, QRect(0, RowHeight - SeparatorHeight, RowWidth, SeparatorHeight),
                           TShape::Kind::Rectangle, look::SeparatorGrey(), QColor());
}

void TForm1::CreateUpdateStatusGroup()
{
    Panel2 = new TPanel(TabSheet1, QStringLiteral("Panel2"), QRect(1, 0, 400, 213), Qt::black, TPanel::Bevel::Lowered);
    Panel4 = CreateTitleStrip(Panel2, QStringLiteral("Panel4"), QRect(1, 1, 398, 20), Text("Status da Atualização"),
                              QStringLiteral("Shape7"), Shape7);
    // The rows start 28 apart at 32, 60, 88 and 116. Each is 20 tall, so the last one ends at 136,
    // above the gauge at 145.
    CreateCounterRow(QStringLiteral("Panel8"), 32, QStringLiteral("Label1"), Text("Número"), QStringLiteral("Label2"),
                     QStringLiteral("Shape3"), Panel8, Label1, Label2, Shape3);
    CreateCounterRow(QStringLiteral("Panel10"), 60, QStringLiteral("Label5"), QStringLiteral("Registro"),
                     QStringLiteral("Label7"), QStringLiteral("Shape6"), Panel10, Label5, Label7, Shape6);
    CreateCounterRow(QStringLiteral("Panel9"), 88, QStringLiteral("Label3"), QStringLiteral("Tentativas"),
                     QStringLiteral("Label4"), QStringLiteral("Shape4"), Panel9, Label3, Label4, Shape4);
    CreateCounterRow(QStringLiteral("Panel11"), 116, QStringLiteral("Label6"), QStringLiteral("Erros"),
                     QStringLiteral("Label8"), QStringLiteral("Shape5"), Panel11, Label6, Label8, Shape5);

    // The progress gauge: an amber bar on strip grey, without text.
    Gauge1 = new TGauge(Panel2);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setGeometry(6, 145, 387, 25);
    Gauge1->SetBackColor(look::StripGrey());
    Gauge1->SetForeColor(look::AmberAccent());
    Gauge1->SetShowText(false);
    Gauge1->setFont(look::Font(QString::fromLatin1(look::SansFamily), 13, true));
    SetColours(Gauge1, Qt::white, Qt::black);

    // Starts disabled. Its bottom at 209 stays inside the group's 213-pixel height.
    Button2 = CreateButton(Panel2, QStringLiteral("Button2"), QStringLiteral("Analisar KTR06"), QRect(7, 176, 386, 33),
                           false);
}

void TForm1::CreateSerialGroup()
{
    Panel69 =
        new TPanel(TabSheet1, QStringLiteral("Panel69"), QRect(407, 0, 258, 89), Qt::black, TPanel::Bevel::Lowered);
    Panel100 = CreateTitleStrip(Panel69, QStringLiteral("Panel100"), QRect(1, 1, 256, 20), Text("Comunicação serial"),
                                QStringLiteral("Shape9"), Shape9);
    Shape1 = CreateIndicator(Panel69, QStringLiteral("Shape1"));
    // The serial box starts on COM1, which is also the list's first item.
    ComboBox1 = CreateLinkBox(Panel69, QStringLiteral("ComboBox1"), QStringLiteral("COM1"));
    BitBtn1 = CreateButton(Panel69, QStringLiteral("BitBtn1"), QStringLiteral("Abrir serial"), QRect(8, 57, 233, 24),
                           true);
}

void TForm1::CreateNetworkGroup()
{
    // Starts at y 94, just below the serial group, which ends at 89.
    Panel1 = new TPanel(TabSheet1, QStringLiteral("Panel1"), QRect(407, 94, 258, 91), Qt::black, TPanel::Bevel::Lowered);
    Panel3 = CreateTitleStrip(Panel1, QStringLiteral("Panel3"), QRect(1, 1, 256, 20), Text("Comunicação rede"),
                              QStringLiteral("Shape10"), Shape10);
    Shape2 = CreateIndicator(Panel1, QStringLiteral("Shape2"));
    // The board's factory-default LAN address.
    // The address box starts with the address the network link holds.
    ComboBox2 = CreateLinkBox(Panel1, QStringLiteral("ComboBox2"), QString::fromStdString(ClientSocket1->address()));
    BitBtn2 = CreateButton(Panel1, QStringLiteral("BitBtn2"), QStringLiteral("Conectar ethernet"),
                           QRect(8, 57, 233, 24), true);
}

void TForm1::CreatePumpGroup()
{
    // Starts at y 192, just below the network group, which ends at 185.
    Panel5 =
        new TPanel(TabSheet1, QStringLiteral("Panel5"), QRect(407, 192, 258, 217), Qt::black, TPanel::Bevel::Lowered);
    // The strip is far wider than its group; its centred caption falls in the
    // clipped part, so the visible strip shows no text.
    Panel6 = CreateTitleStrip(Panel5, QStringLiteral("Panel6"), QRect(1, 1, 1151, 20), QStringLiteral("Bombas"),
                              QStringLiteral("Shape8"), Shape8);
    // The pump list is built by InformationPages inside this group.
    ListBox1 = InformationPages::CreateListBox1(Panel5);
}

void TForm1::CreateBankGroups()
{
    // One font shared by both bank labels.
    const QFont labelFont = look::Font(look::SansFamily, 13);

    // Starts at y 221, below the update-status group, which ends at 213. This group spans x 1 to
    // 198, and the second bank starts at 200.
    Panel12 =
        new TPanel(TabSheet1, QStringLiteral("Panel12"), QRect(1, 221, 197, 188), Qt::black, TPanel::Bevel::Lowered);
    // Bank strips are 40 tall, twice the 20 of the other groups, so the inner panel starts at y
    // 41.
    Panel13 = CreateTitleStrip(Panel12, QStringLiteral("Panel13"), QRect(1, 1, 195, 40), QStringLiteral("Banco 1"),
                               QStringLiteral("Shape11"), Shape11);
    Panel14 = new TPanel(Panel12, QStringLiteral("Panel14"), QRect(1, 41, 195, 146), Qt::black, TPanel::Bevel::None);
    Label9 = CreateLabel(Panel14, QStringLiteral("Label9"), QStringLiteral("Firmware"), QRect(6, 9, 183, 16), labelFont,
                         Qt::white, Qt::AlignLeft | Qt::AlignVCenter);
    Label9->setAutoFillBackground(true);
    // Starts disabled, like Button4 in the second bank.
    Button3 = CreateButton(Panel14, QStringLiteral("Button3"), QStringLiteral("Atualizar"), QRect(6, 37, 183, 44),
                           false);

    Panel15 =
        new TPanel(TabSheet1, QStringLiteral("Panel15"), QRect(200, 221, 201, 188), Qt::black, TPanel::Bevel::Lowered);
    Panel16 = CreateTitleStrip(Panel15, QStringLiteral("Panel16"), QRect(1, 1, 199, 40), QStringLiteral("Banco 2"),
                               QStringLiteral("Shape12"), Shape12);
    Panel17 = new TPanel(Panel15, QStringLiteral("Panel17"), QRect(1, 45, 192, 108), Qt::black, TPanel::Bevel::None);
    Label12 = CreateLabel(Panel17, QStringLiteral("Label12"), QStringLiteral("Firmware"), QRect(6, 9, 183, 16),
                          labelFont, Qt::white, Qt::AlignLeft | Qt::AlignVCenter);
    Label12->setAutoFillBackground(true);
    Button4 = CreateButton(Panel17, QStringLiteral("Button4"), QStringLiteral("Atualizar"), QRect(6, 32, 183, 41),
                           false);
}
