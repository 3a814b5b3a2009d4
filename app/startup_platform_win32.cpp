// The window's start on Windows: nothing to hand back to the heap. (The
// static Qt's platform plug-in is named in app/CMakeLists.txt.)
#include "app/startup_platform.h"

namespace StartupPlatform {

void returnFreedMemory()
{
    // Windows' heap decommits large free ranges by itself as they are freed:
    // there is no call to make here.
}

} // namespace StartupPlatform
