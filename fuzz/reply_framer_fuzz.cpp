// Fuzzes the reply framer: whatever the board's line carries, fed byte by byte
// and again in chunks, a frame stays bounded, every reply ends with its
// closing character, "(N)" on the line always comes out as "(N)", and a read
// that completes several replies yields the last of them.
#include "fuzz/fuzz_check.h"
#include "loader/reply_framer.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

using loader::ReplyFramer;

namespace {

bool isClosing(char byte)
{
    return byte == ')' || byte == ']';
}
bool isOpening(char byte)
{
    return byte == '(' || byte == '[';
}

// Chunk lengths from a small generator seeded by the input's first byte: the
// same input always splits the same way.
std::vector<std::string_view> chunksOf(std::string_view stream, std::uint8_t seed)
{
    std::vector<std::string_view> chunks;
    std::uint32_t state = 0x9E3779B9u ^ seed;
    while (!stream.empty()) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Mostly short chunks, now and then a long one.
        const std::size_t length = state % 8 == 0 ? 1 + state % 600 : 1 + state % 16;
        chunks.push_back(stream.substr(0, length));
        stream.remove_prefix(std::min(length, stream.size()));
    }
    return chunks;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    // Byte by byte, taking each reply as it completes.
    ReplyFramer byByte;
    std::vector<std::string> replies;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        const char byte = stream[i];
        byByte.feed(byte);
        FUZZ_REQUIRE(byByte.partialFrame().size() <= ReplyFramer::MaxFrameBytes);
        FUZZ_REQUIRE(byByte.hasReply() == isClosing(byte));
        if (!isClosing(byte))
            continue;
        const auto reply = byByte.takeReply();
        FUZZ_REQUIRE(reply.has_value());
        FUZZ_REQUIRE(!byByte.hasReply());
        FUZZ_REQUIRE(byByte.partialFrame().empty());
        FUZZ_REQUIRE(!reply->empty() && reply->size() <= ReplyFramer::MaxFrameBytes + 1);
        FUZZ_REQUIRE(reply->back() == byte);
        // Only the last character closes, and an opening one can only come first.
        FUZZ_REQUIRE(std::none_of(reply->begin(), reply->end() - 1, isClosing));
        FUZZ_REQUIRE(std::none_of(reply->begin() + 1, reply->end(), isOpening));
        // The reply is the tail of what the line carried up to here.
        FUZZ_REQUIRE(reply->size() <= i + 1 && stream.substr(i + 1 - reply->size(), reply->size()) == *reply);
        if (i >= 2 && stream.substr(i - 2, 3) == "(N)")
            FUZZ_REQUIRE(*reply == "(N)");
        replies.push_back(*reply);
    }

    // In chunks, each a read, taking the replies after each: of the replies a
    // chunk completes only its last comes out, the same as byte by byte.
    ReplyFramer inChunks;
    std::size_t next = 0;
    for (std::string_view chunk : chunksOf(stream, data[0])) {
        inChunks.feed(chunk);
        const auto completed = static_cast<std::size_t>(std::count_if(chunk.begin(), chunk.end(), isClosing));
        next += completed;
        if (completed > 0) {
            const auto reply = inChunks.takeReply();
            FUZZ_REQUIRE(reply.has_value() && next <= replies.size());
            FUZZ_REQUIRE(*reply == replies[next - 1]);
            // The ones it replaced, oldest first.
            const auto& replaced = inChunks.lastTakenReplaced();
            FUZZ_REQUIRE(replaced.size() == completed - 1);
            for (std::size_t k = 0; k < replaced.size(); ++k)
                FUZZ_REQUIRE(replaced[k] == replies[next - completed + k]);
        }
        FUZZ_REQUIRE(!inChunks.hasReply());
    }
    FUZZ_REQUIRE(next == replies.size());
    FUZZ_REQUIRE(inChunks.partialFrame() == byByte.partialFrame());

    inChunks.clear();
    FUZZ_REQUIRE(!inChunks.hasReply() && inChunks.partialFrame().empty());
    return 0;
}
