// Pictures of a map drawn with cairo: one or more panels of coloured cells in
// the map's own layout (row 0 at the top, column 0 at the left), each with a
// title, row and column numbers and a colour bar with its values, or an RGB
// view with one bar per colour channel. PNG or SVG.
#pragma once

#include <cairo.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

enum class ImageFormat { png, svg };

// By the ending of the file name, ".png" or ".svg" (any letter case).
ImageFormat imageFormatFor(const std::string& path);

enum class ColourRamp {
    viridis,  // dark violet through teal to yellow, for measured values
    blues,    // near white through dark blue, for counts
};

// An RGB colour with channels from 0 to 1.
using Colour = std::array<double, 3>;

// The colour of position t (0 to 1, clamped) on the ramp; NaN gives grey.
Colour rampColour(ColourRamp ramp, double t);

struct ScalarPanel {
    std::string title;
    std::vector<double> values;  // one per node, row-major
    ColourRamp ramp = ColourRamp::viridis;
    bool writeValues = false;    // write each node's value in its cell, where it fits
    bool wholeNumbers = false;   // the values are counts: ticks at whole numbers
};

struct RgbPanel {
    std::string title;
    std::vector<Colour> colours;            // one per node, row-major, channels 0..1
    std::array<std::string, 3> channelNames; // "component 0" ...
    std::array<double, 3> lowest{}, highest{};  // the values at channel 0 and 1
};

// Nodes coloured by category (the majority label of their records), with a
// legend of the categories.
struct LabelPanel {
    std::vector<int> categories;      // one per node, row-major: an index into names, -1 for none
    std::vector<std::string> names;   // the legend, in this order
    std::string summary;              // a line under the legend
};

// The colour of category n of a legend: twelve distinct colours, then the
// same hues lighter and darker.
Colour categoryColour(int n);

struct Sheet {
    std::string title;
    int rows = 0, columns = 0;
    // The cells of a hexagonal map: pointy-top hexagons at the grid's
    // centres (odd rows half a cell to the right, rows sqrt(3)/2 cells
    // apart); squares otherwise.
    bool hexagonal = false;
    std::vector<ScalarPanel> panels;  // a sheet of scalar panels, or
    std::vector<RgbPanel> rgbPanels;  // one RGB panel, or
    std::vector<LabelPanel> labelPanels;  // one panel of labels
    // Empty, or the cluster of each node (row-major): the borders between
    // clusters are drawn on every panel, a black line with a white core.
    std::vector<int> clusters;
};

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

struct SheetLayout {
    int width = 0, height = 0;
    int cell = 0;              // side of one node's square, the width of its hexagon, in pixels
    bool hexagonal = false;
    std::vector<Box> mapAreas; // per panel, the box of its cells
};

SheetLayout layoutSheet(const Sheet& sheet);

// The square of node (i, j) in panel `panel`; on a hexagonal sheet the
// square of the cell's width around its centre.
Box nodeBox(const SheetLayout& layout, int panel, int i, int j);

// The centre of node (i, j)'s cell in panel `panel`, in pixels.
struct Point {
    double x = 0, y = 0;
};
Point nodeCentre(const SheetLayout& layout, int panel, int i, int j);

// The round values that a colour bar from low to high marks: the multiples of
// a step of 1, 2 or 5 times a power of ten (at least 1 for whole numbers)
// within low..high, about five and never more than seven of them, for any
// range from subnormal widths to the whole range of doubles; just `low` when
// the range is empty, or too narrow for any step.
std::vector<double> colourBarValues(double low, double high, bool wholeNumbers);

// The encoded picture (the bytes of the PNG or SVG file).
std::string drawSheet(const Sheet& sheet, ImageFormat format);

// The encoded picture of width x height pixels that `draw` paints (on a
// surface of no colour yet). Errors of cairo are raised with what failed.
std::string drawPicture(int width, int height, ImageFormat format, const std::function<void(cairo_t*)>& draw);

// Frees the font caches that cairo and fontconfig keep for the life of the
// process, so that a leak checker sees only leaks of the program's own. Call
// once, after the last drawing.
void releaseDrawingCaches();
