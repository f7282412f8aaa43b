// The map file: the text form of a map on standard input, in the checkpoint
// files and in weight.final.
//
//   rows columns [topology]\n
//   for every node in row-major order:
//     i j\n
//     DIMENSION weights in "%lf" form, each followed by a line end after every
//     NumberOfDataInLine-th weight of the node and by a blank otherwise.
//
// The topology words follow the sizes for a map other than the plain one
// (flat rectangular): "hexagonal", "rectangular toroidal" or "hexagonal
// toroidal" (topologyWords). A plain map's size line is the two sizes alone.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "map_kind.h"

// The words of a topology on the size line: "" for the plain one.
std::string topologyWords(const MapTopology& topology);

// What the map reader does with a size line that names a topology other
// than the plain one: sets it (useMapTopology), or refuses the map, for the
// trainer that trains flat rectangular maps only.
enum class MapTopologies { read, refused };

// Appends `value` as the conversion "%lf" writes it: fixed point, six digits
// after the point, "-0.000000" for negative zero, "inf"/"nan" words.
void appendWeightText(std::string& out, double value);

// The map writer's text for the current map (size line and every node block).
std::string formatMap();

// The text of a map file for the current map, in pieces to be written one
// after another: the checkpoint header line "# t" when checkpointIteration is
// 0 or more, then the map. Rows are formatted in parallel.
std::vector<std::string> formatMapPieces(int checkpointIteration);

// Gives the storage of written pieces back, for the next map file's text.
void recycleMapText(std::vector<std::string>&& pieces);

// Writes the current map to an open stream; does not flush or close it.
void outputWeight(std::FILE* stream);

// Reads the map from an open stream (all of it is read; the stream is not
// closed). `sourceName` names the stream in error messages.
void initializeWeight(std::FILE* stream, const char* sourceName = "standard input",
                      MapTopologies topologies = MapTopologies::read);

// Reads the map from its text: sets xSizeOfMap and ySizeOfMap, builds the map
// store for that geometry, sets the map's topology from the size line's
// words (the plain one when there are none) and fills the weights. Numbers
// are read as "%d" and "%lf" read them, white space of any kind between them.
// Raises an error for a size line that cannot be read (a checkpoint file's
// "# t" line included), a toroidal hexagonal map of an odd number of rows, a
// size above MaxMapSize, an integer outside the 32-bit range, or a number
// that is missing or is not a number.
void readMapText(const std::string& text, const std::string& sourceName);

// The checkpoint file written after iteration `iteration`: weight.even after
// an even-numbered one, weight.odd after an odd-numbered one.
const char* checkpointFileName(int iteration);

// Replaces the map file `name` in the working directory with the checkpoint
// header line "# t" (when checkpointIteration is 0 or more) and the current
// map, by atomic replacement (replaceFileContents): the name always holds a
// complete file. Raises an error when anything of that fails; the old file is
// then left as it was.
void writeMapFile(const char* name, int checkpointIteration);

// As writeMapFile, but only the text is made now, from the current map; the
// file is written on the writer thread while training goes on. Waits first
// for the file started before, and raises its error if writing it failed, so
// that files are completed in the order they were started and a failed write
// ends the run before any later file is written.
void startMapFile(const char* name, int checkpointIteration);

// Waits for the file in writing, if any, and ends the writer thread; raises
// the file's error if it failed.
void finishMapFiles();
