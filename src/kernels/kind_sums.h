// Neighbourhood sums of the other map kinds (docs/map-kinds.md, "How each
// kind trains"): one target's sum over a list of sources, a component per
// vector lane.
//
// out[k] = the sum over s = 0 .. count - 1, in that order, of
// factors[s] * sources[s][k] (or of sources[s][k] where `factors` is null),
// from 0.0, for k < width. Each product is rounded, then added: no fused
// multiply-add. Every lane keeps its component's order, so every
// instruction set gives the bits of the plain loop.
#pragma once

#include <cstddef>

using KindSumKernel = void (*)(const double* const* sources, const double* factors, std::size_t count,
                               std::size_t width, double* out);

void kindSumsPlain(const double* const* sources, const double* factors, std::size_t count, std::size_t width,
                   double* out);
void kindSumsAvx2(const double* const* sources, const double* factors, std::size_t count, std::size_t width,
                  double* out);
void kindSumsAvx512(const double* const* sources, const double* factors, std::size_t count, std::size_t width,
                    double* out);
