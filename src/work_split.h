// How many threads a parallel loop gets for the work it has.
#pragma once

// Threads for a parallel loop of `work` elementary steps, each thread given at
// least `grain` of them: starting and ending a loop costs more than a little
// work, and far more when the machine is busy and a thread must wait for a
// core. How work is divided changes no result.
int threadsForWork(double work, double grain);

// With `all` true, every loop sized by threadsForWork runs on all threads
// however little its work (the tests divide small problems among many
// threads).
void splitEveryLoop(bool all);
