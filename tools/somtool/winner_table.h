// Each record's winner, as bmu lists it and export writes it: the records of
// the training set in order, loaded from the data files `dataFiles`, against
// the map in the store.
#pragma once

#include <string>
#include <vector>

#include "column_table.h"

struct WinnerTable {
    std::vector<int> file;        // data file of each record, from 0 in command-line order
    std::vector<int> record;      // its number in that file, from 0
    std::vector<int> node;        // its winner
    std::vector<double> distance; // its Euclidean distance to the winner
    std::vector<std::string> label;
};
WinnerTable findWinnerTable(const std::vector<std::string>& dataFiles);

// CSV with the header file,record,row,col,distance,label and, for each
// component of `columns`, the winner's weight in the table's units.
std::string winnerTableCsv(const WinnerTable& table, const std::vector<std::string>& dataFiles,
                           const std::vector<ColumnInfo>& columns);
