#pragma once
// Decoding of the banner picture (a JPEG stream) into 24-bit colour.
#include "core/exception.h"

#include <QImage>

#include <span>

// A JPEG stream that cannot be decoded: not a JPEG, damaged or cut short.
class JpegError : public Exception {
public:
    using Exception::Exception;
};

// Decodes a baseline or progressive JPEG at full size into an RGB888 image.
// Any fault of the stream, including one the decoder would only warn about
// (a stream that ends early), raises JpegError.
QImage decodeJpeg(std::span<const unsigned char> jpeg);
