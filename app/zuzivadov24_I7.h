#pragma once
// The updater's one window: the banner, the update-status group with its
// counters and gauge, the two link groups, the pump list, the two bank groups,
// the version-history page and the status bar. It carries the firmware image
// and the transfer state.
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include <QDateTime>

#include <cstdint>
#include <string>
#include <vector>

#include "app/panel.h"
#include "app/picture.h"
#include "app/shape.h"
#include "app/status_bar.h"
#include "net/client_socket.h"
#include "serial/serial_port.h"
#include "ui/gauge.h"

// What happens to a window once its close handler has run.
enum TCloseAction { caNone, caHide, caFree, caMinimize };

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Window created: empties CurrentLine, counts the records, shows the count.
    void FormCreate();
    // Every close request runs this with the action preset to caHide.
    void FormClose(TCloseAction& Action);

    // Status-bar panel 0 (406 px, lowered) or 1 (250 px); EInvalidOperation otherwise.
    QLabel* StatusPanel(int index) const;

    // The firmware image, one Intel HEX record per line, indexed from 0; the last
    // entry is the empty line after the end-of-file record. Read-only.
    const std::vector<std::string>& Lines;

    // Transfer state, shared by the device link, the bank write and the reply handling.
    int RecordCount = 0;
    std::string RxFrame;   // the serial reply being assembled
    std::string RxReply;   // the last complete serial reply
    std::string CurrentLine;
    QDateTime StartTime;   // start of the last bank write
    int AckIndex = 0;
    int ErrorCount = 0;
    std::uint8_t CompletionCount = 0;

    // The two links to the board.
    SerialPort* ComPort1 = nullptr;
    TClientSocket* ClientSocket1 = nullptr;

    // Link controls.
    void BitBtn1Click();
    void BitBtn2Click();
    void ComPort1AfterOpen(QObject* Sender);
    void ComPort1AfterClose(QObject* Sender);
    void ClientSocket1Connect(QObject* Sender, TCustomWinSocket* Socket);
    void ClientSocket1Disconnect(QObject* Sender, TCustomWinSocket* Socket);
    void ClientSocket1Error(QObject* Sender, TCustomWinSocket* Socket, TErrorEvent ErrorEvent, int& ErrorCode);

    // Device link: writes go to whichever link is open; ReadKTR waits for one reply.
    int EscreveStSerial(const std::string& Text);
    int EscreveDtSerial(unsigned char Byte);
    void ReadKTR(int TimeoutMs, std::string& Reply);
    void ComPort1RxChar(QObject* Sender, int Count);

    // Record transmission and the bank write.
    void Envia(int Index, std::string& Reply);
    void Atualiza();

    // Board commands and reply handling.
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void ParseDataSerialRx(const std::string& Reply);

    // True from the moment the window is asked to close: a transfer in
    // progress then ends without further boxes.
    bool Closing = false;

    // The controls, named as in the window's description.
    TImage* Image1 = nullptr;
    QLabel* Label11 = nullptr;
    QPlainTextEdit* RichEdit1 = nullptr;
    TStatusBar* StatusBar1 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;

    // Update-status group.
    TPanel* Panel2 = nullptr;
    TPanel* Panel4 = nullptr;
    TShape* Shape7 = nullptr;
    TPanel* Panel8 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    TShape* Shape3 = nullptr;
    TPanel* Panel10 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label7 = nullptr;
    TShape* Shape6 = nullptr;
    TPanel* Panel9 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    TShape* Shape4 = nullptr;
    TPanel* Panel11 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label8 = nullptr;
    TShape* Shape5 = nullptr;
    TGauge* Gauge1 = nullptr;
    QPushButton* Button2 = nullptr;

    // Serial-link group.
    TPanel* Panel69 = nullptr;
    TPanel* Panel100 = nullptr;
    TShape* Shape9 = nullptr;
    TShape* Shape1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* BitBtn1 = nullptr;

    // Network-link group.
    TPanel* Panel1 = nullptr;
    TPanel* Panel3 = nullptr;
    TShape* Shape10 = nullptr;
    TShape* Shape2 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QPushButton* BitBtn2 = nullptr;

    // Pump-list group.
    TPanel* Panel5 = nullptr;
    TPanel* Panel6 = nullptr;
    TShape* Shape8 = nullptr;
    QListWidget* ListBox1 = nullptr;

    // Bank groups.
    TPanel* Panel12 = nullptr;
    TPanel* Panel13 = nullptr;
    TShape* Shape11 = nullptr;
    TPanel* Panel14 = nullptr;
    QLabel* Label9 = nullptr;
    QPushButton* Button3 = nullptr;
    TPanel* Panel15 = nullptr;
    TPanel* Panel16 = nullptr;
    TShape* Shape12 = nullptr;
    TPanel* Panel17 = nullptr;
    QLabel* Label12 = nullptr;
    QPushButton* Button4 = nullptr;

    // The close button: below the page's visible area, reached by Alt+C.
    QPushButton* BitBtn3 = nullptr;

    // Version-history page.
    QPlainTextEdit* Memo1 = nullptr;

    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateBanner();
    void CreateStatusBar();
    void CreatePages();
    void CreateUpdateStatusGroup();
    void CreateSerialGroup();
    void CreateNetworkGroup();
    void CreatePumpGroup();
    void CreateBankGroups();
    void CreateLinkComponents();
    void ConnectHandlers();
    void DestroyLinkComponents();

    // One board command at a time (a probe, an erase and the bank write after it).
    bool BeginCommand();
    void RunCommand(const std::string& command, int timeoutMs);
    bool CommandRunning = false;

    // How the passes of a bank write ended: every record acknowledged, given up,
    // or abandoned because the window is closing.
    enum class BankWriteResult { Complete, Incomplete, Abandoned };
    BankWriteResult SendImageInBursts();

    TPanel* CreateTitleStrip(QWidget* group, const QString& name, const QRect& geometry, const QString& caption,
                             const QString& lineName, TShape*& line);
    void CreateCounterRow(const QString& rowName, int top, const QString& nameLabel, const QString& caption,
                          const QString& valueLabel, const QString& separatorName, TPanel*& row, QLabel*& name,
                          QLabel*& value, TShape*& separator);

    bool Centred = false;
};
