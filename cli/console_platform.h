#pragma once
// The command line's console on the systems it runs on, for what the terminal
// calls of each system do differently: the text encoding of the console, the
// language the user reads, and Ctrl+C (Ctrl+Break, closing the console)
// turned into one request the run acts on.
#include <functional>

// Makes the console show the program's UTF-8 output as it is written.
void useUtf8Console();

// Whether the user's interface language is Portuguese: the language the
// system's own texts are shown in for this user.
bool interfaceLanguageIsPortuguese();

// While it lives, the first Ctrl+C, Ctrl+Break or closing of the console calls
// `onInterrupted` (on a thread of the system's, at once: it must only set
// flags and signal waits). Closing the console then waits until the
// watch ends, so that the run leaves its verdict before the process goes.
class ConsoleInterruption {
public:
    explicit ConsoleInterruption(std::function<void()> onInterrupted);
    ~ConsoleInterruption();
    ConsoleInterruption(const ConsoleInterruption&) = delete;
    ConsoleInterruption& operator=(const ConsoleInterruption&) = delete;

    bool interrupted() const;
};
