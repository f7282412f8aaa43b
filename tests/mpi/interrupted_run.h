// A run that does not end by itself, for the tests that end it by losing or
// stopping one of its processes, and what such an end must leave: the last
// two checkpoints whole and no weight.final.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "map_file_text.h"

// A run of 10^8 iterations of a 3 x 4 map: far too long to end by itself
// while a test waits, each iteration short enough that checkpoints follow
// one another quickly.
inline std::filesystem::path endlessRunDirectory(const std::string& tag) {
    const std::filesystem::path directory = scratchDirectory("mpi-lost-" + tag);
    std::mt19937 generator(3);
    auto small = [&](int, int, int) { return std::to_string(std::uniform_int_distribution<int>(0, 999)(generator) * 0.001); };
    writeFile(directory / "param.dat", parameterFileText({.dimension = 4, .dataInLine = 4, .lines = 1, .maxData = 1000,
                                                          .iterations = 100000000, .maxMapSize = 4, .beta = 2}));
    writeFile(directory / "a.dat", recordsText(300, 1, 4, small));
    writeFile(directory / "map.txt", mapText(3, 4, 4, [&](int, int) { return small(0, 0, 0); }));
    return directory;
}

// The host name that the processes of a run on this machine give.
inline std::string hostName() {
    char name[256] = "";
    gethostname(name, sizeof name - 1);
    return name;
}

// Whether `text` is a weight as the map writer writes one: -?digits.dddddd.
inline bool writtenWeight(const std::string& text) {
    const std::size_t start = text.rfind('-', 0) == 0 ? 1 : 0;
    const std::size_t point = text.find('.');
    if (point == std::string::npos || point == start || text.size() - point != 7) return false;
    for (std::size_t i = start; i < text.size(); ++i)
        if (i != point && !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// The iteration of a whole checkpoint file of the endless run: "# t", the
// size line "3 4", and every node's coordinate line and weight line
// (DIMENSION 4 on lines of 4); -1 for anything else.
inline int wholeCheckpoint(const std::string& text) {
    constexpr int rows = 3, columns = 4;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line.rfind("# ", 0) != 0 || line.size() < 3 ||
        line.find_first_not_of("0123456789", 2) != std::string::npos)
        return -1;
    const int t = std::stoi(line.substr(2));
    if (!std::getline(in, line) || line != std::to_string(rows) + " " + std::to_string(columns)) return -1;
    for (int n = 0; n < rows * columns; ++n) {
        if (!std::getline(in, line) || line != std::to_string(n / columns) + " " + std::to_string(n % columns)) return -1;
        if (!std::getline(in, line)) return -1;
        std::istringstream numbers(line);
        std::vector<std::string> weights;
        for (std::string w; numbers >> w;) weights.push_back(w);
        std::string rejoined;
        for (const std::string& w : weights) rejoined += (rejoined.empty() ? "" : " ") + w;
        if (weights.size() != 4 || rejoined != line) return -1;
        for (const std::string& w : weights)
            if (!writtenWeight(w)) return -1;
    }
    if (in.peek() != EOF || text.back() != '\n') return -1;
    return t;
}

// The latest iteration of which a checkpoint of the endless run is in
// `directory`, -1 before the first.
inline int latestCheckpoint(const std::filesystem::path& directory) {
    int latest = -1;
    for (const char* name : {"weight.even", "weight.odd"})
        if (std::filesystem::exists(directory / name))
            latest = std::max(latest, wholeCheckpoint(readFile(directory / name)));
    return latest;
}

// What a run that was ended leaves: the checkpoints of two consecutive
// iterations, each whole, and no final map.
inline void expectWholeCheckpoints(const std::filesystem::path& directory) {
    const int even = wholeCheckpoint(readFile(directory / "weight.even"));
    const int odd = wholeCheckpoint(readFile(directory / "weight.odd"));
    EXPECT_GE(even, 0) << readFile(directory / "weight.even");
    EXPECT_GE(odd, 1) << readFile(directory / "weight.odd");
    EXPECT_EQ(even % 2, 0);
    EXPECT_EQ(odd % 2, 1);
    EXPECT_EQ(std::abs(even - odd), 1);
    EXPECT_FALSE(std::filesystem::exists(directory / "weight.final"));
}
