#include "drawing.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <span>

#include "cluster_file.h"
#include "colour_ramp_stops.h"
#include "map_grid.h"
#include "run_error.h"

ImageFormat imageFormatFor(const std::string& path) {
    std::string ending = path.size() >= 4 ? path.substr(path.size() - 4) : "";
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ending == ".png") return ImageFormat::png;
    if (ending == ".svg") return ImageFormat::svg;
    raiseError(ErrorKind::usage, "-o/--output: '" + path + "' must end in .png or .svg");
}

Colour rampColour(ColourRamp ramp, double t) {
    if (std::isnan(t)) return {0.5, 0.5, 0.5};
    const std::span<const Colour> stops =
        ramp == ColourRamp::viridis ? std::span<const Colour>(viridisStops) : std::span<const Colour>(bluesStops);
    const int count = static_cast<int>(stops.size());
    t = std::clamp(t, 0.0, 1.0);
    const double position = t * (count - 1);
    const int below = std::min(static_cast<int>(position), count - 2);
    const double f = position - below;
    Colour colour;
    for (int c = 0; c < 3; ++c) colour[c] = (stops[below][c] * (1.0 - f) + stops[below + 1][c] * f) / 255.0;
    return colour;
}

Colour categoryColour(int n) {
    static const Colour palette[] = {
        {31, 119, 180}, {255, 127, 14}, {44, 160, 44}, {214, 39, 40},   {148, 103, 189}, {140, 86, 75},
        {227, 119, 194}, {127, 127, 127}, {188, 189, 34}, {23, 190, 207}, {0, 0, 128},     {128, 128, 0},
    };
    const Colour& base = palette[n % 12];
    // Past twelve, the hues again, a third of the way to white, then to black.
    const int round = (n / 12) % 3;
    Colour colour;
    for (int c = 0; c < 3; ++c) {
        const double v = base[c] / 255.0;
        colour[c] = round == 0 ? v : round == 1 ? v + (1.0 - v) / 3.0 : v * 2.0 / 3.0;
    }
    return colour;
}

namespace {

constexpr int margin = 24;
constexpr int titleHeight = 40;
constexpr int panelTitleHeight = 22;
constexpr int axisLabelSpace = 34;  // row numbers left of a map, column numbers above it
constexpr int barGap = 18;
constexpr int barWidth = 22;
constexpr int barLabelSpace = 78;
constexpr int minimumWidth = 480;

bool multiPanel(const Sheet& sheet) { return sheet.panels.size() > 1; }

int panelCount(const Sheet& sheet) {
    return static_cast<int>(sheet.panels.size() + sheet.rgbPanels.size() + sheet.labelPanels.size());
}

constexpr int legendRow = 18;  // height of one legend entry

// The legend's width: a swatch and the longest name at about 7 pixels a
// character, within 100 to 260 pixels.
int legendWidth(const LabelPanel& panel) {
    std::size_t longest = 0;
    for (const std::string& name : panel.names) longest = std::max(longest, name.size());
    return std::clamp(30 + 7 * static_cast<int>(longest), 100, 260);
}

int gridColumns(const Sheet& sheet) {
    const int n = panelCount(sheet);
    int columns = 1;
    while (columns * columns < n) ++columns;
    return columns;
}

// Width of the colour-bar part right of a map.
int barSpace(const Sheet& sheet) {
    if (!sheet.labelPanels.empty()) return barGap + legendWidth(sheet.labelPanels[0]);
    return sheet.rgbPanels.empty() ? barGap + barWidth + barLabelSpace : barGap + 3 * (barWidth + 46) + 20;
}

}  // namespace

