// The fuzz targets' own training set (the trainer's driver defines its own);
// the library's training code refers to it.
#include "data_files.h"

int numberOfFiles = 0;
int* numberOfData = nullptr;
double*** input = nullptr;
