// Qt's GUI library brings fontconfig into the process; its initialisation is
// looked up there rather than linked, so the build needs no fontconfig headers.
#include "app/startup_platform.h"

#include <dlfcn.h>
#include <malloc.h>

namespace StartupPlatform {

void readFontConfiguration()
{
    // FcInit loads the configuration once per process; Qt's own call later
    // finds it loaded. It parses some fifty XML files, most of the font
    // database's cost, and needs nothing from Qt.
    using Initialise = int (*)();
    if (const auto initialise = reinterpret_cast<Initialise>(::dlsym(RTLD_DEFAULT, "FcInit")))
        initialise();
}

void returnFreedMemory()
{
    // Large buffers freed in the middle of the heap (the icon's pictures
    // converted for the window system, the decoders' work areas) stay
    // resident until the heap's top is freed, which at start it never is.
    ::malloc_trim(0);
}

void shareOneHeap()
{
    // The C library gives each new thread a heap of its own. The start-up
    // thread's holds, once the thread has ended, what it still uses scattered
    // among what its decoders freed (about 0.5 MB that cannot be handed back),
    // and Qt's event threads hold one each for a few kilobytes. In one heap
    // the window's later allocations fill those gaps. The threads allocate
    // little at the same time, so they seldom wait for each other.
    ::mallopt(M_ARENA_MAX, 1);
}

} // namespace StartupPlatform
