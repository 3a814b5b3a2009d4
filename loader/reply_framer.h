#pragma once
// Assembles the board's framed replies from received bytes, however they are
// split: a reply runs from "(" or "[" through ")" or "]". Both links use it.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace loader {

class ReplyFramer {
public:
    // Unframed bytes kept while waiting for a closing character; line noise
    // beyond this drops the oldest bytes so it cannot grow memory without bound.
    static constexpr std::size_t MaxFrameBytes = 4096;
    // Complete replies kept until taken; the oldest go first.
    static constexpr std::size_t MaxQueuedReplies = 64;

    // An opening character starts a new frame (whatever was assembled before it
    // is dropped); a closing character completes the frame. Opening and closing
    // characters need not match, and a closing character with nothing before
    // it is a reply of its own.
    void feed(char byte);
    void feed(std::string_view bytes);

    // The oldest complete reply not yet taken.
    std::optional<std::string> takeReply();
    bool hasReply() const { return !m_replies.empty(); }

    // What is assembling now (for tests and logs).
    const std::string& partialFrame() const { return m_frame; }

    // Drops the partial frame and every reply not yet taken.
    void clear();

private:
    std::string m_frame;
    std::deque<std::string> m_replies;
};

} // namespace loader
