/*
 * Builds a whole .npy file in memory as one string: the header is padded first, because its final
 * length goes into the bytes before it, and the values follow as a raw copy.
 */
#include "npy_file.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the values are copied as they lie in memory");

std::string npyFile(const std::vector<long long>& shape, const std::vector<double>& values) {
    std::string dims;
    for (long long n : shape) dims += std::to_string(n) + ", ";
    if (shape.size() > 1) dims.resize(dims.size() - 2);  // (2, 3) but (4,)
    else dims.pop_back();
    std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': (" + dims + "), }";
    // For shape (2, 3) the dict has 59 characters; 10 + 59 + 1 is 70, so 58 blanks bring the total
    // to 128.
    const std::size_t fixed = 10;  // magic, version and header length
    while ((fixed + header.size() + 1) % 64 != 0) header.push_back(' ');
    header.push_back('\n');
    std::string file = "\x93NUMPY";
    file.push_back('\x01');
    file.push_back('\x00');
    // Low byte first: a header of 118 bytes is stored as 118, 0.
    file.push_back(static_cast<char>(header.size() & 0xff));
    file.push_back(static_cast<char>(header.size() >> 8));
    file += header;
    const std::size_t start = file.size();
    file.resize(start + values.size() * sizeof(double));
    if (!values.empty()) std::memcpy(file.data() + start, values.data(), values.size() * sizeof(double));
    return file;
}
