#pragma once
// One run of ktr06-flash's probe or write: the image, the link, the probe,
// the question, the erase and the bank write, each through the loader exactly
// as the window calls it, and the verdict that ends the run. Everything the
// run does leaves through FlashEvents.
#include "cli/command_line.h"
#include "cli/flash_events.h"

#include <functional>
#include <optional>
#include <string>

namespace loader {
class BoardLink;
}

// How the run asks before erasing.
struct EraseQuestion {
    bool canAsk = false;                                  // standard input is a terminal
    std::function<bool(const std::string&)> ask;          // true to go on
};

class FlashJob {
public:
    // Time a TCP connection is given to open.
    static constexpr std::chrono::milliseconds ConnectTimeout {10000};

    FlashJob(const FlashRequest& request, FlashEvents& events, EraseQuestion question);

    // Runs the probe or the write; `finished` has been reported when it returns.
    ExitCode run();

private:
    ExitCode finish(ExitCode code, std::string message);
    std::optional<ExitCode> loadImage();
    ExitCode runOnLink(loader::BoardLink& link);
    ExitCode writeBank(loader::BoardLink& link);

    const FlashRequest& m_request;
    FlashEvents& m_events;
    EraseQuestion m_question;
    std::chrono::steady_clock::time_point m_start;
    std::optional<loader::FirmwareImage> m_fileImage;
    const loader::FirmwareImage* m_image = nullptr;
    std::string m_imageName;
};
