#include "tests/net/unresolvable_name.h"

#include <cstdlib>

const char* unresolvableHostName()
{
    // The file maps the name to one with an empty label (no..such.board).
    ::setenv("HOSTALIASES", KTR_HOST_ALIASES_FILE, 1);
    return "no-such-board";
}
