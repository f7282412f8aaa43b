// The package's training set: while a map trains, one "data file" whose
// record slots point at the records copied out of the R matrix (TrainingSetOf
// of maps/training_records.h sets them).
#include "data_files.h"

int numberOfFiles = 0;
int* numberOfData = nullptr;
double*** input = nullptr;
