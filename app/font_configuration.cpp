// Qt's GUI library brings fontconfig into the process; its initialisation is
// looked up there rather than linked, so the build needs no fontconfig headers.
#include "app/font_configuration.h"

#include <dlfcn.h>

namespace FontConfiguration {

void readAhead()
{
    // FcInit loads the configuration once per process; Qt's own call later
    // finds it loaded. It parses some fifty XML files, most of the font
    // database's cost, and needs nothing from Qt.
    using Initialise = int (*)();
    if (const auto initialise = reinterpret_cast<Initialise>(::dlsym(RTLD_DEFAULT, "FcInit")))
        initialise();
}

} // namespace FontConfiguration
