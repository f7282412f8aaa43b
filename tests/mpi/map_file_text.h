// Text of the files of a distributed run, for the tests that compare it with
// the trainer on one process: records, maps, and the map files a run leaves.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "fixtures.h"

inline constexpr const char* mapFiles[] = {"weight.even", "weight.odd", "weight.final"};

// Runs the shell command `command` (which ends with the arguments and its
// standard input) with its output caught in files of `directory`.
inline RunResult runCaught(std::string command, const std::filesystem::path& directory) {
    command += " > .stdout 2> .stderr";
    const int raw = std::system(command.c_str());
    RunResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readFile(directory / ".stdout");
    result.err = readFile(directory / ".stderr");
    std::filesystem::remove(directory / ".stdout");
    std::filesystem::remove(directory / ".stderr");
    return result;
}

// The three map files of a run, "absent" for one that was not written.
inline std::string mapFileBytes(const std::filesystem::path& directory) {
    std::string all;
    for (const char* name : mapFiles)
        all += std::string(name) + ":\n" + (std::filesystem::exists(directory / name) ? readFile(directory / name) : "absent") + "\n";
    return all;
}

inline void removeMapFiles(const std::filesystem::path& directory) {
    for (const char* name : mapFiles) std::filesystem::remove(directory / name);
}

// Record text: two header lines, then `lines` data lines of `perLine` values
// each made by `value`; every fifth line stops early to leave components at 0.
template <typename Value>
std::string recordsText(int count, int lines, int perLine, Value value, const char* lineEnd = "\n") {
    std::ostringstream text;
    for (int r = 0; r < count; ++r) {
        text << "record " << r << lineEnd << "12 34 header digits" << lineEnd;
        for (int l = 0; l < lines; ++l) {
            const int shown = (r + l) % 5 == 4 ? perLine - 1 : perLine;
            for (int v = 0; v < shown; ++v) text << value(r, l, v) << " ";
            text << lineEnd;
        }
    }
    return text.str();
}

inline std::string mapText(int rows, int columns, int dimension, const std::function<std::string(int, int)>& weight) {
    std::ostringstream text;
    text << rows << " " << columns << "\n";
    for (int n = 0; n < rows * columns; ++n) {
        text << n / columns << " " << n % columns << "\n";
        for (int k = 0; k < dimension; ++k) text << weight(n, k) << " ";
        text << "\n";
    }
    return text.str();
}

// Values near 10^11 with fractional digits: sums of them round visibly in the
// six decimals of the map files, so a sum added up in another order shows.
inline std::string largeValue(std::mt19937& generator) {
    std::uniform_int_distribution<int> digits(0, 999999);
    std::string value = std::to_string(110000000000LL + digits(generator));
    value += ".";
    value += std::to_string(digits(generator));
    return value;
}
