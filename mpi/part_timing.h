// Timing hooks of the parts of an iteration, compiled in only for the timing
// build of the distributed trainer (SOMTRAIN_MPI_TIMING), which the scaling
// benchmark runs. In the trainer itself they are empty.
//
// Each part ends at a barrier, so that its time is that of the slowest
// process and waiting for a slow partner is charged to the part that caused
// it rather than to the next one.
#pragma once

#include <cstdio>

enum class Part { load, search, chain, counts, update, broadcast, checkpoint, count };

#ifdef SOMTRAIN_MPI_TIMING
// Starts the clock (after a barrier).
void startPartClock();
// Charges the time since the last mark to `part` (after a barrier).
void endPart(Part part);
// Rank 0 writes the times per part, summed over the run, to `stream`.
void reportPartTimes(std::FILE* stream, int iterations);
#else
inline void startPartClock() {}
inline void endPart(Part) {}
inline void reportPartTimes(std::FILE*, int) {}
#endif
