// somtool's own training set: the records of the data files named on its
// command line, loaded by the trainer's record loader.
#include "data_files.h"

int numberOfFiles = 0;
int* numberOfData = nullptr;
double*** input = nullptr;
