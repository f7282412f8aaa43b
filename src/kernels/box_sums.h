// Neighbourhood-box kernels: the sums of one row of targets over their boxes,
// one component at a time, sources in row-major order.
//
// The winner sums of one component lie in a plane of rows of `stride`
// doubles, each row holding the map's columns with a margin of +0.0 on both
// sides. For target column j the kernels add, from 0.0, the plane's
// rows 0 .. rows - 1 and in each the `span` columns beginning at j: the
// sources of its box in row-major order, with margin sources where the box
// passes the map's edge. A margin source adds +0.0, which changes no bit of
// a sum that starts at +0.0 (such a sum is never -0.0). Each target column
// keeps its own sum in its own vector lane, so every sum keeps its order.
#pragma once

#include <cstddef>

// Columns a kernel computes at a time; `out` and every plane row must cover
// the map's columns rounded up to a multiple of this, and rows `span` more.
constexpr int boxSumColumnStep = 32;

using BoxSumKernel = void (*)(const double* plane, std::size_t stride, long long rows, int columns, int span,
                              double* out);

void boxSumsPlain(const double* plane, std::size_t stride, long long rows, int columns, int span, double* out);
void boxSumsAvx2(const double* plane, std::size_t stride, long long rows, int columns, int span, double* out);
void boxSumsAvx512(const double* plane, std::size_t stride, long long rows, int columns, int span, double* out);
