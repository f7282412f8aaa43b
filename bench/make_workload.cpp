// somtrain-workload: the seeded workload of the benchmarks, for the scripts.
//
//   somtrain-workload DIR RECORDS DIMENSION PER_LINE ROWS COLUMNS ITERATIONS BETA SEED
//
// writes DIR/param.dat, DIR/data.txt (RECORDS records of DIMENSION values,
// PER_LINE to a line) and DIR/initial.map (ROWS x COLUMNS nodes), and leaves
// them as they are when an earlier run made them for the same arguments.
#include <charconv>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>

#include "workload.h"

namespace {

bool wholeNumber(const char* text, long long minimum, long long& value) {
    const std::string s = text;
    const std::from_chars_result result = std::from_chars(s.data(), s.data() + s.size(), value);
    return !s.empty() && result.ec == std::errc() && result.ptr == s.data() + s.size() && value >= minimum &&
           value <= 2147483647LL;
}

}  // namespace

int main(int argc, char** argv) {
    const char* const names[] = {"RECORDS", "DIMENSION", "PER_LINE", "ROWS", "COLUMNS", "ITERATIONS", "BETA", "SEED"};
    const long long minimum[] = {0, 1, 1, 0, 0, 0, 0, 0};
    if (argc != 10) {
        std::fputs("usage: somtrain-workload DIR RECORDS DIMENSION PER_LINE ROWS COLUMNS ITERATIONS BETA SEED\n",
                   stderr);
        return 2;
    }
    long long value[8] = {};
    for (int n = 0; n < 8; ++n) {
        if (!wholeNumber(argv[n + 2], minimum[n], value[n])) {
            std::fprintf(stderr, "somtrain-workload: %s: expected a whole number from %lld, got '%s'\n", names[n],
                         minimum[n], argv[n + 2]);
            return 2;
        }
    }
    if (value[1] % value[2] != 0) {
        std::fputs("somtrain-workload: DIMENSION must be a multiple of PER_LINE\n", stderr);
        return 2;
    }
    const Workload w{"", static_cast<int>(value[0]), static_cast<int>(value[1]), static_cast<int>(value[2]),
                     static_cast<int>(value[3]), static_cast<int>(value[4]), static_cast<int>(value[5]),
                     static_cast<int>(value[6])};
    try {
        writeWorkload(w, static_cast<unsigned long long>(value[7]), argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "somtrain-workload: %s\n", error.what());
        return 1;
    }
    return 0;
}
