#pragma once
// The updater's side of a test ahead of the rest of this busy machine. The
// write judges the board by how fast it answers: a reply much sooner than any
// before is taken for a copy and the write goes back. When the computer
// pauses the updater over the board's first answers, a prompt answer after
// them looks too early, and a clean write goes back once, by design; with the
// whole suite running at once that happens often enough to blur what a test
// proves. A higher priority, not a real-time one: the updaters of tests
// running side by side must still share the processors fairly (a real-time
// program starting up would hold one for a tenth of a second), while the
// simulator, a real-time program, stays ahead of them all.
#include <sys/types.h>

// The calling thread, and every thread it starts meanwhile, at a higher
// priority while this lives, where the system lets it; as it was after.
class UpdaterPriorityScope {
public:
    UpdaterPriorityScope();
    ~UpdaterPriorityScope();
    UpdaterPriorityScope(const UpdaterPriorityScope&) = delete;
    UpdaterPriorityScope& operator=(const UpdaterPriorityScope&) = delete;

private:
    bool m_raised = false;
    int m_niceBefore = 0;
};

// The same for a program the test started.
void raiseUpdaterPriority(pid_t process);
