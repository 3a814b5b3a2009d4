#pragma once
// How long the updater gives the board, in one value. The defaults are the
// board's real figures and the product always runs with them; tests shorten
// them (KTR06_TIMINGS_PERCENT) so that what they prove does not wait on the
// clock.
#include <chrono>
#include <optional>
#include <string_view>

namespace loader {

struct SessionTimings {
    using Ms = std::chrono::milliseconds;

    Ms probeWait {1000};       // for the versions reply
    Ms eraseWait {10000};      // for the erased reply
    Ms recordReplyWait {2500}; // for the reply to a burst or an address record
    // After a reply wait ends empty, the reply still gets this long before the
    // record goes again: a reply just past the wait (a TCP retransmission)
    // then answers the sending it belongs to.
    Ms lateReplyGrace {1000};
    // The latest a reply can come after what it answers has left: once the
    // line has been quiet this long since the last sending, no reply to
    // anything sent before can arrive any more.
    Ms lateReplyBound {10000};
    // The computer's own timing blur (margin M4 of docs/pairing.md): the
    // most it may add to a time it takes of the board's answers, a program
    // woken late or a word delivered late. Not the board's figure, so
    // scaled() leaves it; it is also the least margin of a quiet check.
    Ms clockBlur {5};
    // An error report "(R)" with nothing behind it is given this long for the
    // verdict the board may say right after it.
    Ms errorReplySettle {250};
    Ms afterErasePause {500};   // the board is left alone after reporting a bank erased
    Ms drainLimit {2500};       // for the last bytes to leave at the end of a write
    Ms sendLimit {2500};        // TCP: for the kernel to take a record it could not take at once
    Ms connectDeadline {20000}; // for the board to accept a connection

    // Every figure of the board's at `percent` of this one's (at least 1 ms);
    // clockBlur, the computer's, stays as it is.
    SessionTimings scaled(int percent) const;
    bool operator==(const SessionTimings&) const = default;
};

// The name of the variable that scales the board's figures (all but
// clockBlur), for tests: a whole number from 1 to 100, the percentage of the real figures.
inline constexpr char TimingsPercentVariable[] = "KTR06_TIMINGS_PERCENT";

// The timings a program runs with: the board's real figures, scaled when the
// variable holds a valid percentage (anything else is ignored).
SessionTimings timingsFromSetting(std::optional<std::string_view> percentText);
SessionTimings timingsFromEnvironment();

} // namespace loader
