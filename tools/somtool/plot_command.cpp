/*
 * Draws a map as one picture file. runPlot parses the command line, lets readPlotRequest refuse
 * wrong combinations of options, loads the map and the data files, and only then has sheetFor pick
 * the builder for the requested kind. Each builder starts from mapSheet, which sets size, grid and
 * title, and adds its panels; drawSheet turns the sheet into the bytes to write. The builders are
 * not handed the map: they read it and the records through accessors such as mapGeometry and
 * collectRecords, so loading has to come first.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cluster_file.h"
#include "command_support.h"
#include "commands.h"
#include "drawing.h"
#include "file_replacement.h"
#include "map_access.h"
#include "map_files.h"
#include "map_kind.h"
#include "maps/file_access.h"
#include "maps/map_measures.h"
#include "maps/record_labels.h"
#include "run_error.h"

namespace {

// What the command line asks to draw, checked before any file is read.
struct PlotRequest {
    std::string kind;
    std::string output;
    ImageFormat format = ImageFormat::png;
    int component = -1;                 // --component, -1 for every plane
    std::vector<int> channels{0, 1, 2};  // --rgb
    bool originalUnits = false;         // --original-units
};

// An option that belongs to another kind is refused rather than ignored. Whether a component
// exists cannot be told yet, as no map is loaded; checkComponent settles that later.
PlotRequest readPlotRequest(const ParsedArguments& arguments) {
    PlotRequest request;
    if (!arguments.has("kind"))
        raiseError(ErrorKind::usage, "plot: --kind is required (umatrix, component, hits, rgb or labels)");
    request.kind =
        parseChoiceOption("--kind", *arguments.value("kind"), {"umatrix", "component", "hits", "rgb", "labels"});
    request.output = outputPath(arguments);
    if (request.output.empty()) raiseError(ErrorKind::usage, "plot: -o FILE.png or -o FILE.svg is required");
    request.format = imageFormatFor(request.output);
    if (arguments.has("component")) {
        if (request.kind != "component") raiseError(ErrorKind::usage, "--component: only for --kind component");
        // The lower limit of 0 keeps -1 free to mean every plane.
        request.component = parseIntegerOption("--component", *arguments.value("component"), 0, 2147483647);
    }
    if (arguments.has("rgb")) {
        if (request.kind != "rgb") raiseError(ErrorKind::usage, "--rgb: only for --kind rgb");
        request.channels = parseIntegerListOption("--rgb", *arguments.value("rgb"), 0);
        // rgbSheet indexes exactly three channels, so a shorter or longer list has to stop here.
        if (request.channels.size() != 3)
            raiseError(ErrorKind::usage,
                       "--rgb: expected three components I,J,K, got '" + *arguments.value("rgb") + "'");
    }
    // componentPanel is the one place that converts values, so the flag has a use with this kind
    // alone.
    request.originalUnits = originalUnitsOption(arguments, request.kind == "component", "--kind component");
    // Hits and labels depend on which node each record wins, so they need records. The other kinds
    // draw from the map alone, and a data file given to them is an error instead of being left
    // unread without a word.
    if (request.kind == "hits" || request.kind == "labels") requireDataFiles("plot --kind " + request.kind, arguments);
    else if (!arguments.operands.empty())
        raiseError(ErrorKind::usage, "plot: data files are read only by --kind hits and labels");
    return request;
}

// The part after the last slash: maps/a.map gives a.map, and a path without a slash comes back
// whole.
std::string fileName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Tests the upper limit only, against the loaded map: with 4 components, 3 passes and 4 is refused
// with the range 0 to 3. componentSheet calls it after its own test that the number is not
// negative.
void checkComponent(const std::string& option, int k) {
    const int dimension = mapGeometry().dimension;
    if (k >= dimension)
        raiseError(ErrorKind::usage,
                   option + ": component " + std::to_string(k) + " does not exist; the map has " +
                       std::to_string(dimension) + " components (0 to " + std::to_string(dimension - 1) + ")");
}

// A sheet of the map's size, titled "<what> <map file> (R × C)".
Sheet mapSheet(const std::string& what, const std::string& mapName) {
    const MapGeometry map = mapGeometry();
    Sheet sheet;
    sheet.rows = map.rows;
    sheet.columns = map.columns;
    sheet.hexagonal = mapTopology().grid == GridShape::hexagonal;
    // A map of another topology than the plain one says which in its title.
    const std::string words = topologyWords(mapTopology());
    // Callers end `what` with a preposition so that the title reads as a phrase: "Hits of 150
    // records on" with maps/m.map of 10 by 12 nodes gives "Hits of 150 records on m.map (10 ×
    // 12)".
    sheet.title = what + " " + fileName(mapName) + " (" + std::to_string(map.rows) + " × " +
                  std::to_string(map.columns) + (words.empty() ? "" : ", " + words) + ")";
    return sheet;
}

Sheet uMatrixSheet(const std::string& mapName) {
    Sheet sheet = mapSheet("U-matrix of", mapName);
    sheet.panels.push_back({"U-matrix", uMatrix(), ColourRamp::viridis, false, false});
    return sheet;
}

// The name of component k: from the columns file, else "component k".
std::string componentName(const std::vector<ColumnInfo>& columns, int k) {
    // A list that is not empty is indexed by component number, so it must hold one entry per
    // component, in the map's order.
    return columns.empty() ? "component " + std::to_string(k) : columns[static_cast<std::size_t>(k)].name;
}

// The plane of component k, in the table's units when asked.
ScalarPanel componentPanel(const std::vector<ColumnInfo>& columns, int k, bool originalUnits) {
    std::vector<double> plane = componentPlane(k);
    // The leading :: reaches the conversion function, which the parameter of the same name hides
    // in here. Converting reads the column's entry, so `columns` must not be empty when the flag
    // is set.
    if (originalUnits)
        for (double& v : plane) v = ::originalUnits(columns[static_cast<std::size_t>(k)], v);
    return {componentName(columns, k), plane, ColourRamp::viridis, false, false};
}

// One component plane, or all of them.
Sheet componentSheet(const std::string& mapName, int component, const std::vector<ColumnInfo>& columns,
                     bool originalUnits) {
    // A single plane is named in the title; when all are drawn, only the panel names tell them
    // apart.
    if (component >= 0) {
        checkComponent("--component", component);
        const std::string what = columns.empty() ? "Component " + std::to_string(component)
                                                 : "Component " + std::to_string(component) + " (" +
                                                       componentName(columns, component) + ")";
        Sheet sheet = mapSheet(what + " of", mapName);
        sheet.panels.push_back(componentPanel(columns, component, originalUnits));
        return sheet;
    }
    const int dimension = mapGeometry().dimension;
    // Without this test the loop below would add nothing and the sheet would have no panel.
    if (dimension == 0) raiseError(ErrorKind::input, mapName + ": the map has no component to draw (DIMENSION is 0)");
    Sheet sheet = mapSheet("Components of", mapName);
    for (int k = 0; k < dimension; ++k) sheet.panels.push_back(componentPanel(columns, k, originalUnits));
    return sheet;
}

Sheet hitsSheet(const std::string& mapName) {
    const RecordList list = collectRecords();
    std::vector<double> counts;
    for (long long hits : hitCounts(list.records.data(), list.records.size()))
        counts.push_back(static_cast<double>(hits));
    Sheet sheet = mapSheet("Hits of " + std::to_string(list.records.size()) + " records on", mapName);
    sheet.panels.push_back({"hits", counts, ColourRamp::blues, true, true});
    return sheet;
}

// Three components as red, green and blue. Values within 0..1 are colours
// already; others are stretched over each channel's range on the map.
Sheet rgbSheet(const std::string& mapName, const std::vector<int>& channels, const std::vector<ColumnInfo>& columns) {
    // All three numbers are checked before any plane is fetched, so a wrong one ends as a usage
    // error.
    for (int c : channels) checkComponent("--rgb", c);
    std::vector<double> planes[3];
    // One decision for all three channels: a single value outside 0..1 in any of them makes every
    // channel stretch. The test below is written as a negation so that a NaN, for which both
    // comparisons are false, also counts as outside.
    bool unitRange = true;
    RgbPanel panel;
    for (int c = 0; c < 3; ++c) {
        planes[c] = componentPlane(channels[c]);
        panel.lowest[c] = *std::min_element(planes[c].begin(), planes[c].end());
        panel.highest[c] = *std::max_element(planes[c].begin(), planes[c].end());
        for (double v : planes[c])
            if (!(v >= 0.0 && v <= 1.0)) unitRange = false;
        panel.channelNames[c] = columns.empty() ? "comp. " + std::to_string(channels[c])
                                                : columns[static_cast<std::size_t>(channels[c])].name;
    }
    panel.colours.assign(planes[0].size(), Colour{0, 0, 0});
    for (int c = 0; c < 3; ++c) {
        const double low = unitRange ? 0.0 : panel.lowest[c];
        // A channel running from 2 to 6 has a span of 4, so a weight of 3 gets the level (3 - 2) /
        // 4 = 0.25. A channel with one value throughout has span 0 and takes 0.5, which avoids
        // dividing by zero.
        const double span = unitRange ? 1.0 : panel.highest[c] - panel.lowest[c];
        for (std::size_t n = 0; n < planes[c].size(); ++n) {
            // A weight that is not a number shows as a half-lit channel.
            const double level = span > 0 ? (planes[c][n] - low) / span : 0.5;
            panel.colours[n][c] = std::isnan(level) ? 0.5 : std::clamp(level, 0.0, 1.0);
        }
        // The panel's range must match the scale the colours were made with, so the measured
        // limits give way to 0 and 1 when nothing was stretched.
        if (unitRange) {
            panel.lowest[c] = 0.0;
            panel.highest[c] = 1.0;
        }
    }
    Sheet sheet = mapSheet("RGB view of", mapName);
    sheet.rgbPanels.push_back(panel);
    return sheet;
}

// Every node in the colour of the majority label of the records it wins.
Sheet labelsSheet(const std::string& mapName, const std::vector<std::string>& dataFiles) {
    // Winners and labels are paired by position, so `dataFiles` must be the files the records were
    // loaded from, in the same order.
    const RecordList list = collectRecords();
    const NodeLabels tally = tallyNodeLabels(findWinnerNodes(list.records.data(), list.records.size()),
                                             recordLabels(dataFiles), mapGeometry().nodes());
    if (tally.labelled == 0)
        raiseError(ErrorKind::input,
                   "plot --kind labels: the records carry no label (somtool convert --label puts it in their "
                   "second header line)");
    // A purity of 0.875 becomes "87.5% agree".
    char share[32];
    std::snprintf(share, sizeof share, "%.1f%% agree", 100.0 * labelPurity(tally));
    Sheet sheet = mapSheet("Labels of " + std::to_string(tally.labelled) + " records on", mapName);
    // `majority` holds an index into `names` for each node, negative where the node has no label,
    // so the two have to be passed on together.
    sheet.labelPanels.push_back({tally.majority, tally.names, share});
    return sheet;
}

// The last return serves rgb, the one kind left after the tests above. Columns are loaded for
// every kind, though only the component and rgb sheets use them.
Sheet sheetFor(const PlotRequest& request, const ParsedArguments& arguments) {
    const std::string mapName = mapPath(arguments);
    const std::vector<ColumnInfo> columns = loadColumns(arguments);
    if (request.kind == "umatrix") return uMatrixSheet(mapName);
    if (request.kind == "component") return componentSheet(mapName, request.component, columns, request.originalUnits);
    if (request.kind == "hits") return hitsSheet(mapName);
    if (request.kind == "labels") return labelsSheet(mapName, arguments.operands);
    return rgbSheet(mapName, request.channels, columns);
}

}  // namespace

int runPlot(int argc, char** argv) {
    const ParsedArguments arguments = parseArguments(
        "plot", argc, argv,
        {{"kind", 0, true}, {"component", 0, true}, {"rgb", 0, true}, {"title", 0, true}, {"clusters", 0, true}, {"original-units", 0, false}, paramOption, mapOption,
         outputOption, columnsOption});
    if (arguments.help) return showHelp("plot");
    const PlotRequest request = readPlotRequest(arguments);
    loadMapAndData(arguments);
    Sheet sheet = sheetFor(request, arguments);
    // A given title replaces the built one entirely, map name and size included.
    if (const auto title = arguments.value("title")) sheet.title = *title;
    if (const auto clusters = arguments.value("clusters")) sheet.clusters = readClusterFile(*clusters);
    // The picture is complete in memory before the output file is written, so an error while
    // loading or drawing leaves an earlier file of that name as it was.
    const std::string picture = drawSheet(sheet, request.format);
    releaseDrawingCaches();
    writeOutputFile(request.output.c_str(), picture);
    return 0;
}
