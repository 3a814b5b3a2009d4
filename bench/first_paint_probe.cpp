// Preloaded into a program by the start-up benchmark: tells the benchmark when
// the program first sends window content to the X server. Qt's backing store
// hands a painted window over with one of the calls below; the first call
// writes the monotonic clock, in nanoseconds, to the descriptor named by
// KTR06_FIRST_PAINT_FD, then every call goes on to the real library.
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

namespace {

std::atomic<bool> told {false};

void tell()
{
    if (told.exchange(true))
        return;
    const char* fd = std::getenv("KTR06_FIRST_PAINT_FD");
    if (!fd)
        return;
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::int64_t ns = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    [[maybe_unused]] const ssize_t written = ::write(std::atoi(fd), &ns, sizeof ns);
}

// The real function, in the library that holds it. Qt's platform plug-in is
// loaded privately, so its libraries may be out of RTLD_NEXT's reach: then the
// library (already loaded by the time anything is painted) is asked itself.
template <class Function>
Function real(const char* library, const char* name)
{
    if (void* function = ::dlsym(RTLD_NEXT, name))
        return reinterpret_cast<Function>(function);
    void* handle = ::dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    return reinterpret_cast<Function>(handle ? ::dlsym(handle, name) : nullptr);
}

// The X protocol's cookie: one sequence number.
struct Cookie {
    unsigned int sequence;
};

} // namespace

// The signatures are xcb's, written out so that no xcb extension headers are needed.
extern "C" Cookie xcb_shm_put_image(void* c, std::uint32_t drawable, std::uint32_t gc, std::uint16_t totalWidth,
                                    std::uint16_t totalHeight, std::uint16_t srcX, std::uint16_t srcY,
                                    std::uint16_t srcWidth, std::uint16_t srcHeight, std::int16_t dstX,
                                    std::int16_t dstY, std::uint8_t depth, std::uint8_t format, std::uint8_t sendEvent,
                                    std::uint32_t shmseg, std::uint32_t offset)
{
    tell();
    using Function = Cookie (*)(void*, std::uint32_t, std::uint32_t, std::uint16_t, std::uint16_t, std::uint16_t,
                                std::uint16_t, std::uint16_t, std::uint16_t, std::int16_t, std::int16_t, std::uint8_t,
                                std::uint8_t, std::uint8_t, std::uint32_t, std::uint32_t);
    static const Function next = real<Function>("libxcb-shm.so.0", "xcb_shm_put_image");
    return next(c, drawable, gc, totalWidth, totalHeight, srcX, srcY, srcWidth, srcHeight, dstX, dstY, depth, format,
                sendEvent, shmseg, offset);
}

extern "C" Cookie xcb_put_image(void* c, std::uint8_t format, std::uint32_t drawable, std::uint32_t gc,
                                std::uint16_t width, std::uint16_t height, std::int16_t dstX, std::int16_t dstY,
                                std::uint8_t leftPad, std::uint8_t depth, std::uint32_t dataLength,
                                const std::uint8_t* data)
{
    tell();
    using Function
        = Cookie (*)(void*, std::uint8_t, std::uint32_t, std::uint32_t, std::uint16_t, std::uint16_t, std::int16_t,
                     std::int16_t, std::uint8_t, std::uint8_t, std::uint32_t, const std::uint8_t*);
    static const Function next = real<Function>("libxcb.so.1", "xcb_put_image");
    return next(c, format, drawable, gc, width, height, dstX, dstY, leftPad, depth, dataLength, data);
}

extern "C" Cookie xcb_copy_area(void* c, std::uint32_t source, std::uint32_t destination, std::uint32_t gc,
                                std::int16_t srcX, std::int16_t srcY, std::int16_t dstX, std::int16_t dstY,
                                std::uint16_t width, std::uint16_t height)
{
    tell();
    using Function = Cookie (*)(void*, std::uint32_t, std::uint32_t, std::uint32_t, std::int16_t, std::int16_t,
                                std::int16_t, std::int16_t, std::uint16_t, std::uint16_t);
    static const Function next = real<Function>("libxcb.so.1", "xcb_copy_area");
    return next(c, source, destination, gc, srcX, srcY, dstX, dstY, width, height);
}
