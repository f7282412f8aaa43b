/*
 * Turns a partition of the map's nodes into CSV and back, and marks where neighbouring nodes
 * differ in cluster. All of it rests on one index, n = row x columns + column. The reader takes
 * the map's size from mapGeometry, checks each line before storing its cluster, and looks for
 * missing nodes only once the text is used up.
 */
#include "cluster_file.h"

#include <charconv>

#include "map_access.h"
#include "maps/file_access.h"
#include "run_error.h"
#include "text_input.h"

std::string clusterFileText(const std::vector<int>& clusters, int columns) {
    std::string text = "row,col,cluster\n";
    // On 3 columns, n = 7 is written as row 2, column 1.
    for (std::size_t n = 0; n < clusters.size(); ++n)
        text += std::to_string(static_cast<int>(n) / columns) + "," + std::to_string(static_cast<int>(n) % columns) +
                "," + std::to_string(clusters[n]) + "\n";
    return text;
}

namespace {

// The cells of one CSV line of plain numbers (no quoting: none is written).
bool splitNumbers(const std::string& line, long long (&cells)[3]) {
    std::size_t start = 0;
    for (int c = 0; c < 3; ++c) {
        // The third cell runs to the end of the line, so a fourth column leaves a comma inside it
        // and fails the check below.
        const std::size_t comma = c < 2 ? line.find(',', start) : line.size();
        if (comma == std::string::npos) return false;
        const char* first = line.data() + start;
        const char* last = line.data() + comma;
        const std::from_chars_result result = std::from_chars(first, last, cells[c]);
        // The whole cell must be the number: from_chars takes no leading space or plus sign, stops
        // early in "3x", and reports a value too large for long long.
        if (first == last || result.ec != std::errc() || result.ptr != last) return false;
        start = comma + 1;
    }
    return true;
}

}  // namespace

std::vector<int> readClusterFile(const std::string& path) {
    const std::string text = readTextFile(path);
    const MapGeometry map = mapGeometry();
    const int rows = map.rows, columns = map.columns;
    // -1 marks a node not yet named. Accepted cluster numbers are never negative, so the same
    // value reveals both repeated and missing nodes.
    std::vector<int> clusters(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), -1);
    std::size_t start = 0;
    long long lineNumber = 0;
    std::size_t seen = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Without a final newline this lands one past the end of the text, which the loop's <
        // still ends on.
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        if (lineNumber == 1) {
            line.erase(0, byteOrderMarkLength(line));
            if (line != "row,col,cluster")
                raiseError(ErrorKind::input,
                           where + "expected the header row,col,cluster of a clusters file (from 'somtool cluster')");
            continue;
        }
        // One blank line at the very end is let through; a blank line with more text after it is
        // refused as not being three numbers.
        if (line.empty() && start >= text.size()) break;
        long long cells[3];
        if (!splitNumbers(line, cells))
            raiseError(ErrorKind::input,
                       where + "expected three whole numbers row,col,cluster, found \"" + line + "\"");
        // Checked while still long long, so the index computed below can neither overflow nor
        // leave the vector.
        if (cells[0] < 0 || cells[0] >= rows || cells[1] < 0 || cells[1] >= columns)
            raiseError(ErrorKind::input,
                       where + "node (" + std::to_string(cells[0]) + ", " + std::to_string(cells[1]) +
                           ") is not on the map of " + std::to_string(rows) + " x " + std::to_string(columns) +
                           " nodes");
        if (cells[2] < 0 || cells[2] > 2147483647LL)
            raiseError(ErrorKind::input,
                       where + "the cluster number " + std::to_string(cells[2]) + " is not from 0 to 2147483647");
        int& cluster = clusters[static_cast<std::size_t>(cells[0] * columns + cells[1])];
        if (cluster >= 0)
            raiseError(ErrorKind::input,
                       where + "node (" + std::to_string(cells[0]) + ", " + std::to_string(cells[1]) +
                           ") appears a second time");
        cluster = static_cast<int>(cells[2]);
        ++seen;
    }
    if (lineNumber == 0)
        raiseError(ErrorKind::inputEndsEarly,
                   path + ": the file is empty; expected a clusters file (from 'somtool cluster')");
    // Repeated nodes were refused above, so seen counts distinct nodes. A shortfall means some
    // entry is still -1, and the search for it must end.
    if (seen != clusters.size()) {
        std::size_t missing = 0;
        while (clusters[missing] >= 0) ++missing;
        raiseError(ErrorKind::input,
                   path + ": node (" + std::to_string(missing / static_cast<std::size_t>(columns)) + ", " +
                       std::to_string(missing % static_cast<std::size_t>(columns)) + ") is missing; the file names " +
                       std::to_string(seen) + " of the " + std::to_string(clusters.size()) + " nodes of the map");
    }
    return clusters;
}

std::vector<unsigned char> clusterBorders(const std::vector<int>& clusters, int rows, int columns) {
    std::vector<unsigned char> borders(clusters.size(), 0);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            const std::size_t n = static_cast<std::size_t>(i) * columns + j;
            // The column test comes first because n + 1 at the end of a row is the next row's
            // first node. Each border is stored once, at its left or upper node: on 2 x 2 nodes,
            // {0, 1, 0, 0} gives {1, 2, 0, 0}.
            if (j + 1 < columns && clusters[n + 1] != clusters[n]) borders[n] |= 1;
            if (i + 1 < rows && clusters[n + static_cast<std::size_t>(columns)] != clusters[n]) borders[n] |= 2;
        }
    }
    return borders;
}