SheetLayout layoutSheet(const Sheet& sheet) {
    SheetLayout layout;
    const int longest = std::max(1, std::max(sheet.rows, sheet.columns));
    const int target = multiPanel(sheet) ? 240 : 480;
    const int largest = multiPanel(sheet) ? 80 : 160;
    layout.cell = std::clamp(target / longest, 3, largest);
    layout.hexagonal = sheet.hexagonal;
    int mapWidth = layout.cell * sheet.columns;
    int mapHeight = layout.cell * sheet.rows;
    if (sheet.hexagonal) {
        // Pointy-top hexagons a cell wide and 2 / sqrt(3) cells tall, rows
        // sqrt(3) / 2 cells apart; the odd rows reach half a cell further.
        mapWidth = static_cast<int>(std::ceil(layout.cell * (sheet.columns + (sheet.rows > 1 ? 0.5 : 0.0))));
        mapHeight = static_cast<int>(
            std::ceil(layout.cell * ((sheet.rows - 1) * std::sqrt(3.0) / 2.0 + 2.0 / std::sqrt(3.0))));
    }
    const int headHeight = multiPanel(sheet) ? panelTitleHeight : 0;
    const int panelWidth = axisLabelSpace + mapWidth + barSpace(sheet);
    // The colour bars stand at least 150 pixels tall, whatever the map's height.
    const int legendHeight = sheet.labelPanels.empty() ? 0 : legendRow * static_cast<int>(sheet.labelPanels[0].names.size() + 3);
    const int panelHeight = headHeight + axisLabelSpace + std::max({mapHeight, 150, legendHeight}) + 24;
    const int across = gridColumns(sheet);
    const int down = (panelCount(sheet) + across - 1) / across;
    layout.width = std::max(minimumWidth, 2 * margin + across * panelWidth);
    layout.height = titleHeight + margin + down * panelHeight + margin;
    for (int p = 0; p < panelCount(sheet); ++p) {
        Box box;
        box.x = margin + (p % across) * panelWidth + axisLabelSpace;
        box.y = titleHeight + margin / 2 + (p / across) * panelHeight + headHeight + axisLabelSpace;
        box.width = mapWidth;
        box.height = mapHeight;
        layout.mapAreas.push_back(box);
    }
    return layout;
}

Box nodeBox(const SheetLayout& layout, int panel, int i, int j) {
    const Box& area = layout.mapAreas[static_cast<std::size_t>(panel)];
    if (layout.hexagonal) {
        const Point centre = nodeCentre(layout, panel, i, j);
        return {static_cast<int>(std::lround(centre.x - layout.cell / 2.0)),
                static_cast<int>(std::lround(centre.y - layout.cell / 2.0)), layout.cell, layout.cell};
    }
    return {area.x + j * layout.cell, area.y + i * layout.cell, layout.cell, layout.cell};
}

Point nodeCentre(const SheetLayout& layout, int panel, int i, int j) {
    const Box& area = layout.mapAreas[static_cast<std::size_t>(panel)];
    if (!layout.hexagonal) return {area.x + (j + 0.5) * layout.cell, area.y + (i + 0.5) * layout.cell};
    return {area.x + layout.cell * (j + (i % 2 == 1 ? 1.0 : 0.5)),
            area.y + layout.cell * (i * std::sqrt(3.0) / 2.0 + 1.0 / std::sqrt(3.0))};
}

std::vector<double> colourBarValues(double low, double high, bool wholeNumbers) {
    const double span = high - low;
    if (!(span > 0) || !std::isfinite(low) || !std::isfinite(high)) return {low};
    // From -max to max the span overflows; the step then comes from its half.
    const bool halved = std::isinf(span);
    const double measured = halved ? high / 2 - low / 2 : span;
    const double most = halved ? 3 : 6;  // multiples of the step in `measured`
    double step = std::pow(10.0, std::floor(std::log10(halved ? measured / 2.5 : measured / 5)));
    // A span of a few of the smallest subnormals has no power of ten below
    // its fifth: no value between the ends.
    if (!(step > 0)) return {low};
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (measured / (step * factor) <= most) {
            step *= factor;
            break;
        }
    }
    if (wholeNumbers) step = std::max(step, 1.0);
    std::vector<double> values;
    // At most seven multiples of the step lie in the range. The count ends
    // the loop also where low / step is so large that n + 1 rounds to n (a
    // range of a few units in the last place of large values).
    const double first = std::ceil(low / step);
    for (int k = 0; k < 8; ++k) {
        const double value = (first + k) * step;
        // Rounding may leave the last multiple a hair above high.
        if (!(value - high <= step * 1e-9)) break;
        if (!values.empty() && value == values.back()) continue;
        values.push_back(std::fabs(value) < step * 1e-9 ? 0.0 : value);
    }
    return values;
}

