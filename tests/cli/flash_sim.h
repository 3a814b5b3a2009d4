#pragma once
// ktr06-flash aimed at the board simulator in the end-to-end tests: which
// link, the options that reach the simulator over it, and the carried image's
// records to compare a bank with.
#include "tests/cli/flash_process.h"
#include "tests/cli/scratch_folder.h"
#include "tests/simsupport/link_kind.h"
#include "tests/simsupport/sim_process.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The simulator with quick erases, unless told otherwise.
std::unique_ptr<SimProcess> startSim(std::vector<std::string> options = {});

// The options that aim ktr06-flash at the simulator over the link.
Arguments linkArguments(Link link, SimProcess& sim);

// What ktr06-flash calls the simulator's board: the pseudo-terminal's path or 127.0.0.1:port.
std::string targetOf(Link link, SimProcess& sim);

// The carried image's records, as a bank written with it holds them.
std::vector<std::string> imageRecords();

// An --image file with the carried image's address record, its first `bursts`
// bursts and the end record. A fault that shows within a few dozen bursts
// shows the same in a write of it, in a fraction of the whole image's time.
// Its lines end with `lineEnd`.
struct ImageFile {
    std::string path;
    std::vector<std::string> records; // as a bank written with it holds them
};
ImageFile writeHeadImage(const ScratchFolder& folder, int bursts, const std::string& lineEnd = "\r\n");

bool contains(const std::string& text, const std::string& phrase);
