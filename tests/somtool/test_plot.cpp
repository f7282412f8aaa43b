// somtool plot: the pictures read back, their size and the colours of
// chosen nodes.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "drawing.h"
#include "somtool_harness.h"

namespace {

struct Pixel {
    int r, g, b;
};

class PngImage {
public:
    explicit PngImage(const std::filesystem::path& path)
        : surface_(cairo_image_surface_create_from_png(path.c_str())) {}
    ~PngImage() { cairo_surface_destroy(surface_); }
    bool ok() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface_); }
    int height() const { return cairo_image_surface_get_height(surface_); }
    Pixel at(int x, int y) const {
        cairo_surface_flush(surface_);
        const unsigned char* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
        std::uint32_t value;
        std::memcpy(&value, row + 4 * x, 4);
        return {static_cast<int>((value >> 16) & 255), static_cast<int>((value >> 8) & 255),
                static_cast<int>(value & 255)};
    }

private:
    cairo_surface_t* surface_;
};

// The same sheet as the program draws for a rows x columns map, to find its nodes.
SheetLayout layoutFor(int rows, int columns, bool rgb, bool hexagonal = false) {
    Sheet sheet;
    sheet.rows = rows;
    sheet.columns = columns;
    sheet.hexagonal = hexagonal;
    if (rgb) sheet.rgbPanels.resize(1);
    else sheet.panels.resize(1);
    return layoutSheet(sheet);
}

// Inside node (i, j), clear of its edges and of any text at its centre.
Pixel nodePixel(const PngImage& image, const SheetLayout& layout, int i, int j) {
    const Box box = nodeBox(layout, 0, i, j);
    return image.at(box.x + box.width / 4, box.y + box.height / 4);
}

void expectPixel(const Pixel& p, int r, int g, int b) {
    EXPECT_NEAR(p.r, r, 1);
    EXPECT_NEAR(p.g, g, 1);
    EXPECT_NEAR(p.b, b, 1);
}

class SomtoolPlot : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratchDirectory("plot");
        writeFile(dir / "param.dat", parameterText(3, 3, 1, 100, 1, 10, 0));
        // Red, green / blue, white.
        writeFile(dir / "weight.final", mapText(2, 2, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1}));
    }
    std::filesystem::path dir;
};

