// The files that the programs around the trainer (somtool, the Python face)
// read and write, through the trainer's own readers and writers: param.dat
// (readParameterFile), the data files (loadTrainingSet, the trainer's own
// loader of the training set) and the map files (readMapText, formatMap), so
// that each program reads what the other writes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "training_set_loader.h"

// The whole contents of a file; a missing file or a folder is an error.
std::string readTextFile(const std::string& path);

// Reads the parameter file at `path` (readParameterFile): param.dat, or the
// file a program was told to read instead.
void loadParameters(const std::string& path);

// Reads a map file into the map store. A checkpoint file (first line "# t")
// is read as the map it holds. Beyond the map reader's own checks, the file
// must hold exactly the numbers of its geometry under param.dat's DIMENSION,
// which catches a map written under another DIMENSION.
void loadMapFile(const std::string& path);

// The number of weights per node of the map file `text` (a checkpoint's
// "# t" line skipped), from its geometry and its count of numbers; 0 for a
// map of no node or a size line that cannot be read. loadMapFile checks the
// file against it.
int mapTextDimension(const std::string& text);
// As loadMapFile, for the text of the file `path` read already.
void loadMapText(std::string text, const std::string& path);

// Raises an error when the map in the store has no node.
void requireNodes(const std::string& mapPath);

// Every record of the training set: by data file in command-line order, then
// in file order.
struct RecordList {
    std::vector<const double*> records;
    std::vector<int> file;    // data file of each record
    std::vector<int> number;  // its number within that file, from 0
};
RecordList collectRecords();

// Writes `text` to the output `path` (writeOutputFile: a file replaced once
// complete, a link followed, a device or a FIFO written in place), or to
// standard output when `path` is empty.
void writeOutput(const std::string& path, const std::string& text);
