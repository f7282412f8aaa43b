// The learning curve that somtool watch draws at the end: the quantization
// error (left scale) and the topographic error (right scale, 0 to 1) of each
// iteration measured.
#pragma once

#include <string>
#include <vector>

#include "drawing.h"

struct CurvePoint {
    int iteration = 0;
    double quantization = 0.0;
    double topographic = 0.0;
};

// The encoded picture; `iterations` sets the iteration axis (0 to
// iterations - 1, at least to the last point).
std::string drawLearningCurve(const std::vector<CurvePoint>& points, int iterations, ImageFormat format);
