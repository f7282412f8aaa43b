// How the threads of the team wait for the next parallel region, when the
// user has not said: they spin a little, then sleep in the kernel. A thread
// that spins long holds a core that another thread of the team, or another
// program, needs: on a machine whose cores are all taken, every fork-join
// then waits for a thread that lost its core (measured: whole runs up to 12
// times slower than with threads that sleep soon).
#pragma once

// The spin count that the runtime's threads get when neither
// OMP_WAIT_POLICY nor GOMP_SPINCOUNT is set.
inline constexpr const char* defaultTeamSpinCount = "1000";

// Sets GOMP_SPINCOUNT to defaultTeamSpinCount in the environment unless
// OMP_WAIT_POLICY or GOMP_SPINCOUNT is set (even to nothing): the user's own
// setting wins. True when it set it.
bool chooseTeamWaiting();

// The OpenMP runtime reads its settings from the environment once, when it
// is loaded, before any code of the program runs: where chooseTeamWaiting
// sets the default, the program starts itself again (the same file, `argv`
// and process) with it in its environment. Where that fails it takes the
// default back and goes on with the runtime's own. Called first in main,
// before anything is read or written; processes that the program starts
// inherit the setting.
void startWithTeamWaitingDefault(char** argv);
