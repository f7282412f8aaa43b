// The seven run parameters and their file, param.dat.
#pragma once

extern int DIMENSION;           // components of every record and node vector
extern int NumberOfDataInLine;  // values per data line; weights per map-file line
extern int NumberOfLines;       // data lines per record
extern int MaxNumberOfData;     // most records taken from one data file
extern int NumberOfIteration;   // training iterations
extern int MaxMapSize;          // largest number of rows, and of columns, of a map
extern int Beta;                // neighbourhood radius of the first iteration

// Reads param.dat in the working directory.
void readParameters();

// Reads the parameter file at `path`: 14 lines, a label line and a value line
// for each parameter. A value line without a leading integer leaves its
// parameter at 0. Raises an error for a file that cannot be read, has fewer
// than 14 lines, holds a value outside the 32-bit range, or sets parameters the
// system cannot work with.
void readParameterFile(const char* path);
