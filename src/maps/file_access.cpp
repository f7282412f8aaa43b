#include "maps/file_access.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "data_files.h"
#include "file_replacement.h"
#include "map_files.h"
#include "map_store.h"
#include "parameters.h"
#include "run_error.h"
#include "standard_streams.h"
#include "text_input.h"

std::string readTextFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) raiseFileError(ErrorKind::fileOpen, path, "open", errno);
    struct stat status {};
    if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        raiseError(ErrorKind::fileType, path + ": is a directory, not a file", EISDIR, path);
    }
    std::string text;
    char buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) raiseFileError(ErrorKind::fileRead, path, "read", error);
    return text;
}

void loadParameters(const std::string& path) { readParameterFile(path.c_str()); }

namespace {

// Length of the checkpoint header line "# t" at the start of `text`, 0 when
// there is none.
std::size_t checkpointHeaderLength(const std::string& text) {
    if (text.empty() || text[0] != '#') return 0;
    std::size_t pos = 1;
    int iteration = 0;
    if (scanDecimalInteger(text, pos, iteration) != IntegerScan::found) return 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r')) ++pos;
    if (pos < text.size() && text[pos] != '\n') return 0;
    return pos < text.size() ? pos + 1 : pos;
}

// Whitespace-separated words of the map text: one per number in a sound map.
long long countWords(const std::string& text, std::size_t from) {
    long long words = 0;
    bool inWord = false;
    for (std::size_t p = from; p < text.size(); ++p) {
        const bool space = isScanSpace(text[p]);
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return words;
}

// The topology words that follow the sizes on the size line, from `pos`
// just after the number of columns (the map reader's words: an optional
// grid, then an optional "toroidal").
long long topologyWordCount(const std::string& text, std::size_t pos) {
    long long words = 0;
    // Takes `word` when it follows at `at` after white space of the line;
    // else leaves `at` where it was.
    const auto wordAt = [&](std::size_t& at, const char* word) {
        std::size_t p = at;
        while (p < text.size() && text[p] != '\n' && isScanSpace(text[p])) ++p;
        if (p == at) return false;
        const std::size_t length = std::strlen(word);
        if (text.compare(p, length, word) != 0) return false;
        if (p + length < text.size() && !isScanSpace(text[p + length]) && text[p + length] != '\0') return false;
        at = p + length;
        ++words;
        return true;
    };
    if (!wordAt(pos, "hexagonal")) wordAt(pos, "rectangular");
    wordAt(pos, "toroidal");
    return words;
}

}  // namespace

int mapTextDimension(const std::string& text) {
    std::size_t pos = checkpointHeaderLength(text);
    const std::size_t mapStart = pos;
    int rows = 0, columns = 0;
    if (scanDecimalInteger(text, pos, rows) != IntegerScan::found ||
        scanDecimalInteger(text, pos, columns) != IntegerScan::found || rows <= 0 || columns <= 0)
        return 0;
    const long long numbers = countWords(text, mapStart) - topologyWordCount(text, pos);
    const long long perNode = (numbers - 2) / (static_cast<long long>(rows) * columns) - 2;
    return static_cast<int>(std::clamp<long long>(perNode, 0, 2147483647LL));
}

void loadMapFile(const std::string& path) { loadMapText(readTextFile(path), path); }

void loadMapText(std::string text, const std::string& path) {
    const std::size_t header = checkpointHeaderLength(text);
    // Keep the line numbers of the map reader's messages those of the file.
    if (header > 0) {
        std::string map(1, '\n');
        map.append(text, header, std::string::npos);
        text.swap(map);
    }
    // A map written under another DIMENSION than param.dat's has the wrong
    // count of numbers for its geometry; say so before the map reader stumbles
    // over a weight where it expects a node's coordinates.
    std::size_t pos = 0;
    int rows = 0, columns = 0;
    if (scanDecimalInteger(text, pos, rows) == IntegerScan::found &&
        scanDecimalInteger(text, pos, columns) == IntegerScan::found && rows <= MaxMapSize &&
        columns <= MaxMapSize) {
        const long long nodes = rows > 0 && columns > 0 ? static_cast<long long>(rows) * columns : 0;
        const long long expected = 2 + nodes * (2 + static_cast<long long>(DIMENSION));
        const long long found = countWords(text, 0) - topologyWordCount(text, pos);
        if (found != expected)
            raiseError(ErrorKind::input,
                       path + ": holds " + std::to_string(found) + " numbers, " +
                           (found < expected ? "fewer" : "more") + " than the " + std::to_string(expected) + " of a " +
                           std::to_string(rows) + " x " + std::to_string(columns) + " map of " +
                           std::to_string(DIMENSION) + " weights per node (DIMENSION); was it written under another "
                           "DIMENSION" + (found < expected ? ", or cut short?" : "?"));
    }
    readMapText(text, path);
}

void requireNodes(const std::string& mapPath) {
    if (mapNodeCount() == 0)
        raiseError(ErrorKind::input,
                   mapPath + ": the map has no node (" + std::to_string(xSizeOfMap) + " rows, " +
                       std::to_string(ySizeOfMap) + " columns)");
}

RecordList collectRecords() {
    RecordList list;
    for (int f = 0; f < numberOfFiles; ++f) {
        for (int r = 0; r < numberOfData[f]; ++r) {
            list.records.push_back(input[f][r]);
            list.file.push_back(f);
            list.number.push_back(r);
        }
    }
    return list;
}

void writeOutput(const std::string& path, const std::string& text) {
    if (!path.empty()) {
        writeOutputFile(path.c_str(), text);
        return;
    }
    writeStandardOutput(text);
}
