// Fuzzes the simulator's framer: received bytes, with pauses between them, cut
// into commands, records and noise.
//
// Input: the received bytes, one a millisecond; 0xFF n is a pause of n * 10 ms
// instead (0xFF 0xFF is the byte 0xFF itself, 0xFF 0xFE the link changing hands).
//
// Invariants: a command is "(" ... ")" within the length limit, holding no
// other "(" or ":"; a record is exactly as long as its byte count says; frames
// come in time order; no byte is counted twice, and with no broken record
// every byte is counted once.
#include "fuzz/fuzz_check.h"
#include "sim/framer.h"

#include <string>

using namespace sim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    long long counted = 0;
    int brokenRecords = 0;
    TimePoint lastFrame {};
    TimePoint now {};

    Framer framer([&](const Frame& frame, TimePoint at) {
        FUZZ_REQUIRE(at >= lastFrame && at <= now);
        lastFrame = at;
        switch (frame.kind) {
        case Frame::Kind::Command:
            FUZZ_REQUIRE(frame.command.size() >= 2 && frame.command.size() <= Framer::maxCommandLength);
            FUZZ_REQUIRE(frame.command.front() == '(' && frame.command.back() == ')');
            FUZZ_REQUIRE(frame.command.find_first_of("(:", 1) == std::string::npos);
            FUZZ_REQUIRE(frame.command.find(')') == frame.command.size() - 1);
            counted += static_cast<long long>(frame.command.size());
            break;
        case Frame::Kind::Record:
            FUZZ_REQUIRE(!frame.record.bytes.empty());
            FUZZ_REQUIRE(frame.record.bytes.size() == IntelRecord::lengthFor(frame.record.byteCount()));
            FUZZ_REQUIRE(frame.record.hexLine().size() == 1 + 2 * frame.record.bytes.size());
            counted += 1 + static_cast<long long>(frame.record.bytes.size());
            break;
        case Frame::Kind::BrokenRecord: ++brokenRecords; break;
        case Frame::Kind::Noise:
            FUZZ_REQUIRE(frame.noiseBytes >= 1);
            counted += static_cast<long long>(frame.noiseBytes);
            break;
        }
    });

    long long fed = 0;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t byte = data[i];
        if (byte == 0xFF && i + 1 < size) {
            const std::uint8_t code = data[++i];
            if (code == 0xFE) {
                // A half-received frame is dropped, never counted: the count starts afresh.
                framer.reset();
                counted = fed;
                brokenRecords = 0;
                continue;
            }
            if (code != 0xFF) {
                now += milliseconds(10 * code);
                continue;
            }
        }
        now += milliseconds(1);
        framer.feed(byte, now);
        ++fed;
        FUZZ_REQUIRE(counted + brokenRecords <= fed);
    }

    // A byte after a long pause ends whatever was half received, and is noise itself.
    now += Framer::gapTimeout + milliseconds(1);
    framer.feed('x', now);
    ++fed;
    FUZZ_REQUIRE(counted + brokenRecords <= fed);
    if (brokenRecords == 0)
        FUZZ_REQUIRE(counted == fed);
    return 0;
}
