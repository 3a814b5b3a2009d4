// Writing the firmware image into an erased bank: records go out one byte at a
// time, data records in bursts of 16 that the board acknowledges as a whole.
#include "app/zuzivadov24_I7.h"

#include "app/hex_record.h"
#include "app/message_boxes.h"

#include <QCoreApplication>
#include <QDateTime>

namespace {
// A burst is sent at most this many times before the write gives up.
constexpr int MaxBurstSendings = 10;
// An extended-linear-address record is sent at most this many times.
constexpr int MaxAddressRecordSendings = 10;
// A board that keeps asking for the same burst again ("(S)") is given up on.
constexpr int MaxResendRequests = 100;
constexpr int BurstLength = 16;
constexpr int ReplyTimeoutMs = 2500;

std::string ReplyHead(const std::string& reply)
{
    return reply.substr(0, 3);
}
} // namespace

// Sends line Index as ":" followed by one byte per hexadecimal pair (checksum
// included). The last record of a burst and an address record wait for the
// board's reply; the others return at once with an empty reply.
void TForm1::Envia(int Index, std::string& Reply)
{
    Reply.clear();
    const std::string& line = Lines[static_cast<std::size_t>(Index)];
    if (line.empty() || line[0] != ':')
        return;
    EscreveStSerial(":");
    Label7->setText(QString::number(Index));
    // The gauge follows the share of the image sent.
    if (RecordCount > 0)
        Gauge1->setProgress(static_cast<int>(static_cast<long long>(Index) * 100 / RecordCount));
    for (std::size_t position = 2; position < line.size(); position += 2)
        EscreveDtSerial(static_cast<unsigned char>(RecordPairValue(line, position)));
    if (RecordField(line, 6) == "F0" || RecordField(line, 8) == "04")
        ReadKTR(ReplyTimeoutMs, Reply);
}

// The bank write. Returns when the write has ended and its verdict was shown.
void TForm1::Atualiza()
{
    StartTime = QDateTime::currentDateTime();
    std::string reply;
    Envia(0, reply);
    if (Closing)
        return;
    if (ReplyHead(reply) != "(N)") {
        MessageBoxes::Show(MessageBoxes::Kind::Error, QStringLiteral("Erro na inicialização da atualização."));
        return;
    }

    BankWriteResult result = BankWriteResult::Incomplete;
    try {
        result = SendImageInBursts();
    } catch (...) {
        // The link failed under the write (a board unplugged, a connection
        // reset): the bank is only partly written, and the operator is told so
        // before the error itself is shown.
        if (!Closing)
            MessageBoxes::Show(MessageBoxes::Kind::Error, QStringLiteral("TRANSFERÊNCIA INCOMPLETA "));
        throw;
    }
    if (result == BankWriteResult::Complete)
        MessageBoxes::Show(MessageBoxes::Kind::Information, QStringLiteral("TRANSFERÊNCIA CONCLUIDA "));
    else if (result == BankWriteResult::Incomplete)
        MessageBoxes::Show(MessageBoxes::Kind::Error, QStringLiteral("TRANSFERÊNCIA INCOMPLETA "));
}

// Lines 1 up to the end-of-file record: data records in bursts of 16 that the
// board acknowledges with "(N)" or asks for again with "(S)", address records
// one at a time.
TForm1::BankWriteResult TForm1::SendImageInBursts()
{
    const int lineCount = static_cast<int>(Lines.size());
    std::string reply;
    int resendRequests = 0;
    int addressSendings = 0;
    int a = 1;
    while (a < lineCount - 1) {
        CurrentLine = Lines[static_cast<std::size_t>(a)];
        const int type = RecordType(CurrentLine);
        if (type == 0) {
            std::string head;
            int sendings = 0;
            while (head != "(N)" && head != "(S)" && sendings < MaxBurstSendings) {
                ++sendings;
                for (int k = 0; k < BurstLength; ++k) {
                    if (a + k < lineCount) {
                        Envia(a + k, reply);
                        head = ReplyHead(reply);
                    }
                    QCoreApplication::processEvents();
                    if (Closing)
                        return BankWriteResult::Abandoned;
                }
            }
            if (head == "(N)") {
                a += BurstLength; // an acknowledgement on the last sending still counts
                resendRequests = 0;
            } else if (head == "(S)") {
                if (++resendRequests >= MaxResendRequests)
                    return BankWriteResult::Incomplete;
            } else {
                return BankWriteResult::Incomplete; // not acknowledged after every sending
            }
        } else if (type == 4) {
            Label4->setText(QStringLiteral("1"));
            Envia(a, reply);
            if (Closing)
                return BankWriteResult::Abandoned;
            if (ReplyHead(reply) == "(N)") {
                ++a;
                addressSendings = 0;
            } else if (++addressSendings >= MaxAddressRecordSendings) {
                return BankWriteResult::Incomplete;
            }
        } else {
            Envia(a, reply); // the end-of-file record: no reply is awaited
            if (Closing)
                return BankWriteResult::Abandoned;
            ++a;
        }
    }
    return BankWriteResult::Complete;
}
