// The module's training set: while a map trains, one "data file" whose record
// slots point at the rows of the numpy array (library_access.cpp sets them).
#include "data_files.h"

int numberOfFiles = 0;
int* numberOfData = nullptr;
double*** input = nullptr;
