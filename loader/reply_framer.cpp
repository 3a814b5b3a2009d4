#include "loader/reply_framer.h"

namespace loader {

void ReplyFramer::feed(char byte)
{
    if (byte == '(' || byte == '[') {
        m_frame.assign(1, byte);
        return;
    }
    m_frame.push_back(byte);
    if (byte == ')' || byte == ']') {
        if (m_replies.size() == MaxQueuedReplies)
            m_replies.pop_front();
        m_replies.push_back(std::move(m_frame));
        m_frame.clear();
        return;
    }
    if (m_frame.size() > MaxFrameBytes)
        m_frame.erase(0, m_frame.size() - MaxFrameBytes);
}

void ReplyFramer::feed(std::string_view bytes)
{
    for (char byte : bytes)
        feed(byte);
}

std::optional<std::string> ReplyFramer::takeReply()
{
    if (m_replies.empty())
        return std::nullopt;
    std::string reply = std::move(m_replies.front());
    m_replies.pop_front();
    return reply;
}

void ReplyFramer::clear()
{
    m_frame.clear();
    m_replies.clear();
}

} // namespace loader
