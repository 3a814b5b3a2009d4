#include "sim/report.h"

#include <cstdio>
#include <sstream>

namespace sim {
namespace {

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void WriteBank(std::ostringstream& out, const Bank& bank)
{
    out << "{\n"
        << "    \"erases\": " << bank.Erases << ",\n"
        << "    \"open\": " << (bank.IsOpen() ? "true" : "false") << ",\n"
        << "    \"records_taken\": " << bank.RecordsTaken << ",\n"
        << "    \"bursts_acked\": " << bank.BurstsAcked << ",\n"
        << "    \"bursts_asked_again\": " << bank.BurstsAskedAgain << ",\n"
        << "    \"bad_records\": " << bank.BadRecords << ",\n"
        << "    \"eof_received\": " << (bank.EofReceived ? "true" : "false") << ",\n"
        << "    \"line_sends\": [";
    for (std::size_t i = 0; i < bank.LineSends.size(); ++i)
        out << (i ? "," : "") << bank.LineSends[i];
    out << "],\n    \"lines\": [";
    for (std::size_t i = 0; i < bank.Lines.size(); ++i)
        out << (i ? ",\n      " : "\n      ") << Quoted(bank.Lines[i]);
    out << "]\n  }";
}

} // namespace

std::string ReportJson(const Board& board)
{
    std::ostringstream out;
    out << "{\n"
        << "  \"bytes_received\": " << board.BytesReceived << ",\n"
        << "  \"probes\": " << board.Probes << ",\n"
        << "  \"erases\": " << board.Erases << ",\n"
        << "  \"unknown_commands\": " << board.UnknownCommands << ",\n"
        << "  \"noise_bytes\": " << board.NoiseBytes << ",\n"
        << "  \"records_without_bank\": " << board.RecordsWithoutBank << ",\n"
        << "  \"bursts_closed\": " << board.BurstsClosed << ",\n"
        << "  \"acks_sent\": " << board.AcksSent << ",\n"
        << "  \"replies_sent\": " << board.RepliesSent << ",\n"
        << "  \"replies_withheld\": " << board.RepliesWithheld << ",\n"
        << "  \"hangups\": " << board.HangupsRequested << ",\n";
    for (int i = 0; i < 2; ++i) {
        const Bank& bank = board.BankAt(i);
        out << "  " << Quoted(bank.Name) << ": ";
        WriteBank(out, bank);
        out << (i == 0 ? ",\n" : "\n");
    }
    out << "}\n";
    return out.str();
}

bool WriteFileWhole(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) {
        std::remove(temporary.c_str());
        return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

} // namespace sim
