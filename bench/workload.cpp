#include "workload.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "parameter_text.h"

namespace {

// What the stamp file holds: the workload and seed its files were made for.
std::string describe(const Workload& w, unsigned long long seed) {
    std::ostringstream s;
    s << w.records << ' ' << w.dimension << ' ' << w.dataInLine << ' ' << w.rows << ' ' << w.columns << ' '
      << w.iterations << ' ' << w.beta << " seed " << seed << " v1\n";
    return s.str();
}

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A number with six decimals, as the data files and maps of a run hold them.
void appendValue(std::string& out, double v) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
    out.append(buffer, result.ptr);
}

void writeParameters(const Workload& w, const std::filesystem::path& path) {
    put(path, formatParameterFile({w.dimension, w.dataInLine, w.dimension / w.dataInLine, w.records, w.iterations,
                                   std::max(w.rows, w.columns), w.beta}));
}

// Records scattered around a few centres, so that winners gather on some
// nodes as in real data, in [0, 1) with six decimals. Written in pieces: the
// load test's files are larger than memory should hold at once.
void writeRecords(const Workload& w, std::mt19937_64& random, const std::filesystem::path& path) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.08);
    const int centres = 12;
    std::vector<double> centre(static_cast<std::size_t>(centres) * w.dimension);
    for (double& c : centre) c = 0.2 + 0.6 * unit(random);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) throw std::runtime_error("cannot write " + path.string());
    std::string text;
    bool written = true;
    for (int r = 0; r < w.records; ++r) {
        const int c = static_cast<int>(random() % centres);
        text += "record ";
        text += std::to_string(r);
        text += "\nlabel ";
        text += std::to_string(c);
        text += '\n';
        for (int k = 0; k < w.dimension; ++k) {
            double v = centre[static_cast<std::size_t>(c) * w.dimension + k] + noise(random);
            v = v < 0.0 ? 0.0 : (v > 0.999999 ? 0.999999 : v);
            appendValue(text, v);
            text += (k + 1) % w.dataInLine == 0 ? '\n' : ' ';
        }
        if (text.size() > (1u << 22)) {
            written = written && std::fwrite(text.data(), 1, text.size(), out) == text.size();
            text.clear();
        }
    }
    written = written && std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fclose(out) != 0 || !written) throw std::runtime_error("cannot write " + path.string());
}

// Every weight uniform in [0, 1).
void writeInitialMap(const Workload& w, std::mt19937_64& random, const std::filesystem::path& path) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::string map = std::to_string(w.rows) + " " + std::to_string(w.columns) + "\n";
    for (int i = 0; i < w.rows; ++i) {
        for (int j = 0; j < w.columns; ++j) {
            map += std::to_string(i) + " " + std::to_string(j) + "\n";
            for (int k = 0; k < w.dimension; ++k) {
                appendValue(map, unit(random));
                map += (k + 1) % w.dataInLine == 0 ? '\n' : ' ';
            }
        }
    }
    put(path, map);
}

}  // namespace

void writeWorkload(const Workload& w, unsigned long long seed, const std::filesystem::path& directory) {
    std::filesystem::create_directories(directory);
    const std::filesystem::path stamp = directory / "workload.txt";
    const std::string description = describe(w, seed);
    if (std::filesystem::exists(stamp) && slurp(stamp) == description) return;
    std::filesystem::remove(stamp);

    writeParameters(w, directory / "param.dat");
    // One generator for the records and then the map, in that order.
    std::mt19937_64 random(seed);
    writeRecords(w, random, directory / "data.txt");
    writeInitialMap(w, random, directory / "initial.map");
    put(stamp, description);
}
