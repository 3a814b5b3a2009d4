#pragma once
// One run of ktr06-flash's probe or write: the image, the link, the probe,
// the question, the erase, the bank write and the check after it, each through
// the loader exactly as the window calls it, and the verdict that ends the
// run. Everything the run does leaves through FlashEvents; a signal, on any
// of its waits, ends it with the interrupted verdict.
#include "cli/command_line.h"
#include "cli/flash_events.h"
#include "loader/session_timings.h"

#include <functional>
#include <optional>
#include <string>

namespace loader {
class BoardLink;
}
class InterruptionWatch;

// How the run asks before erasing.
struct EraseQuestion {
    bool canAsk = false;                         // standard input is a terminal
    std::function<bool(const std::string&)> ask; // true to go on
};

class FlashJob {
public:
    // A sentence of the verdict, said when called: once in the user's
    // language (the terminal, the JSON) and once in English (the log).
    using Sentence = std::function<std::string()>;

    // `timings`: how long the board is given, built once by the program's main.
    // `start`: the run's start on its one clock, which every report counts from.
    FlashJob(const FlashRequest& request, const loader::SessionTimings& timings, FlashEvents& events,
             EraseQuestion question, InterruptionWatch& watch, RunClock::time_point start = RunClock::now());

    // Runs the probe or the write; `finished` has been reported when it returns.
    ExitCode run();

private:
    ExitCode report(Verdict verdict, const Sentence& message, const std::vector<Sentence>& hints);
    // A verdict given once the probe has read the versions carries the
    // probe's account (the bank untouched); one given before, none.
    ExitCode finish(ExitCode code, const Sentence& message, bool unchanged = false);
    ExitCode finish(ExitCode code, const Sentence& message, std::vector<Sentence> hints,
                    std::optional<loader::OutcomeAccount> account);
    // A link that could not be opened: the verdict with the system's code behind it.
    ExitCode finishUnopened(const Sentence& message, std::vector<Sentence> hints, int systemCode);
    // The verdict of an erase or a write that did not end well, from its account.
    ExitCode finishFailed(const loader::OutcomeAccount& account);
    // The run ends here, before the board is touched, when a signal came or
    // an output has failed; `untouched` says what was spared.
    std::optional<ExitCode> stopBeforeTouching(const Sentence& untouched);
    std::optional<ExitCode> loadImage();
    ExitCode runOnLink(loader::BoardLink& link);
    ExitCode writeBank(loader::BoardLink& link);
    ExitCode verifyBank(loader::BoardLink& link, const Sentence& written);
    // "carried firmware V5.6" or the --image file's path.
    std::string imageName() const;

    const FlashRequest& m_request;
    // How long the board is given: its real figures unless a test shortens them.
    const loader::SessionTimings m_timings;
    FlashEvents& m_events;
    EraseQuestion m_question;
    InterruptionWatch& m_watch;
    RunClock::time_point m_start;
    std::optional<loader::FirmwareImage> m_fileImage;
    const loader::FirmwareImage* m_image = nullptr;
    // The two characters the bank reports once it holds the image; empty when not known.
    std::string m_imageVersion;
    // The account of the probe that read the versions, once it has.
    std::optional<loader::OutcomeAccount> m_probed;
};
