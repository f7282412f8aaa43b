/*
 * Paints the learning curve as two lines over one iteration axis, each error with a vertical scale
 * of its own. The entry point at the end passes drawPicture a callback that runs drawOn on the
 * cairo context. drawOn scans the points first, because the axis ranges must be known before a
 * coordinate can be computed, then paints from back to front: background, grid, labels, frame,
 * curves and legend.
 */
#include "watch_curve.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>


namespace {

constexpr int width = 800, height = 460;
// The margins leave a plot area of 640 by 348 pixels (800 - 80 - 80 and 460 - 56 - 56).
constexpr int left = 80, right = 80, top = 56, bottom = 56;
constexpr double quantizationColour[3] = {31 / 255.0, 119 / 255.0, 180 / 255.0};
constexpr double topographicColour[3] = {255 / 255.0, 127 / 255.0, 14 / 255.0};

// `alignX` is the share of the text's advance placed left of x: 0 starts there, 0.5 centres, 1
// ends there. y is roughly the middle of the letters, so the baseline goes 0.36 of the size lower.
// The current source colour is used, so callers set it first.
void text(cairo_t* cr, double x, double y, const std::string& words, double size, double alignX, bool bold = false) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, words.c_str(), &extents);
    cairo_move_to(cr, x - extents.x_advance * alignX, y + size * 0.36);
    cairo_show_text(cr, words.c_str());
}

// A round step (1, 2 or 5 times a power of ten) giving about five ticks.
double tickStep(double span) {
    // Written as a negation so that NaN also gets the fallback step.
    if (!(span > 0)) return 1.0;
    const double raw = span / 5;
    // For a span of 0.37, raw is 0.074 and power 0.01; even 5 * 0.01 is too small, so the step
    // becomes 0.1.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0})
        if (raw <= factor * power) return factor * power;
    return 10 * power;
}

std::string tickText(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4g", std::fabs(value) < 1e-12 ? 0.0 : value);
    return buffer;
}

void drawOn(cairo_t* cr, const std::vector<CurvePoint>& points, int iterations) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    text(cr, left, 24, "Learning curve", 17, 0.0, true);
    const double plotWidth = width - left - right, plotHeight = height - top - bottom;
    // At least 1, since x() divides by it.
    int lastIteration = std::max(1, iterations - 1);
    double highest = 0.0;
    for (const CurvePoint& p : points) {
        lastIteration = std::max(lastIteration, p.iteration);
        // One infinite error would otherwise make the whole scale infinite.
        if (std::isfinite(p.quantization)) highest = std::max(highest, p.quantization);
    }
    const double qStep = tickStep(highest > 0 ? highest : 1.0);
    // The scale ends on a whole tick: a highest error of 0.37 with step 0.1 gives 0.4. Without a
    // positive error it runs from 0 to 1.
    const double qTop = highest > 0 ? std::ceil(highest / qStep) * qStep : 1.0;
    auto x = [&](double iteration) { return left + iteration / lastIteration * plotWidth; };
    auto yQ = [&](double value) { return top + plotHeight - value / qTop * plotHeight; };
    auto yT = [&](double value) { return top + plotHeight - value * plotHeight; };

    // Grid, ticks and scales.
    cairo_set_line_width(cr, 1.0);
    // The small tolerance keeps the top tick when repeated addition overshoots qTop by a rounding
    // error.
    for (double v = 0; v <= qTop * (1 + 1e-9); v += qStep) {
        cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
        // The half pixel centres the line on one pixel row instead of smearing it over two.
        cairo_move_to(cr, left, std::round(yQ(v)) + 0.5);
        cairo_line_to(cr, left + plotWidth, std::round(yQ(v)) + 0.5);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, quantizationColour[0], quantizationColour[1], quantizationColour[2]);
        text(cr, left - 8, yQ(v), tickText(v), 11, 1.0);
    }
    cairo_set_source_rgb(cr, topographicColour[0], topographicColour[1], topographicColour[2]);
    for (double v = 0; v <= 1.0 + 1e-9; v += 0.2) text(cr, left + plotWidth + 8, yT(v), tickText(v), 11, 0.0);
    // Iterations are whole numbers: a last iteration of 2 would give a step of 0.5, raised here to
    // 1.
    const double iterationStep = std::max(1.0, tickStep(lastIteration));
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    for (double t = 0; t <= lastIteration; t += iterationStep) text(cr, x(t), top + plotHeight + 14, tickText(t), 11, 0.5);
    text(cr, left + plotWidth / 2, height - 18, "iteration", 12, 0.5);
    cairo_rectangle(cr, left + 0.5, top + 0.5, plotWidth, plotHeight);
    cairo_stroke(cr);

    // The two curves, each point a dot, consecutive points joined.
    for (int curve = 0; curve < 2; ++curve) {
        const double* colour = curve == 0 ? quantizationColour : topographicColour;
        cairo_set_source_rgb(cr, colour[0], colour[1], colour[2]);
        cairo_set_line_width(cr, 2.0);
        // Tells whether the previous point can be joined to; a value that is not finite resets it
        // and leaves a gap in the line.
        bool drawing = false;
        for (const CurvePoint& p : points) {
            const double value = curve == 0 ? p.quantization : p.topographic;
            if (!std::isfinite(value)) {
                drawing = false;
                continue;
            }
            const double px = x(p.iteration), py = curve == 0 ? yQ(value) : yT(value);
            if (drawing) cairo_line_to(cr, px, py);
            else cairo_move_to(cr, px, py);
            drawing = true;
        }
        // Stroking also empties the path, so the dots below start afresh.
        cairo_stroke(cr);
        for (const CurvePoint& p : points) {
            const double value = curve == 0 ? p.quantization : p.topographic;
            if (!std::isfinite(value)) continue;
            cairo_arc(cr, x(p.iteration), curve == 0 ? yQ(value) : yT(value), points.size() > 60 ? 1.5 : 3.0, 0,
                      2 * M_PI);
            // Filled one by one, because an arc added to an unfinished path is joined to it by a
            // line.
            cairo_fill(cr);
        }
    }
    // The legend.
    const char* names[2] = {"quantization error (left)", "topographic error (right)"};
    for (int curve = 0; curve < 2; ++curve) {
        const double* colour = curve == 0 ? quantizationColour : topographicColour;
        const double lx = left + 230 + curve * 250;
        cairo_set_source_rgb(cr, colour[0], colour[1], colour[2]);
        cairo_rectangle(cr, lx, 19, 18, 4);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        text(cr, lx + 24, 21, names[curve], 12, 0.0);
    }
}

}  // namespace

std::string drawLearningCurve(const std::vector<CurvePoint>& points, int iterations, ImageFormat format) {
    return drawPicture(width, height, format, [&](cairo_t* cr) { drawOn(cr, points, iterations); });
}
