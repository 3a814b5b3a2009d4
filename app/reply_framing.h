#pragma once
// Assembling the board's framed replies from serial input, one byte at a time.
#include <cstddef>
#include <string>

// Unframed bytes kept while waiting for an opening character; line noise beyond
// this drops the oldest bytes so it cannot grow memory without bound.
inline constexpr std::size_t MaxUnframedBytes = 4096;

// Feeds one received byte. An opening "(" or "[" starts a new frame (whatever was
// assembled before it is dropped); a closing ")" or "]" completes the frame into
// `reply` (replacing it) and empties `frame`. Opening and closing characters need
// not match, and a closing character with nothing before it is a reply of its own.
void FrameReplyByte(std::string& frame, std::string& reply, char byte);