namespace {

std::string tickText(double value, bool wholeNumbers) {
    char buffer[64];
    if (wholeNumbers) std::snprintf(buffer, sizeof buffer, "%.0f", value);
    else std::snprintf(buffer, sizeof buffer, "%.4g", value);
    return buffer;
}

// Where v lies between low and high, from 0 to 1. Values of either sign
// near the largest double span more than a double holds; their halves never
// do.
double fractionOf(double v, double low, double high) {
    const double span = high - low;
    if (std::isinf(span)) return (v / 2 - low / 2) / (high / 2 - low / 2);
    return (v - low) / span;
}

void setColour(cairo_t* cr, const Colour& c) { cairo_set_source_rgb(cr, c[0], c[1], c[2]); }

void showText(cairo_t* cr, double x, double y, const std::string& text, double size, bool bold,
              double alignX = 0.0, double alignY = 0.0) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_move_to(cr, x - extents.x_advance * alignX, y + size * 0.36 - size * 0.72 * (alignY - 0.5));
    cairo_show_text(cr, text.c_str());
}

// Every step-th row and column number, the step chosen so the numbers do not
// crowd each other.
int labelStep(int cell, double textSize) {
    const int steps[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000};
    for (int step : steps)
        if (step * cell >= textSize * 2.6) return step;
    return 100000;
}

// The corners of a pointy-top hexagon a cell wide around `centre`.
std::array<Point, 6> hexagonCorners(const SheetLayout& layout, Point centre) {
    const double half = layout.cell / 2.0, radius = layout.cell / std::sqrt(3.0);
    return {{{centre.x, centre.y - radius},
             {centre.x + half, centre.y - radius / 2},
             {centre.x + half, centre.y + radius / 2},
             {centre.x, centre.y + radius},
             {centre.x - half, centre.y + radius / 2},
             {centre.x - half, centre.y - radius / 2}}};
}

// The path of node (i, j)'s cell: its square, or its hexagon.
void cellPath(cairo_t* cr, const SheetLayout& layout, int panel, int i, int j) {
    if (!layout.hexagonal) {
        const Box box = nodeBox(layout, panel, i, j);
        cairo_rectangle(cr, box.x, box.y, box.width, box.height);
        return;
    }
    const std::array<Point, 6> corners = hexagonCorners(layout, nodeCentre(layout, panel, i, j));
    cairo_move_to(cr, corners[0].x, corners[0].y);
    for (int k = 1; k < 6; ++k) cairo_line_to(cr, corners[k].x, corners[k].y);
    cairo_close_path(cr);
}

// Thin grey sides around every hexagon, so that a cell as light as the
// background still shows its place; a row at a time, so that the path stays
// small on large maps.
void outlineHexagons(cairo_t* cr, const Sheet& sheet, const SheetLayout& layout, int panel) {
    // Cells of a few pixels would be all outline.
    if (!layout.hexagonal || layout.cell < 6) return;
    cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
    cairo_set_line_width(cr, 1.0);
    for (int i = 0; i < sheet.rows; ++i) {
        for (int j = 0; j < sheet.columns; ++j) cellPath(cr, layout, panel, i, j);
        cairo_stroke(cr);
    }
}

// The frame around a panel's cells: a rectangle around the squares; none
// around hexagons, whose outline is the map's own.
void drawFrame(cairo_t* cr, const SheetLayout& layout, const Box& area) {
    if (layout.hexagonal) return;
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, area.x - 0.5, area.y - 0.5, area.width + 1, area.height + 1);
    cairo_stroke(cr);
}

void drawAxes(cairo_t* cr, const Sheet& sheet, const SheetLayout& layout, int panel) {
    const Box& area = layout.mapAreas[static_cast<std::size_t>(panel)];
    const double size = 11;
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    const int step = labelStep(layout.cell, size);
    // The numbers over the first row's cells and beside each row's first cell.
    for (int j = 0; j < sheet.columns; j += step)
        showText(cr, nodeCentre(layout, panel, 0, j).x, area.y - 10, std::to_string(j), size, false, 0.5, 0.5);
    for (int i = 0; i < sheet.rows; i += step)
        showText(cr, area.x - 6, nodeCentre(layout, panel, i, 0).y, std::to_string(i), size, false, 1.0, 0.5);
    // The axis names: columns across the top, rows down the left.
    showText(cr, area.x + area.width + 4, area.y - 10, "col", size - 1, false, 0.0, 0.5);
    showText(cr, area.x - 6, area.y + area.height + 10, "row", size - 1, false, 1.0, 0.5);
}

