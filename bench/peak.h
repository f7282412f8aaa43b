// The direct method at its fastest: record-node-component pairs (one
// subtract, one multiply, one add each, no fused multiply-add) with the data
// in the first-level cache, one file per instruction set.
#pragma once

// Data the kernels read: peakComponents components of peakRecords records
// and of peakNodes nodes (packed component-major), all in the L1 cache.
constexpr int peakComponents = 64;
constexpr int peakRecords = 4;
constexpr int peakNodes = 32;

// Pairs of one pass of each kernel (four records against a few vectors of
// nodes, as the winner search's tiles hold them).
constexpr long long peakPairsPerPassAvx512 = peakRecords * 32LL * peakComponents;
constexpr long long peakPairsPerPassAvx2 = peakRecords * 8LL * peakComponents;

// Runs `repeats` passes of peakRecords x peakNodes x peakComponents pairs;
// returns a sum of the results, so that no pass can be left out.
double peakPassesAvx512(const double* records, const double* nodes, long long repeats);
double peakPassesAvx2(const double* records, const double* nodes, long long repeats);
