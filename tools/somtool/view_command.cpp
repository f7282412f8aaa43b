#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "cluster_file.h"
#include "column_table.h"
#include "command_support.h"
#include "commands.h"
#include "map_access.h"
#include "map_files.h"
#include "map_kind.h"
#include "maps/file_access.h"
#include "maps/map_measures.h"
#include "maps/record_labels.h"
#include "parameters.h"
#include "run_error.h"
#include "view_page.h"

namespace {

// Each node lists at most this many of the records it won, the first in
// command-line and file order, and this many of its labels, the most common
// first.
constexpr std::size_t recordsShown = 10;
constexpr std::size_t labelsShown = 8;
// More distinct labels than this are taken for record names, not labels.
constexpr std::size_t mostLabels = 1000;

std::string fileName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The hits, the first records and the labels of every node. A record's label
// is its second header line (where `convert --label` puts it), when not empty.
void addRecords(ViewContent& content, const std::vector<std::string>& paths) {
    const RecordList list = collectRecords();
    const std::vector<int> winners = findWinnerNodes(list.records.data(), list.records.size());
    const std::size_t nodes = content.umatrix.size();
    content.withData = true;
    content.records = static_cast<long long>(list.records.size());
    content.hits.assign(nodes, 0);
    content.firstRecords.assign(nodes, {});
    // Per node: (label, records) pairs; a node sees few labels.
    std::vector<std::vector<std::pair<int, int>>> labelCounts(nodes);
    std::unordered_map<std::string, int> labelNumbers;
    for (int winner : winners) ++content.hits[static_cast<std::size_t>(winner)];
    std::size_t next = 0;  // the first record of the file being read
    for (std::size_t f = 0; f < paths.size(); ++f) {
        const int count = numberOfData[f];
        readRecordHeaders(paths[f], count, NumberOfLines, [&](int r, const std::string& first, const std::string& second) {
            const std::size_t node = static_cast<std::size_t>(winners[next + static_cast<std::size_t>(r)]);
            const std::string label = labelOf(second);
            if (content.firstRecords[node].size() < recordsShown)
                content.firstRecords[node].push_back(fileName(paths[f]) + " " + std::to_string(r) + ": " + first +
                                                     (label.empty() ? "" : " · " + label));
            if (label.empty() || labelNumbers.size() > mostLabels) return;
            const auto found = labelNumbers.emplace(label, static_cast<int>(labelNumbers.size()));
            if (found.second) content.labels.push_back(label);
            std::vector<std::pair<int, int>>& counts = labelCounts[node];
            const int number = found.first->second;
            const auto at = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == number; });
            if (at == counts.end()) counts.emplace_back(number, 1);
            else ++at->second;
        });
        next += static_cast<std::size_t>(count);
    }
    if (labelNumbers.size() > mostLabels) {
        content.labels.clear();
        return;
    }
    // The most common first; among equal counts the label that comes first in
    // the data, which makes the first the node's majority label as plot
    // --kind labels finds it.
    for (std::vector<std::pair<int, int>>& shown : labelCounts) {
        std::sort(shown.begin(), shown.end(),
                  [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
        if (shown.size() > labelsShown) shown.resize(labelsShown);
    }
    content.nodeLabels = std::move(labelCounts);
}

}  // namespace

int runView(int argc, char** argv) {
    const ParsedArguments arguments =
        parseArguments("view", argc, argv,
                       {{"clusters", 0, true}, {"title", 0, true}, paramOption, mapOption, outputOption, columnsOption});
    if (arguments.help) return showHelp("view");
    const std::string output = outputPath(arguments);
    if (output.empty()) raiseError(ErrorKind::usage, "view: -o FILE.html is required");

    loadMapAndData(arguments);
    const MapGeometry map = mapGeometry();
    ViewContent content;
    content.rows = map.rows;
    content.columns = map.columns;
    content.dimension = map.dimension;
    content.hexagonal = mapTopology().grid == GridShape::hexagonal;
    const std::string words = topologyWords(mapTopology());
    content.title = arguments.value("title").value_or(fileName(mapPath(arguments)) + " (" + std::to_string(map.rows) +
                                                      " × " + std::to_string(map.columns) +
                                                      (words.empty() ? "" : ", " + words) + ")");
    // With a columns file the components carry their names, and the weights
    // of scaled columns are shown in the table's own units.
    const std::vector<ColumnInfo> columns = loadColumns(arguments);
    for (int k = 0; k < map.dimension; ++k)
        content.names.push_back(columns.empty() ? "component " + std::to_string(k) : columns[static_cast<std::size_t>(k)].name);
    for (const ColumnInfo& column : columns)
        if (column.scale != "identity") content.scaled = true;
    for (long long n = 0; n < map.nodes(); ++n) {
        const double* vector = nodeVector(n);
        for (int k = 0; k < map.dimension; ++k)
            content.weights.push_back(columns.empty() ? vector[k] : originalUnits(columns[static_cast<std::size_t>(k)], vector[k]));
    }
    content.umatrix = uMatrix();
    if (!arguments.operands.empty()) addRecords(content, arguments.operands);
    if (const auto clusters = arguments.value("clusters")) content.clusters = readClusterFile(*clusters);
    writeOutput(output, viewPageText(content));
    return 0;
}
