// Fuzzes the Intel HEX check: any text is either refused with a line and a
// reason, or taken as an image that the loader writes whole and the board
// keeps line for line.
//
// Input: the text of a HEX file.
//
// Invariants: a refusal names a line of the text (0 for the whole text) and
// says why; a text taken is a set of upper-case records with sound checksums
// ending with the end-of-file record and one empty line; the same text with
// "\r\n" line ends or a blank line after it is judged the same; the loader
// writes a taken image to a board that acknowledges every burst and address
// record, to the end, and the simulator's framer and bank, fed those bytes,
// acknowledge each of them and end up holding exactly the image's records.
#include "fuzz/fuzz_check.h"
#include "loader/board_session.h"
#include "loader/hex_image_check.h"
#include "sim/bank.h"
#include "sim/model_board_link.h"
#include "sim/framer.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using namespace loader;

namespace {

bool isUpperHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

int lineCountOf(std::string_view text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
}

std::string withCrLf(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// The verdict in a form two runs can be compared by.
std::vector<std::string> verdictOf(const std::variant<FirmwareImage, HexImageProblem>& result)
{
    if (const auto* image = std::get_if<FirmwareImage>(&result))
        return image->lines();
    const auto& problem = std::get<HexImageProblem>(result);
    return {"refused", std::to_string(problem.line), problem.reason};
}

void checkImageLines(const FirmwareImage& image)
{
    FUZZ_REQUIRE(image.lineCount() >= 3);
    FUZZ_REQUIRE(image.lines().back().empty());
    for (int i = 0; i + 1 < image.lineCount(); ++i) {
        const std::string& line = image.line(i);
        FUZZ_REQUIRE(line.size() >= 11 && line.size() % 2 == 1 && line[0] == ':');
        FUZZ_REQUIRE(std::all_of(line.begin() + 1, line.end(), isUpperHex));
        int sum = 0;
        for (std::size_t p = 2; p < line.size(); p += 2)
            sum += recordPairValue(line, p);
        FUZZ_REQUIRE(sum % 256 == 0);
        FUZZ_REQUIRE(recordPairValue(line, 2) * 2 + 11 == static_cast<int>(line.size()));
    }
    FUZZ_REQUIRE(recordType(image.line(image.lineCount() - 2)) == 1);
}

// The loader writes the image to a model board that answers every record it
// takes; the simulator's framer and bank take what was written again.
void checkImageGoesThrough(const FirmwareImage& image)
{
    std::vector<std::string> acknowledgements;
    for (int i = 0; i + 1 < image.lineCount(); ++i)
        if (recordAwaitsReply(image.line(i)))
            acknowledgements.emplace_back("(N)");
    const SessionTimings timings;
    sim::ModelBoardLink link(sim::LineModel::network(), {}, timings.recordReplyWait);
    const WriteResult result = BoardSession(link, image, nullptr, timings).writeBank();
    FUZZ_REQUIRE(result.outcome == WriteOutcome::Complete);
    FUZZ_REQUIRE(result.resynchronisations == 0);

    sim::Bank bank("M1");
    bank.erase();
    int answered = 0;
    sim::Framer framer([&](const sim::Frame& frame, sim::TimePoint) {
        FUZZ_REQUIRE(frame.kind == sim::Frame::Kind::Record);
        const sim::Verdict verdict = bank.take(frame.record);
        FUZZ_REQUIRE(verdict != sim::Verdict::AskAgain);
        if (verdict == sim::Verdict::Ack)
            ++answered;
    });
    sim::TimePoint at {};
    for (const std::string& bytes : link.written())
        for (char byte : bytes)
            framer.feed(static_cast<std::uint8_t>(byte), at += sim::milliseconds(1));
    FUZZ_REQUIRE(answered == static_cast<int>(acknowledgements.size()));
    FUZZ_REQUIRE(bank.eofReceived() && bank.badRecords() == 0);
    const std::vector<std::string> records(image.lines().begin(), image.lines().end() - 1);
    FUZZ_REQUIRE(bank.lines() == records);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = checkHexImage(text);

    if (const auto* problem = std::get_if<HexImageProblem>(&result)) {
        FUZZ_REQUIRE(!problem->reason.empty());
        FUZZ_REQUIRE(problem->line >= 0 && problem->line <= lineCountOf(text) + 1);
    } else {
        const auto& image = std::get<FirmwareImage>(result);
        checkImageLines(image);
        checkImageGoesThrough(image);
    }

    // Line ends and a trailing blank line change nothing.
    if (text.find('\r') == std::string_view::npos)
        FUZZ_REQUIRE(verdictOf(checkHexImage(withCrLf(text))) == verdictOf(result));
    if (std::holds_alternative<FirmwareImage>(result))
        FUZZ_REQUIRE(verdictOf(checkHexImage(std::string(text) + "\n")) == verdictOf(result));
    return 0;
}
