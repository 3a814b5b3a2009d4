// The fonts on Linux: Arial, Arial Black, Verdana and Times New Roman are not
// on a Linux desktop; these metric-compatible families take their places.
#include "ui/look.h"

namespace look {

const char* const sansFamily = "Liberation Sans";
const char* const wideFamily = "DejaVu Sans";
const char* const serifFamily = "Liberation Serif";

} // namespace look
