// Arrays of doubles in numpy's .npy format, version 1.0: the magic string,
// the version, a little-endian 16-bit header length, the header (a Python
// dict literal of 'descr': '<f8', 'fortran_order': False and the shape,
// padded with blanks to a multiple of 64 bytes and ended by a line end), then
// the values in C order as little-endian float64.
#pragma once

#include <string>
#include <vector>

std::string npyFile(const std::vector<long long>& shape, const std::vector<double>& values);
