// The fonts on Windows: the families the window was drawn for, which every
// Windows carries.
#include "ui/look.h"

namespace look {

const char* const sansFamily = "Arial";
const char* const wideFamily = "Verdana";
const char* const serifFamily = "Times New Roman";

} // namespace look
