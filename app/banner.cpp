#include "app/banner.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include <jpeglib.h>

// The decoder reports faults through callbacks that must not return. They jump
// back to the setjmp of the step in progress; the two steps below are plain C
// in spirit (no object with a destructor lives between setjmp and the decoder
// calls), and the C++ side only looks at their results.
namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

struct Session {
    jpeg_decompress_struct cinfo;
    ErrorManager error;
    bool created;
};

extern "C" void FailAndJump(j_common_ptr cinfo)
{
    auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->message);
    std::longjmp(error->jump, 1);
}

// A warning means damaged data (a truncated stream is only a warning to the
// decoder); a picture drawn from damaged data is refused. Trace messages
// (levels 0 and up) are ignored.
extern "C" void WarnAndJump(j_common_ptr cinfo, int level)
{
    if (level < 0)
        FailAndJump(cinfo);
}

// Step 1: read the header and start decompressing into RGB. False on a fault.
bool Start(Session* s, const unsigned char* data, unsigned long size)
{
    s->cinfo.err = jpeg_std_error(&s->error.pub);
    s->error.pub.error_exit = FailAndJump;
    s->error.pub.emit_message = WarnAndJump;
    if (setjmp(s->error.jump))
        return false;
    jpeg_CreateDecompress(&s->cinfo, JPEG_LIB_VERSION, sizeof(s->cinfo));
    s->created = true;
    jpeg_mem_src(&s->cinfo, data, size);
    jpeg_read_header(&s->cinfo, TRUE);
    s->cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&s->cinfo);
    return true;
}

// Step 2: decode every row into the caller's pixels and finish. False on a fault.
bool ReadRows(Session* s, unsigned char* pixels, std::size_t stride)
{
    if (setjmp(s->error.jump))
        return false;
    while (s->cinfo.output_scanline < s->cinfo.output_height) {
        JSAMPROW row = pixels + stride * s->cinfo.output_scanline;
        if (jpeg_read_scanlines(&s->cinfo, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(&s->cinfo);
    return true;
}

struct SessionDeleter {
    void operator()(Session* s) const
    {
        if (s->created)
            jpeg_destroy_decompress(&s->cinfo);
        delete s;
    }
};

[[noreturn]] void Fail(const std::string& why)
{
    throw JpegError("Corrupt JPEG picture: " + why);
}

} // namespace

QImage decodeJpeg(std::span<const unsigned char> jpeg)
{
    if (jpeg.empty())
        Fail("the stream is empty");

    std::unique_ptr<Session, SessionDeleter> session(new Session {});
    Session* s = session.get();
    if (!Start(s, jpeg.data(), static_cast<unsigned long>(jpeg.size())))
        Fail(s->error.message);
    if (s->cinfo.output_components != 3)
        Fail("unexpected colour layout");

    const int width = static_cast<int>(s->cinfo.output_width);
    const int height = static_cast<int>(s->cinfo.output_height);
    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull())
        Fail("the picture is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")");

    if (!ReadRows(s, image.bits(), static_cast<std::size_t>(image.bytesPerLine())))
        Fail(s->error.message[0] ? std::string(s->error.message) : std::string("the stream ends early"));
    return image;
}
