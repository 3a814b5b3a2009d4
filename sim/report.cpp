// The board's report as JSON, and writing it so that a reader never sees half of it.
#include "sim/report.h"

#include <cstdio>
#include <sstream>

namespace sim {
namespace {

std::string quoted(const std::string& text)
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

// Writes one bank as an object indented to sit inside the report. It ends at the closing brace
// with no newline, so the caller adds the comma or newline that follows.
void writeBank(std::ostringstream& out, const Bank& bank)
{
    out << "{\n"
        << "    \"erases\": " << bank.erases() << ",\n"
        << "    \"open\": " << (bank.isOpen() ? "true" : "false") << ",\n"
        << "    \"records_taken\": " << bank.recordsTaken() << ",\n"
        << "    \"bursts_acked\": " << bank.burstsAcked() << ",\n"
        << "    \"bursts_asked_again\": " << bank.burstsAskedAgain() << ",\n"
        << "    \"bad_records\": " << bank.badRecords() << ",\n"
        << "    \"eof_received\": " << (bank.eofReceived() ? "true" : "false") << ",\n"
        << "    \"line_sends\": [";
    const std::vector<int> sends = bank.lineSends();
    for (std::size_t i = 0; i < sends.size(); ++i)
        out << (i ? "," : "") << sends[i];
    out << "],\n    \"lines\": [";
    const std::vector<std::string> lines = bank.lines();
    for (std::size_t i = 0; i < lines.size(); ++i)
        out << (i ? ",\n      " : "\n      ") << quoted(lines[i]);
    out << "]\n  }";
}

} // namespace

// Writes the board-wide counters first, then the two banks as members keyed by each bank's name.
std::string reportJson(const Board& board)
{
    const Board::Counters& counters = board.counters();
    std::ostringstream out;
    out << "{\n"
        << "  \"versions\": " << quoted(board.versions()) << ",\n"
        << "  \"bytes_received\": " << counters.bytesReceived << ",\n"
        << "  \"probes\": " << counters.probes << ",\n"
        << "  \"erases\": " << counters.erases << ",\n"
        << "  \"unknown_commands\": " << counters.unknownCommands << ",\n"
        << "  \"noise_bytes\": " << counters.noiseBytes << ",\n"
        << "  \"records_without_bank\": " << counters.recordsWithoutBank << ",\n"
        << "  \"bursts_closed\": " << counters.burstsClosed << ",\n"
        << "  \"acks_sent\": " << counters.acksSent << ",\n"
        << "  \"replies_sent\": " << counters.repliesSent << ",\n"
        << "  \"replies_withheld\": " << counters.repliesWithheld << ",\n"
        << "  \"hangups\": " << counters.hangupsRequested << ",\n"
        << "  \"closes\": " << counters.closesRequested << ",\n"
        << "  \"reading_stopped\": " << (counters.readingStopped ? "true" : "false") << ",\n"
        << "  \"links_ended\": " << counters.linksEnded << ",\n"
        << "  \"most_behind_us\": " << counters.mostBehindUs << ",\n"
        << "  \"output_written_at_us\": [";
    for (std::size_t i = 0; i < counters.outputWrittenAtUs.size(); ++i)
        out << (i == 0 ? "" : ", ") << counters.outputWrittenAtUs[i];
    out << "],\n";
    // Only the first bank is followed by a comma, which keeps the object valid JSON.
    for (int i = 0; i < 2; ++i) {
        const Bank& bank = board.bank(i);
        out << "  " << quoted(bank.name()) << ": ";
        writeBank(out, bank);
        out << (i == 0 ? ",\n" : "\n");
    }
    out << "}\n";
    return out.str();
}

bool writeFileWhole(const std::string& path, const std::string& text)
{
    // The temporary file sits beside the target, so the final rename stays within one directory.
    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return false;
    // The fclose result is checked as well, because buffered bytes may only be written at close.
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) {
        // A short or failed write removes the temporary file and leaves the old report untouched.
        std::remove(temporary.c_str());
        return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

} // namespace sim
