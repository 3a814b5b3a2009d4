// The C library's heap: measured with bench/run startup, handing its free
// pages back after the first paint keeps about half a megabyte less resident.
#include "app/startup_platform.h"

#include <malloc.h>

namespace StartupPlatform {

void returnFreedMemory()
{
    // Large buffers freed in the middle of the heap (the icon's pictures
    // converted for the window system, the banner decoder's work area) stay
    // resident until the heap's top is freed, which at start it never is.
    ::malloc_trim(0);
}

} // namespace StartupPlatform