// The borders between clusters along the edges of the panel's cells: a black
// line three pixels wide with a white core where the cells are large enough,
// a black line of one pixel on smaller cells.
void drawHexagonalClusterBorders(cairo_t* cr, const Sheet& sheet, const SheetLayout& layout, int panel);

void drawClusterBorders(cairo_t* cr, const Sheet& sheet, const SheetLayout& layout, int panel) {
    if (sheet.clusters.empty()) return;
    if (layout.hexagonal) {
        drawHexagonalClusterBorders(cr, sheet, layout, panel);
        return;
    }
    const std::vector<unsigned char> borders = clusterBorders(sheet.clusters, sheet.rows, sheet.columns);
    const bool wide = layout.cell >= 12;
    for (int pass = 0; pass < (wide ? 2 : 1); ++pass) {
        // Pass 0 the black lines, pass 1 their white cores on top.
        const int before = pass == 0 && wide ? 1 : 0, width = pass == 0 && wide ? 3 : 1;
        if (pass == 0) cairo_set_source_rgb(cr, 0, 0, 0);
        else cairo_set_source_rgb(cr, 1, 1, 1);
        for (int i = 0; i < sheet.rows; ++i) {
            for (int j = 0; j < sheet.columns; ++j) {
                const unsigned char edges = borders[static_cast<std::size_t>(i) * sheet.columns + j];
                const Box box = nodeBox(layout, panel, i, j);
                if (edges & 1)  // between (i, j) and (i, j + 1)
                    cairo_rectangle(cr, box.x + box.width - before, box.y - before, width, box.height + 2 * before);
                if (edges & 2)  // between (i, j) and (i + 1, j)
                    cairo_rectangle(cr, box.x - before, box.y + box.height - before, box.width + 2 * before, width);
            }
        }
        cairo_fill(cr);
    }
}

// On hexagons: the side shared by two neighbouring cells of different
// clusters, the side across the line between their centres.
void drawHexagonalClusterBorders(cairo_t* cr, const Sheet& sheet, const SheetLayout& layout, int panel) {
    const MapGrid grid{sheet.rows, sheet.columns, {GridShape::hexagonal, false}};
    const double side = layout.cell / std::sqrt(3.0);
    for (int node = 0; node < sheet.rows * sheet.columns; ++node) {
        for (int other : grid.neighbours(node)) {
            if (other < node || sheet.clusters[static_cast<std::size_t>(node)] ==
                                    sheet.clusters[static_cast<std::size_t>(other)])
                continue;
            const Point a = nodeCentre(layout, panel, node / sheet.columns, node % sheet.columns);
            const Point b = nodeCentre(layout, panel, other / sheet.columns, other % sheet.columns);
            const double length = std::hypot(b.x - a.x, b.y - a.y);
            const double ux = -(b.y - a.y) / length * side / 2, uy = (b.x - a.x) / length * side / 2;
            const double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
            cairo_move_to(cr, mx - ux, my - uy);
            cairo_line_to(cr, mx + ux, my + uy);
        }
    }
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    const bool wide = layout.cell >= 12;
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, wide ? 3.0 : 1.0);
    if (wide) {
        cairo_stroke_preserve(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 1.0);
    }
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

