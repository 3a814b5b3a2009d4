#pragma once
// The program's place in a terminal session: whether its standard streams are
// terminals, a yes/no question asked there, and Ctrl+C (or a termination
// signal) turned into a request the event loop can act on.
#include <QTimer>

#include <functional>
#include <string>

// A reader that goes away (a fleet tool, `| head`) must not end a bank write
// half done: writes to a closed pipe then fail quietly instead of raising SIGPIPE.
void ignoreBrokenPipes();

bool standardInputIsTerminal();
bool standardErrorIsTerminal();

// Asks on standard error and reads one line from standard input: true only for
// "y" or "yes" (any letter case). An interrupted or ended input is a no.
bool askYesNo(const std::string& question);

// While it lives, SIGINT and SIGTERM are caught: the first one sets a flag that
// the event loop passes to `onInterrupted`; the second one ends the program as
// usual. Only one watch at a time.
class InterruptionWatch {
public:
    explicit InterruptionWatch(std::function<void()> onInterrupted);
    ~InterruptionWatch();
    InterruptionWatch(const InterruptionWatch&) = delete;
    InterruptionWatch& operator=(const InterruptionWatch&) = delete;

    bool interrupted() const;

private:
    void check();

    std::function<void()> m_onInterrupted;
    QTimer m_timer;
    bool m_reported = false;
};
