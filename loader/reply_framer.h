#pragma once
// Assembles the board's framed replies from received bytes, however they are
// split: a reply runs from "(" or "[" through ")" or "]". Both links use it.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    // The bytes of one read. Of the replies they complete only the last is
    // kept: the board's newer word replaces what it said just before, and a
    // reply left queued behind it would be taken as the answer to the next
    // thing sent.
    // `outputPending` tells that the link still held bytes it had been given
    // to send when these arrived: the replies they complete cannot answer
    // those bytes.
    void feed(std::string_view bytes, bool outputPending = false);

    // The oldest complete reply not yet taken.
    std::optional<std::string> takeReply();
    bool hasReply() const { return !m_replies.empty(); }
    // Whether the reply last taken began cleanly: its opening character came
    // with nothing unframed before it (no noise, no frame it broke off).
    bool lastTakenStoodAlone() const { return m_lastTakenStoodAlone; }
    // The replies the same read completed before the one last taken, oldest
    // first: replaced by it, yet said.
    const std::vector<std::string>& lastTakenReplaced() const { return m_lastTakenReplaced; }
    // Whether the reply last taken was complete before the link's output had left.
    bool lastTakenCameBeforeOutputLeft() const { return m_lastTakenCameEarly; }

    // What is assembling now (for tests and logs).
    const std::string& partialFrame() const { return m_frame; }

    // Drops the partial frame and every reply not yet taken.
    void clear();

private:
    struct Reply {
        std::string text;
        bool stoodAlone = true;
        std::vector<std::string> replaced;
        bool cameEarly = false;
    };
    // Returns whether the byte completed a reply.
    bool take(char byte);

    std::string m_frame;
    bool m_frameStoodAlone = true;
    std::deque<Reply> m_replies;
    bool m_lastTakenStoodAlone = true;
    std::vector<std::string> m_lastTakenReplaced;
    bool m_lastTakenCameEarly = false;
};

} // namespace loader