void drawScalarPanel(cairo_t* cr, const Sheet& sheet, const SheetLayout& layout, int panelIndex) {
    const ScalarPanel& panel = sheet.panels[static_cast<std::size_t>(panelIndex)];
    const Box& area = layout.mapAreas[static_cast<std::size_t>(panelIndex)];
    double low = 0.0, high = 0.0;
    bool any = false;
    for (double v : panel.values) {
        if (std::isnan(v)) continue;
        if (!any || v < low) low = v;
        if (!any || v > high) high = v;
        any = true;
    }
    const double span = high - low;
    auto position = [&](double v) { return span > 0 ? fractionOf(v, low, high) : (std::isnan(v) ? v : 0.5); };

    for (int i = 0; i < sheet.rows; ++i) {
        for (int j = 0; j < sheet.columns; ++j) {
            const double v = panel.values[static_cast<std::size_t>(i) * sheet.columns + j];
            const Box box = nodeBox(layout, panelIndex, i, j);
            setColour(cr, rampColour(panel.ramp, position(v)));
            cellPath(cr, layout, panelIndex, i, j);
            cairo_fill(cr);
            if (panel.writeValues && layout.cell >= 22) {
                const Colour c = rampColour(panel.ramp, position(v));
                const double light = 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2];
                if (light > 0.55) cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
                else cairo_set_source_rgb(cr, 1, 1, 1);
                showText(cr, box.x + box.width / 2.0, box.y + box.height / 2.0, tickText(v, panel.wholeNumbers),
                         std::min(14.0, layout.cell * 0.38), false, 0.5, 0.5);
            }
        }
    }
    outlineHexagons(cr, sheet, layout, panelIndex);
    drawClusterBorders(cr, sheet, layout, panelIndex);
    drawFrame(cr, layout, area);
    if (multiPanel(sheet)) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        showText(cr, area.x, area.y - axisLabelSpace - panelTitleHeight / 2.0, panel.title, 13, true, 0.0, 0.5);
    }
    drawAxes(cr, sheet, layout, panelIndex);

    // The colour bar: the ramp from low (bottom) to high (top), with values.
    const int barX = area.x + area.width + barGap;
    const int barHeight = std::max(area.height, 120);
    const int barY = area.y;
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, barY + barHeight, 0, barY);
    for (int n = 0; n <= 16; ++n) {
        const Colour c = rampColour(panel.ramp, n / 16.0);
        cairo_pattern_add_color_stop_rgb(gradient, n / 16.0, c[0], c[1], c[2]);
    }
    cairo_set_source(cr, gradient);
    cairo_rectangle(cr, barX, barY, barWidth, barHeight);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    cairo_rectangle(cr, barX - 0.5, barY - 0.5, barWidth + 1, barHeight + 1);
    cairo_stroke(cr);
    // The two ends carry the lowest and highest value; round values between
    // them where they do not crowd the ends.
    std::vector<double> ticks = {low};
    if (span > 0) {
        for (double value : colourBarValues(low, high, panel.wholeNumbers)) {
            const double pixels = fractionOf(value, low, high) * barHeight;
            if (pixels >= 16 && pixels <= barHeight - 16) ticks.push_back(value);
        }
        ticks.push_back(high);
    }
    for (double value : ticks) {
        const double fraction = span > 0 ? fractionOf(value, low, high) : 0.5;
        const double y = barY + barHeight - fraction * barHeight;
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        cairo_move_to(cr, barX + barWidth, y);
        cairo_line_to(cr, barX + barWidth + 4, y);
        cairo_stroke(cr);
        showText(cr, barX + barWidth + 7, y, any ? tickText(value, panel.wholeNumbers) : "no value", 11, false,
                 0.0, 0.5);
    }
}

// A panel's cells in the given colours (one per node, row-major), the
// cluster borders, the frame and the row and column numbers.
void drawColouredMap(cairo_t* cr, const Sheet& sheet, const SheetLayout& layout, int panelIndex,
                     const std::vector<Colour>& colours) {
    const Box& area = layout.mapAreas[static_cast<std::size_t>(panelIndex)];
    for (int i = 0; i < sheet.rows; ++i) {
        for (int j = 0; j < sheet.columns; ++j) {
            setColour(cr, colours[static_cast<std::size_t>(i) * sheet.columns + j]);
            cellPath(cr, layout, panelIndex, i, j);
            cairo_fill(cr);
        }
    }
    outlineHexagons(cr, sheet, layout, panelIndex);
    drawClusterBorders(cr, sheet, layout, panelIndex);
    drawFrame(cr, layout, area);
    drawAxes(cr, sheet, layout, panelIndex);
}

void drawRgbPanel(cairo_t* cr, const Sheet& sheet, const SheetLayout& layout) {
    const RgbPanel& panel = sheet.rgbPanels[0];
    const int panelIndex = static_cast<int>(sheet.panels.size());
    const Box& area = layout.mapAreas[static_cast<std::size_t>(panelIndex)];
    drawColouredMap(cr, sheet, layout, panelIndex, panel.colours);
    // One bar per channel, from black (its lowest value) to the full channel.
    const int barHeight = std::max(area.height - 30, 100);
    const char* letters[3] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c) {
        const int barX = area.x + area.width + barGap + 20 + c * (barWidth + 46);
        const int barY = area.y + 16;
        cairo_pattern_t* gradient = cairo_pattern_create_linear(0, barY + barHeight, 0, barY);
        cairo_pattern_add_color_stop_rgb(gradient, 0, 0, 0, 0);
        cairo_pattern_add_color_stop_rgb(gradient, 1, c == 0, c == 1, c == 2);
        cairo_set_source(cr, gradient);
        cairo_rectangle(cr, barX, barY, barWidth, barHeight);
        cairo_fill(cr);
        cairo_pattern_destroy(gradient);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        showText(cr, barX + barWidth / 2.0, barY - 9, letters[c], 12, true, 0.5, 0.5);
        showText(cr, barX + barWidth + 3, barY, tickText(panel.highest[c], false), 10, false, 0.0, 0.5);
        showText(cr, barX + barWidth + 3, barY + barHeight, tickText(panel.lowest[c], false), 10, false, 0.0, 0.5);
        showText(cr, barX + barWidth / 2.0, barY + barHeight + 14, panel.channelNames[c], 10, false, 0.5, 0.5);
    }
}

