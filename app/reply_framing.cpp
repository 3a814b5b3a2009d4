/*
 * Builds one framed reply from serial bytes; the caller keeps both strings between calls.
 */
#include "app/reply_framing.h"

void FrameReplyByte(std::string& frame, std::string& reply, char byte)
{
    if (byte == '(' || byte == '[') {
        frame.assign(1, byte);
        return;
    }
    frame.push_back(byte);
    if (byte == ')' || byte == ']') {
        reply = frame;
        frame.clear();
        return;
    }
    // At 4097 bytes held, the oldest one is erased.
    if (frame.size() > MaxUnframedBytes)
        frame.erase(0, frame.size() - MaxUnframedBytes);
}
