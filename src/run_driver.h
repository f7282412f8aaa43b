// The driver of a training run: the stages in their fixed order, for every
// program that trains a map in one process (somtrain, somtool train).
//
//   1. the run parameters, from param.dat;
//   2. the training set, from the data files in the order given;
//   3. the initial map;
//   4. for each iteration t from 0 to NumberOfIteration - 1: calculateChange,
//      changeWeight, then the checkpoint weight.even / weight.odd of t;
//   5. weight.final, once the last checkpoint is complete.
//
// Each stage runs to its end before the next begins; a failure raises its
// error and ends the run there, leaving the files of the later stages
// unwritten.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "map_files.h"
#include "run_error.h"

struct TrainingRun {
    // The folder of param.dat, the checkpoints and weight.final; the working
    // directory when empty, where the names stand alone ("weight.even").
    std::string folder;
    // The data files, loaded in this order.
    std::vector<std::string> dataFiles;
    // The file of the initial map. When empty the map is read from standard
    // input, which is closed once the map is read.
    std::string initialMap;
    // Whether the initial map may be of a topology other than the plain one
    // (somtrain refuses such a map: it trains flat rectangular maps only).
    MapTopologies initialMapTopologies = MapTopologies::read;
    // Called with done 0 before the first iteration and with t + 1 once
    // iteration t is trained and its checkpoint started; total is the number
    // of iterations. May be empty.
    std::function<void(int done, int total)> progress;
    // The text to add to the message of a data file that fails to load, for
    // the error raised; "" adds nothing. May be empty.
    std::function<std::string(const RunError& error)> dataFileHint;
};

// Runs the whole run, stage after stage; raises the first error.
void runTraining(const TrainingRun& run);

// The map files of a run in `folder` (as TrainingRun's): starts the
// checkpoint of iteration t, written while training goes on; and, once the
// checkpoint in writing is complete, writes weight.final. Programs with a
// loop of their own write their map files by these.
void startCheckpoint(const std::string& folder, int iteration);
void writeFinalMap(const std::string& folder);
