// The unit tests' own training set (the trainer's driver defines its own).
#include "data_files.h"

int numberOfFiles = 0;
int* numberOfData = nullptr;
double*** input = nullptr;
