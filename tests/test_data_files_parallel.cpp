// The parallel loader of regular files against the stream loader getData on
// the same files: the same records to the bit, or the same error, on any
// number of threads, however records fall across its read windows.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "data_files.h"
#include "fixtures.h"
#include "load_outcome.h"
#include "parameters.h"
#include "work_split.h"

namespace {

// The stream loader's outcome is taken once and serves as the expected value for the parallel
// loader at each thread count. Both get the same path, so error texts that name the file can be
// compared whole. The directory is made on the first call and records.dat is rewritten by each
// later one, so calls must not overlap.
void expectSameLoading(const std::string& text, const Parameters& p, const std::string& what) {
    setParameters(p);
    static const auto directory = scratchDirectory("data-files-parallel");
    const auto path = directory / "records.dat";
    writeFile(path, text);
    const LoadOutcome stream = outcomeOf([&](double**& slots) {
        std::FILE* file = std::fopen(path.c_str(), "r");
        const int n = getData(file, slots, path.c_str());
        std::fclose(file);
        return n;
    });
    splitEveryLoop(true);  // small files too are shared among all threads
    for (int threads : {1, 3, 16}) {
        omp_set_num_threads(threads);
        const LoadOutcome parallel = outcomeOf([&](double**& slots) {
            const int fd = open(path.c_str(), O_RDONLY);
            try {
                const int n = loadRecordsInParallel(fd, slots, path.c_str());
                close(fd);
                return n;
            } catch (...) {
                // The descriptor is closed on this path too, and the rethrow hands the loader's
                // error on to outcomeOf.
                close(fd);
                throw;
            }
        });
        EXPECT_EQ(parallel.error, stream.error) << what << ", " << threads << " threads";
        EXPECT_EQ(parallel.count, stream.count) << what << ", " << threads << " threads";
        EXPECT_TRUE(parallel.bits == stream.bits) << what << ", " << threads << " threads";
    }
    splitEveryLoop(false);
    // Without this the last count of the loop, 16, would stay in force for later tests.
    omp_set_num_threads(omp_get_num_procs());
}

// Records of `lines` data lines with a varying number of values per line
// (fewer or more than NumberOfDataInLine, so some components stay 0.0).
std::string records(int count, int lines, unsigned seed, std::size_t padding = 0) {
    // The standard fixes this generator's sequence, and its raw values are used without a
    // distribution, so a seed gives the same text everywhere.
    std::mt19937 random(seed);
    std::string text;
    for (int r = 0; r < count; ++r) {
        // Two header lines, the second empty: with `lines` 3 a record takes 5 lines of text.
        text += "record " + std::to_string(r) + "\n\n";
        for (int l = 0; l < lines; ++l) {
            // From 0 to 5 values: at 4 numbers per line, 0 makes a blank data line and 5 gives one
            // number too many.
            const int values = static_cast<int>(random() % 6);
            for (int v = 0; v < values; ++v) {
                if (random() % 3 == 0) text += '-';
                text += std::to_string(random() % 1000);
                text += '.';
                text += std::to_string(random() % 100000);
                if (v + 1 < values) text += ' ';
            }
            // The spaces follow the last value, so they lengthen the line and leave its numbers as
            // they were.
            if (padding > 0 && random() % 7 == 0) text += std::string(padding, ' ');
            text += "\n";
        }
    }
    return text;
}

TEST(ParallelRecordLoader, SameAsTheStreamLoader) {
    const Parameters p{.dimension = 12, .dataInLine = 4, .lines = 3, .maxData = 1000000};
    const std::string many = records(60000, 3, 1);  // several read windows
    struct Case {
        std::string what;
        std::string text;
        Parameters p;
    };
    // 25000 is below the 60000 records of the text, so loading ends long before the broken record
    // at its end.
    Parameters limited = p;
    limited.maxData = 25000;
    Parameters noDataLines = p;
    noDataLines.lines = 0;
    Parameters zeroLimit = p;
    zeroLimit.maxData = 0;
    // Records here have 5 lines unless noDataLines is used. The text "h\nh\n1 2\n" after the last
    // whole record is thus 3 lines of 5, while three blank lines there are a blank remainder.
    const std::vector<Case> cases = {
        {"empty file", "", p},
        {"many records", many, p},
        {"no line end at the end", many.substr(0, many.size() - 1), p},
        {"blank lines after the last record", many + "\n  \t\r\n\n", p},
        {"cut short after one line", many + "record x\n", p},
        {"cut short in its data lines", many + "h\nh\n1 2\n", p},
        {"cut short, blank rest", many + "\n\n \n", p},
        {"cut short, no line end", many + "h\nh\n1", p},
        {"limit reached, then a broken record", many + "h\n", limited},
        {"limit 0", many, zeroLimit},
        {"headers only", records(5000, 0, 2), noDataLines},
        {"NUL bytes end a line's numbers", "h\nh\n1 2\0 3 4\n5\n6 7 8 9 10\n" + std::string("h\nh\n\0\n\0\n1\n", 11), p},
        {"carriage returns", "h\r\nh\r\n1 2\r\n3\r\n4 5 6 7 8\r\n", p},
        {"lines longer than a window", records(40, 3, 3, 3 << 20), p},
        {"a number across many windows", "h\nh\n" + std::string(5 << 20, '7') + ".5\n1\n2\n", p},
    };
    for (const Case& c : cases) expectSameLoading(c.text, c.p, c.what);
}

}  // namespace
