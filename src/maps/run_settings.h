// The settings of a run as one value: the seven run parameters that param.dat
// holds and that the trainer's stages read from process-wide variables
// (parameters.h). A program or face that sets up a run without reading a
// param.dat (the Python module, somtrain-mpi's processes after the first, the
// tests) hands its settings to applyRunSettings, which alone, beside the
// parameter reader, writes those variables.
#pragma once

// The seven values, in param.dat's order.
struct RunSettings {
    int dimension = 0;   // DIMENSION
    int dataInLine = 0;  // NumberOfDataInLine
    int lines = 0;       // NumberOfLines
    int maxData = 0;     // MaxNumberOfData
    int iterations = 0;  // NumberOfIteration
    int maxMapSize = 0;  // MaxMapSize
    int beta = 0;        // Beta

    friend bool operator==(const RunSettings&, const RunSettings&) = default;
};

// Sets the seven run parameters to `settings`. The values are taken as they
// are: the relations that readParameterFile checks in a param.dat are the
// caller's to keep.
void applyRunSettings(const RunSettings& settings);

// The run parameters as they stand, such as those of a param.dat just read.
RunSettings currentRunSettings();
