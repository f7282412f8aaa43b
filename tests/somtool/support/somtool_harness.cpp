/*
 * Builds the text inputs the somtool tests feed to the program and checks runs that are meant to
 * fail. Parameter values pass straight through to the shared fixture, while map text is assembled
 * here node by node. Failing command lines go through runSomtool and are judged by exit status and
 * standard error alone.
 */
#include "somtool_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace fs = std::filesystem;

std::string parameterText(int dimension, int dataInLine, int lines, int maxData, int iterations, int maxMapSize,
                          int beta) {
    return parameterFileText({dimension, dataInLine, lines, maxData, iterations, maxMapSize, beta});
}

std::string mapText(int rows, int columns, int dimension, const std::vector<double>& weights) {
    std::ostringstream text;
    // Seventeen significant digits let every double read back as exactly the same value.
    text.precision(17);
    text << rows << " " << columns << "\n";
    std::size_t n = 0;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            text << i << " " << j << "\n";
            // n runs on across nodes, so weights must hold at least rows * columns * dimension
            // values.
            for (int k = 0; k < dimension; ++k) text << weights[n++] << (k + 1 < dimension ? " " : "\n");
        }
    }
    return text.str();
}

std::vector<std::string> listDirectory(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void expectFailures(const fs::path& directory, const std::vector<FailingRun>& runs) {
    for (const FailingRun& run : runs) {
        const RunResult result = runSomtool(directory, run.arguments);
        EXPECT_EQ(result.status, 1) << run.message;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(result.err.rfind("somtool: ", 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find(run.message), std::string::npos) << result.err;
    }
}