TEST_F(SomtoolPlot, RgbPngShowsEachNodesColour) {
    const RunResult run = runSomtool(dir, {"plot", "--kind", "rgb", "-o", "map.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    const PngImage image(dir / "map.png");
    ASSERT_TRUE(image.ok());
    const SheetLayout layout = layoutFor(2, 2, true);
    EXPECT_EQ(image.width(), layout.width);
    EXPECT_EQ(image.height(), layout.height);
    EXPECT_GE(image.width(), 400);
    expectPixel(nodePixel(image, layout, 0, 0), 255, 0, 0);
    expectPixel(nodePixel(image, layout, 0, 1), 0, 255, 0);
    expectPixel(nodePixel(image, layout, 1, 0), 0, 0, 255);
    expectPixel(nodePixel(image, layout, 1, 1), 255, 255, 255);
    // The corner is background, and the title is drawn in black near the top.
    expectPixel(image.at(0, 0), 255, 255, 255);
    int dark = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.at(x, y).r < 80) ++dark;
    EXPECT_GT(dark, 100);
}

TEST_F(SomtoolPlot, RgbChannelsCanBeChosen) {
    const RunResult run = runSomtool(dir, {"plot", "--kind", "rgb", "--rgb", "2,0,1", "-o", "map.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    const PngImage image(dir / "map.png");
    const SheetLayout layout = layoutFor(2, 2, true);
    expectPixel(nodePixel(image, layout, 0, 0), 0, 255, 0);  // (1, 0, 0) with red from component 2
    expectPixel(nodePixel(image, layout, 1, 0), 255, 0, 0);  // (0, 0, 1)
}

TEST_F(SomtoolPlot, UMatrixColoursRunFromLowestToHighest) {
    // One component: (0,0)=0 (0,1)=3 / (1,0)=4 (1,1)=8 gives the U-matrix
    // 3.5, 4, 4, 4.5: node (0,0) at the bottom of the scale, (1,1) at the top
    // and the other two halfway.
    writeFile(dir / "param.dat", parameterText(1, 1, 1, 100, 1, 10, 0));
    writeFile(dir / "weight.final", mapText(2, 2, 1, {0, 3, 4, 8}));
    const RunResult run = runSomtool(dir, {"plot", "--kind", "umatrix", "-o", "u.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    const PngImage image(dir / "u.png");
    ASSERT_TRUE(image.ok());
    const SheetLayout layout = layoutFor(2, 2, false);
    EXPECT_EQ(image.width(), layout.width);
    EXPECT_EQ(image.height(), layout.height);
    expectPixel(nodePixel(image, layout, 0, 0), 68, 1, 84);     // the ramp's low end
    expectPixel(nodePixel(image, layout, 1, 1), 253, 231, 37);  // its high end
    expectPixel(nodePixel(image, layout, 0, 1), 33, 144, 141);  // its middle
    expectPixel(nodePixel(image, layout, 1, 0), 33, 144, 141);
}

TEST_F(SomtoolPlot, HitsAndEveryComponentInOneSheet) {
    writeFile(dir / "d.dat", "\n\n1 0 0\n\n\n0.9 0 0\n\n\n1 1 1\n");
    const RunResult hits = runSomtool(dir, {"plot", "--kind", "hits", "-o", "hits.png", "d.dat"});
    ASSERT_EQ(hits.status, 0) << hits.err;
    const PngImage hitImage(dir / "hits.png");
    const SheetLayout layout = layoutFor(2, 2, false);
    // Two hits on (0,0): the darkest blue; none on (0,1): near white.
    expectPixel(nodePixel(hitImage, layout, 0, 0), 8, 48, 107);
    expectPixel(nodePixel(hitImage, layout, 0, 1), 247, 251, 255);

    const RunResult all = runSomtool(dir, {"plot", "--kind", "component", "-o", "all.png"});
    ASSERT_EQ(all.status, 0) << all.err;
    const PngImage sheet(dir / "all.png");
    ASSERT_TRUE(sheet.ok());
    Sheet three;
    three.rows = three.columns = 2;
    three.panels.resize(3);
    const SheetLayout threeLayout = layoutSheet(three);
    EXPECT_EQ(sheet.width(), threeLayout.width);
    // Component 2 is 1 only at (1,0) and (1,1): its panel is high there, low above.
    const Box high = nodeBox(threeLayout, 2, 1, 0), low = nodeBox(threeLayout, 2, 0, 0);
    expectPixel(sheet.at(high.x + 2, high.y + 2), 253, 231, 37);
    expectPixel(sheet.at(low.x + 2, low.y + 2), 68, 1, 84);
}

TEST_F(SomtoolPlot, ClusterBordersRunBetweenClusters) {
    // Clusters 0 1 / 0 1: one border, down the middle between columns 0
    // and 1, black three pixels wide with a white core on the first pixel
    // of column 1; none between the rows.
    writeFile(dir / "c.csv", "row,col,cluster\n0,0,0\n0,1,1\n1,0,0\n1,1,1\n");
    const RunResult run = runSomtool(dir, {"plot", "--kind", "rgb", "--clusters", "c.csv", "-o", "map.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    const PngImage image(dir / "map.png");
    ASSERT_TRUE(image.ok());
    const SheetLayout layout = layoutFor(2, 2, true);
    for (int i = 0; i < 2; ++i) {
        const Box right = nodeBox(layout, 0, i, 1);
        const int y = right.y + right.height / 2;
        expectPixel(image.at(right.x, y), 255, 255, 255);
        expectPixel(image.at(right.x - 1, y), 0, 0, 0);
        expectPixel(image.at(right.x + 1, y), 0, 0, 0);
        expectPixel(image.at(right.x + 2, y), i == 0 ? 0 : 255, 255, i == 0 ? 0 : 255);
    }
    const Box lower = nodeBox(layout, 0, 1, 0);
    expectPixel(image.at(lower.x + lower.width / 2, lower.y), 0, 0, 255);
    expectPixel(image.at(lower.x + lower.width / 2, lower.y - 1), 255, 0, 0);
    expectPixel(nodePixel(image, layout, 0, 0), 255, 0, 0);
}

// A hexagonal map of red, green / blue, white: pointy-top cells, the odd
// row half a cell to the right, no square corners; cluster borders along
// the sides between cells of different clusters.
TEST_F(SomtoolPlot, HexagonalMapInHexagons) {
    writeFile(dir / "hex.map", "2 2 hexagonal\n0 0\n1 0 0\n0 1\n0 1 0\n1 0\n0 0 1\n1 1\n1 1 1\n");
    // Clusters 0 1 / 0 1: node 0 neighbours 1 and 2; node 1 neighbours 0, 2
    // and 3; borders between 0-1, 1-2 and 2-3, none between 0 and 2.
    writeFile(dir / "c.csv", "row,col,cluster\n0,0,0\n0,1,1\n1,0,0\n1,1,1\n");
    for (bool clusters : {false, true}) {
        std::vector<std::string> arguments = {"plot", "--kind", "rgb", "--map", "hex.map", "-o", "map.png"};
        if (clusters) arguments.insert(arguments.end(), {"--clusters", "c.csv"});
        const RunResult run = runSomtool(dir, arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        const PngImage image(dir / "map.png");
        ASSERT_TRUE(image.ok());
        const SheetLayout layout = layoutFor(2, 2, true, true);
        EXPECT_EQ(image.width(), layout.width);
        EXPECT_EQ(image.height(), layout.height);
        const Box& area = layout.mapAreas[0];
        const double cell = layout.cell;
        // Centres: row 0 at x = cell / 2 and 3 cell / 2, row 1 a half cell
        // further right, sqrt(3) / 2 cell lower; the hexagon's top corner
        // lies cell / sqrt(3) above its centre.
        const double y0 = area.y + cell / std::sqrt(3.0), y1 = y0 + cell * std::sqrt(3.0) / 2.0;
        const auto at = [&](double x, double y) { return image.at(static_cast<int>(x), static_cast<int>(y)); };
        expectPixel(at(area.x + 0.3 * cell, y0), 255, 0, 0);
        expectPixel(at(area.x + 1.3 * cell, y0), 0, 255, 0);
        expectPixel(at(area.x + 0.8 * cell, y1), 0, 0, 255);
        expectPixel(at(area.x + 1.8 * cell, y1), 255, 255, 255);
        // Left of the odd row's first cell, and the top-left corner of node
        // (0, 0)'s square: background.
        expectPixel(at(area.x + 0.2 * cell, y1), 255, 255, 255);
        expectPixel(at(area.x + 2, area.y + 2), 255, 255, 255);
        // The side between nodes 0 and 1 is the vertical line x = cell; the
        // side between nodes 0 and 2 runs through the midpoint of their centres.
        const Pixel between01 = at(area.x + cell, y0);
        const Pixel between02 = at(area.x + 0.75 * cell, (y0 + y1) / 2);
        if (clusters) {
            EXPECT_TRUE((between01.r == 0 || between01.r == 255) && between01.r == between01.g &&
                        between01.g == between01.b)
                << "black or white: " << between01.r << " " << between01.g << " " << between01.b;
        }
        // Between nodes 0 and 2 no border: red, blue, or the grey of a side.
        EXPECT_TRUE(between02.g == 0 || (between02.r == between02.g && between02.g == between02.b &&
                                         between02.r > 128))
            << between02.r << " " << between02.g << " " << between02.b;
        int dark = 0;
        for (int x = area.x; x < area.x + area.width; ++x)
            for (int y = area.y; y < area.y + area.height; ++y) {
                const Pixel p = image.at(x, y);
                if (p.r < 40 && p.g < 40 && p.b < 40) ++dark;
            }
        if (clusters) EXPECT_GT(dark, 3 * layout.cell / 2) << "three sides drawn";
        else EXPECT_EQ(dark, 0);
    }
}

// Four records: (1, 0, 0) "warm" and (0.9, 0, 0) "cool" on node (0, 0), a
// tie that "warm" takes as the label seen first; (0, 1, 0) "cool" on (0, 1);
// (1, 1, 1) without a label on (1, 1). Node (1, 0) wins nothing.
TEST_F(SomtoolPlot, LabelsColourEachNodeByItsMajority) {
    writeFile(dir / "d.dat", "r\nwarm\n1 0 0\nr\ncool\n0.9 0 0\nr\ncool\n0 1 0\nr\n\n1 1 1\n");
    const RunResult run = runSomtool(dir, {"plot", "--kind", "labels", "-o", "labels.png", "d.dat"});
    ASSERT_EQ(run.status, 0) << run.err;
    const PngImage image(dir / "labels.png");
    ASSERT_TRUE(image.ok());
    Sheet sheet;
    sheet.rows = sheet.columns = 2;
    sheet.labelPanels.push_back({{0, 1, -1, -1}, {"warm", "cool"}, ""});
    const SheetLayout layout = layoutSheet(sheet);
    EXPECT_EQ(image.width(), layout.width);
    EXPECT_EQ(image.height(), layout.height);
    expectPixel(nodePixel(image, layout, 0, 0), 31, 119, 180);  // the first colour of the legend
    expectPixel(nodePixel(image, layout, 0, 1), 255, 127, 14);  // the second
    expectPixel(nodePixel(image, layout, 1, 0), 255, 255, 255);
    expectPixel(nodePixel(image, layout, 1, 1), 255, 255, 255);

    writeFile(dir / "plain.dat", "r\n\n1 0 0\n");
    const RunResult none = runSomtool(dir, {"plot", "--kind", "labels", "-o", "none.png", "plain.dat"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("the records carry no label"), std::string::npos) << none.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "none.png"));
}

// Component 0 is 1, 0 / 0, 1. Through a columns file of factor -1 the
// table's units run the other way, and so does the colour ramp.
TEST_F(SomtoolPlot, OriginalUnitsThroughTheColumnsFile) {
    writeFile(dir / "cols.csv", "component,name,scale,offset,factor\n0,r,zscore,5,-1\n1,g,identity,0,1\n"
                                "2,b,identity,0,1\n");
    const SheetLayout layout = layoutFor(2, 2, false);
    for (const bool original : {false, true}) {
        SCOPED_TRACE(original);
        std::vector<std::string> arguments = {"plot", "--kind", "component", "--component", "0",
                                              "--columns", "cols.csv", "-o", "c.png"};
        if (original) arguments.push_back("--original-units");
        const RunResult run = runSomtool(dir, arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        const PngImage image(dir / "c.png");
        ASSERT_TRUE(image.ok());
        const Pixel high{253, 231, 37}, low{68, 1, 84};
        const Pixel& first = original ? low : high;
        const Pixel& second = original ? high : low;
        expectPixel(nodePixel(image, layout, 0, 0), first.r, first.g, first.b);
        expectPixel(nodePixel(image, layout, 0, 1), second.r, second.g, second.b);
    }
    const RunResult without = runSomtool(dir, {"plot", "--kind", "component", "--original-units", "-o", "c.png"});
    EXPECT_EQ(without.status, 1);
    EXPECT_EQ(without.err, "somtool: --original-units: needs the columns file (--columns FILE)\n");
}

// Ranges at the edges of the doubles: a colour in the table's units from
// subnormal widths to values of either sign near the largest double. The
// plane of one component is -1, 0 / 0.5, 1: through a factor f the nodes lie
// at 0, 1/2, 3/4 and 1 of the way from the lowest to the highest, whatever f.
TEST_F(SomtoolPlot, OriginalUnitsAtTheEdgesOfTheDoubles) {
    writeFile(dir / "param.dat", parameterText(1, 1, 1, 100, 1, 10, 0));
    writeFile(dir / "weight.final", mapText(2, 2, 1, {-1, 0, 0.5, 1}));
    const SheetLayout layout = layoutFor(2, 2, false);
    for (const char* factor : {"1e-320", "5e-324", "1e-300", "1.5e308", "1.7976931348623157e308"}) {
        SCOPED_TRACE(factor);
        writeFile(dir / "cols.csv", std::string("component,name,scale,offset,factor\n0,x,minmax,0,") + factor + "\n");
        const RunResult run = runSomtool(dir, {"plot", "--kind", "component", "--component", "0", "--columns",
                                               "cols.csv", "--original-units", "-o", "c.png"});
        ASSERT_EQ(run.status, 0) << run.err;
        const PngImage image(dir / "c.png");
        ASSERT_TRUE(image.ok());
        expectPixel(nodePixel(image, layout, 0, 0), 68, 1, 84);     // the ramp's low end
        expectPixel(nodePixel(image, layout, 1, 1), 253, 231, 37);  // its high end
        if (std::string(factor) == "5e-324") continue;  // 0.5 and 0 times the smallest subnormal are both 0
        expectPixel(nodePixel(image, layout, 0, 1), 33, 144, 141);  // the middle: stop 4 of 8
        expectPixel(nodePixel(image, layout, 1, 0), 92, 200, 99);   // three quarters: stop 6
    }
}

// The colour bar's values: about five multiples of a round step within the
// range, never more than seven, for every width a range of doubles can have.
TEST(ColourBar, RoundValuesWithinEveryRange) {
    const double largest = std::numeric_limits<double>::max();
    const double smallest = std::numeric_limits<double>::denorm_min();
    // n units in the last place from v, toward `toward`.
    auto ulpsFrom = [](double v, int n, double toward) {
        for (int i = 0; i < n; ++i) v = std::nextafter(v, toward);
        return v;
    };
    struct Case {
        const char* what;
        double low, high;
        bool wholeNumbers;
        std::vector<double> expected;  // empty: checked for shape only
    };
    const std::vector<Case> cases = {
        // A fifth of the span, 0.2, rounded down to a power of ten is 0.1;
        // ten of them pass six, five of 0.2 do not.
        {"unit range", 0, 1, false, {0, 0.2, 0.4, 0.6000000000000001, 0.8, 1}},
        {"negative range", -7, -2, false, {-7, -6, -5, -4, -3, -2}},
        // Steps of 0.5 become steps of 1 for counts.
        {"counts", 0, 3, true, {0, 1, 2, 3}},
        // Half the span is 1e308; its 2.5th, 4e307, gives 1e307, and 5e307
        // is the first step of which at most three fit in the half.
        {"both signs near the largest double", -1e308, 1e308, false, {-1e308, -5e307, 0, 5e307, 1e308}},
        {"the whole range", -largest, largest, false, {}},
        {"a subnormal width", 0, 1e-320, false, {}},
        {"subnormal ends", 3e-320, 5e-320, false, {}},
        {"a width of a few of the smallest subnormals", 0, 3 * smallest, false, {0}},
        {"the smallest subnormal", 0, smallest, false, {0}},
        // low / step beyond 2^53, where n + 1 rounds back to n.
        {"four units in the last place of 1e300", 1e300, ulpsFrom(1e300, 4, largest), false, {}},
        {"four units in the last place of 1e20", 1e20, ulpsFrom(1e20, 4, largest), false, {}},
        {"five units of the largest double", ulpsFrom(largest, 5, 0), largest, false, {}},
        {"an empty range", 2.5, 2.5, false, {2.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> values = colourBarValues(c.low, c.high, c.wholeNumbers);
        ASSERT_GE(values.size(), 1u);
        EXPECT_LE(values.size(), 7u);
        for (std::size_t n = 0; n < values.size(); ++n) {
            EXPECT_GE(values[n], c.low);
            EXPECT_LE(values[n], c.high);
            if (n > 0) {
                EXPECT_GT(values[n], values[n - 1]);
            }
        }
        if (!c.expected.empty()) {
            ASSERT_EQ(values.size(), c.expected.size());
            for (std::size_t n = 0; n < values.size(); ++n) EXPECT_DOUBLE_EQ(values[n], c.expected[n]) << n;
        } else {
            EXPECT_GE(values.size(), 2u);
        }
    }
}

TEST_F(SomtoolPlot, SvgByTheFileEnding) {
    const RunResult run = runSomtool(dir, {"plot", "--kind", "component", "--component", "1", "-o", "c.svg"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string svg = readFile(dir / "c.svg");
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    const SheetLayout layout = layoutFor(2, 2, false);
    EXPECT_NE(svg.find("width=\"" + std::to_string(layout.width) + "\""), std::string::npos);
}

}  // namespace
