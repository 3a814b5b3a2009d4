/*
 * Builds the board's framed replies byte by byte and queues them for takeReply. When one read
 * completes several replies, the single-read feed keeps only the newest, with the older texts in
 * its replaced list. takeReply moves each reply's flags into the last-taken fields that the
 * accessors read. clear leaves those fields as they were.
 */
#include "loader/reply_framer.h"

namespace loader {

bool ReplyFramer::take(char byte)
{
    if (byte == '(' || byte == '[') {
        // An opener that cuts off noise or a half-built frame marks its reply as not standing
        // alone.
        m_frameStoodAlone = m_frame.empty();
        m_frame.assign(1, byte);
        return false;
    }
    // A closer with nothing assembled is a reply on its own. Any other byte here starts noise,
    // which taints the frame.
    if (m_frame.empty())
        m_frameStoodAlone = byte == ')' || byte == ']';
    m_frame.push_back(byte);
    if (byte == ')' || byte == ']') {
        if (m_replies.size() == MaxQueuedReplies)
            m_replies.pop_front();
        m_replies.push_back({std::move(m_frame), m_frameStoodAlone, {}});
        m_frame.clear();
        m_frameStoodAlone = true;
        return true;
    }
    // Only the newest MaxFrameBytes bytes are kept, so the frame may lose its opener.
    if (m_frame.size() > MaxFrameBytes)
        m_frame.erase(0, m_frame.size() - MaxFrameBytes);
    return false;
}

void ReplyFramer::feed(char byte)
{
    take(byte);
}

void ReplyFramer::feed(std::string_view bytes, bool outputPending)
{
    bool completed = false;
    for (char byte : bytes) {
        if (!take(byte))
            continue;
        m_replies.back().cameEarly = outputPending;
        if (completed) {
            // The newer reply of this read replaces the one before it.
            Reply& older = *(m_replies.end() - 2);
            std::vector<std::string>& replaced = m_replies.back().replaced;
            replaced = std::move(older.replaced);
            replaced.push_back(std::move(older.text));
            m_replies.erase(m_replies.end() - 2);
        }
        completed = true;
    }
}

std::optional<std::string> ReplyFramer::takeReply()
{
    if (m_replies.empty())
        return std::nullopt;
    Reply reply = std::move(m_replies.front());
    m_replies.pop_front();
    m_lastTakenStoodAlone = reply.stoodAlone;
    m_lastTakenReplaced = std::move(reply.replaced);
    m_lastTakenCameEarly = reply.cameEarly;
    return std::move(reply.text);
}

void ReplyFramer::clear()
{
    m_frame.clear();
    m_frameStoodAlone = true;
    m_replies.clear();
}

} // namespace loader
