#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "command_support.h"
#include "file_replacement.h"
#include "commands.h"
#include "drawing.h"
#include "map_files.h"
#include "map_measures.h"
#include "map_store.h"
#include "parameters.h"
#include "run_error.h"
#include "tool_files.h"

namespace {

std::string fileName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<double> componentPlane(int k) {
    std::vector<double> plane;
    const long long nodes = mapNodeCount();
    for (long long n = 0; n < nodes; ++n) plane.push_back(ww[0][0][n * DIMENSION + k]);
    return plane;
}

void checkComponent(const std::string& option, int k) {
    if (k >= DIMENSION)
        raiseError(option + ": component " + std::to_string(k) + " does not exist; the map has " +
                   std::to_string(DIMENSION) + " components (0 to " + std::to_string(DIMENSION - 1) + ")");
}

}  // namespace

int runPlot(int argc, char** argv) {
    const ParsedArguments arguments = parseArguments(
        "plot", argc, argv,
        {{"kind", 0, true}, {"component", 0, true}, {"rgb", 0, true}, {"title", 0, true}, paramOption, mapOption,
         outputOption});
    if (arguments.help) return showHelp("plot");
    if (!arguments.has("kind")) raiseError("plot: --kind is required (umatrix, component, hits or rgb)");
    const std::string kind =
        parseChoiceOption("--kind", *arguments.value("kind"), {"umatrix", "component", "hits", "rgb"});
    const std::string output = outputPath(arguments);
    if (output.empty()) raiseError("plot: -o FILE.png or -o FILE.svg is required");
    const ImageFormat format = imageFormatFor(output);
    int component = -1;
    if (arguments.has("component")) {
        if (kind != "component") raiseError("--component: only for --kind component");
        component = parseIntegerOption("--component", *arguments.value("component"), 0, 2147483647);
    }
    std::vector<int> channels = {0, 1, 2};
    if (arguments.has("rgb")) {
        if (kind != "rgb") raiseError("--rgb: only for --kind rgb");
        channels = parseIntegerListOption("--rgb", *arguments.value("rgb"), 0);
        if (channels.size() != 3) raiseError("--rgb: expected three components I,J,K, got '" + *arguments.value("rgb") + "'");
    }
    if (kind == "hits") requireDataFiles("plot --kind hits", arguments);
    else if (!arguments.operands.empty()) raiseError("plot: data files are read only by --kind hits");

    loadMapAndData(arguments);
    const std::string mapName = mapPath(arguments);
    const std::string size = " (" + std::to_string(xSizeOfMap) + " × " + std::to_string(ySizeOfMap) + ")";
    Sheet sheet;
    sheet.rows = xSizeOfMap;
    sheet.columns = ySizeOfMap;
    if (kind == "umatrix") {
        sheet.title = "U-matrix of " + fileName(mapName) + size;
        sheet.panels.push_back({"U-matrix", uMatrix(), ColourRamp::viridis, false, false});
    } else if (kind == "component") {
        if (component >= 0) {
            checkComponent("--component", component);
            sheet.title = "Component " + std::to_string(component) + " of " + fileName(mapName) + size;
            sheet.panels.push_back({"component " + std::to_string(component), componentPlane(component),
                                    ColourRamp::viridis, false, false});
        } else {
            if (DIMENSION == 0) raiseError(mapName + ": the map has no component to draw (DIMENSION is 0)");
            sheet.title = "Components of " + fileName(mapName) + size;
            for (int k = 0; k < DIMENSION; ++k)
                sheet.panels.push_back(
                    {"component " + std::to_string(k), componentPlane(k), ColourRamp::viridis, false, false});
        }
    } else if (kind == "hits") {
        const RecordList list = collectRecords();
        std::vector<double> counts;
        for (long long hits : hitCounts(list.records.data(), list.records.size()))
            counts.push_back(static_cast<double>(hits));
        sheet.title = "Hits of " + std::to_string(list.records.size()) + " records on " + fileName(mapName) + size;
        sheet.panels.push_back({"hits", counts, ColourRamp::blues, true, true});
    } else {
        for (int c : channels) checkComponent("--rgb", c);
        RgbPanel panel;
        const long long nodes = mapNodeCount();
        bool unitRange = true;
        for (int c = 0; c < 3; ++c) {
            const std::vector<double> plane = componentPlane(channels[c]);
            panel.lowest[c] = *std::min_element(plane.begin(), plane.end());
            panel.highest[c] = *std::max_element(plane.begin(), plane.end());
            for (double v : plane)
                if (!(v >= 0.0 && v <= 1.0)) unitRange = false;
            panel.channelNames[c] = "comp. " + std::to_string(channels[c]);
        }
        // Values within 0..1 are colours already; others are stretched over
        // each channel's range on the map.
        panel.colours.assign(static_cast<std::size_t>(nodes), Colour{0, 0, 0});
        for (int c = 0; c < 3; ++c) {
            const std::vector<double> plane = componentPlane(channels[c]);
            const double low = unitRange ? 0.0 : panel.lowest[c];
            const double span = unitRange ? 1.0 : panel.highest[c] - panel.lowest[c];
            for (long long n = 0; n < nodes; ++n) {
                const double v = plane[static_cast<std::size_t>(n)];
                // A weight that is not a number shows as a half-lit channel.
                const double level = span > 0 ? (v - low) / span : 0.5;
                panel.colours[static_cast<std::size_t>(n)][c] = std::isnan(level) ? 0.5 : std::clamp(level, 0.0, 1.0);
            }
            if (unitRange) {
                panel.lowest[c] = 0.0;
                panel.highest[c] = 1.0;
            }
        }
        sheet.title = "RGB view of " + fileName(mapName) + size;
        sheet.rgbPanels.push_back(panel);
    }
    if (const auto title = arguments.value("title")) sheet.title = *title;
    const std::string picture = drawSheet(sheet, format);
    releaseDrawingCaches();
    replaceFileContents(output.c_str(), picture);
    return 0;
}
