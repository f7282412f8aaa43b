// How the threads of the run's one team share a parallel loop.
//
// Every parallel region of the system runs on the runtime's default team, or
// on the calling thread alone where the work would not pay for a fork-join:
// the runtime ends the surplus threads whenever a smaller team starts and
// creates new ones for the next larger team, so regions of varying sizes
// would create threads on every iteration. A loop with little work is given
// to the first few threads of the team inside its region (teamBlock); the
// others go straight to the region's barrier. How work is divided changes no
// result.
#pragma once

// Threads that take part in a parallel loop of `work` elementary steps, each
// given at least `grain` of them, from 1 to the size of the default team:
// starting and ending a loop costs more than a little work, and far more
// when the machine is busy and a thread must wait for a core.
int threadsForWork(double work, double grain);

// True where a loop of `work` steps pays for the team: more than one thread
// takes part. Where it is false the region runs on the calling thread alone
// (`#pragma omp parallel if (...)`), which leaves the team as it is.
bool teamPays(double work, double grain);

// With `all` true, every loop sized by threadsForWork runs on all threads
// however little its work (the tests divide small problems among many
// threads).
void splitEveryLoop(bool all);

// The calling thread's part [first, end) of the items [0, count) shared in
// contiguous blocks, in thread order, among the first `taking` threads of
// its team (at most the whole team); an empty part for the others. Called
// inside a parallel region (or outside one, where the caller is the team).
struct TeamBlock {
    long long first;
    long long end;
};
TeamBlock teamBlock(long long count, int taking);
