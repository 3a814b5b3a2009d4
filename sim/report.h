#pragma once
// The board's report: what each bank holds and how the records came, as JSON.
#include "sim/board.h"

#include <string>

namespace sim {

std::string reportJson(const Board& board);

// Writes `path` so that a reader sees the old file or the whole new one, never
// half of it: the text goes to a temporary file that then replaces it.
// Returns false when the file could not be written.
bool writeFileWhole(const std::string& path, const std::string& text);

} // namespace sim
