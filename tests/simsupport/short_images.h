#pragma once
// The carried image cut short, for tests whose point a few bursts prove as
// well as the whole image: the same first address record, the same first
// bursts and an end-of-file record.
#include "loader/firmware_image.h"

#include <string>
#include <vector>

// The carried image's first `bursts` bursts (1 to 253, the first segment).
const loader::FirmwareImage& firstBurstsOfCarriedImage(int bursts);

// The carried image's first segment whole, then the second segment's address
// record and its first `bursts` bursts (1 to 253): a write that crosses an
// address record, shorter than the whole image.
const loader::FirmwareImage& carriedImageIntoSecondSegment(int bursts);

// The lines a bank holds after a complete write of `image`: every record line.
std::vector<std::string> recordLinesOf(const loader::FirmwareImage& image);
