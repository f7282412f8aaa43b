// The module's training set: while a map trains, one "data file" whose record
// slots point at the rows of the numpy array (TrainingSetOf of
// maps/training_records.h sets them).
#include "data_files.h"

int numberOfFiles = 0;
int* numberOfData = nullptr;
double*** input = nullptr;
