// The header lines of the records in a data file: the loader reads the
// numbers and passes over them, the view shows them beside the nodes that the
// records win.
#pragma once

#include <functional>
#include <string>

// Calls `take` with the number and the two header lines (without their line
// ends) of each of the first `records` records of the data file at `path`,
// which holds records of 2 + `dataLines` lines as the loader reads them.
void readRecordHeaders(const std::string& path, int records, int dataLines,
                       const std::function<void(int record, const std::string& first, const std::string& second)>& take);