void drawLabelPanel(cairo_t* cr, const Sheet& sheet, const SheetLayout& layout) {
    const LabelPanel& panel = sheet.labelPanels[0];
    const int panelIndex = static_cast<int>(sheet.panels.size() + sheet.rgbPanels.size());
    const Box& area = layout.mapAreas[static_cast<std::size_t>(panelIndex)];
    std::vector<Colour> colours;
    for (int category : panel.categories) colours.push_back(category >= 0 ? categoryColour(category) : Colour{1, 1, 1});
    drawColouredMap(cr, sheet, layout, panelIndex, colours);
    // The legend: a swatch per label, then white for the nodes without one.
    const int x = area.x + area.width + barGap;
    for (std::size_t n = 0; n <= panel.names.size(); ++n) {
        const int y = area.y + static_cast<int>(n) * legendRow;
        if (n < panel.names.size()) setColour(cr, categoryColour(static_cast<int>(n)));
        else cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, x, y + 2, 14, 14);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
        cairo_rectangle(cr, x - 0.5, y + 1.5, 15, 15);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        showText(cr, x + 20, y + 9, n < panel.names.size() ? panel.names[n] : "no record", 11, false, 0.0, 0.5);
    }
    const int below = area.y + static_cast<int>(panel.names.size() + 1) * legendRow + legendRow / 2;
    showText(cr, x, below + 9, panel.summary, 11, true, 0.0, 0.5);
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

void drawOn(cairo_t* cr, const Sheet& sheet, const SheetLayout& layout) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    showText(cr, margin, titleHeight / 2.0 + 6, sheet.title, 17, true, 0.0, 0.5);
    // Cells are whole pixels; no smoothing of their edges.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    for (int p = 0; p < static_cast<int>(sheet.panels.size()); ++p) drawScalarPanel(cr, sheet, layout, p);
    if (!sheet.rgbPanels.empty()) drawRgbPanel(cr, sheet, layout);
    if (!sheet.labelPanels.empty()) drawLabelPanel(cr, sheet, layout);
}

}  // namespace

std::string drawSheet(const Sheet& sheet, ImageFormat format) {
    const SheetLayout layout = layoutSheet(sheet);
    return drawPicture(layout.width, layout.height, format, [&](cairo_t* cr) { drawOn(cr, sheet, layout); });
}

std::string drawPicture(int width, int height, ImageFormat format, const std::function<void(cairo_t*)>& draw) {
    std::string bytes;
    cairo_surface_t* surface = nullptr;
    if (format == ImageFormat::png) {
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    } else {
        surface = cairo_svg_surface_create_for_stream(appendBytes, &bytes, width, height);
    }
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        const std::string reason = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        raiseError(ErrorKind::system,
                   "cannot make a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels: " + reason);
    }
    cairo_t* cr = cairo_create(surface);
    try {
        draw(cr);
    } catch (...) {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        throw;
    }
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        raiseError(ErrorKind::system, std::string("cannot draw the picture: ") + cairo_status_to_string(status));
    }
    if (format == ImageFormat::png) {
        status = cairo_surface_write_to_png_stream(surface, appendBytes, &bytes);
    } else {
        cairo_surface_finish(surface);
        status = cairo_surface_status(surface);
    }
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        raiseError(ErrorKind::system, std::string("cannot encode the picture: ") + cairo_status_to_string(status));
    return bytes;
}

void releaseDrawingCaches() {
    cairo_debug_reset_static_data();
    FcFini();
}
