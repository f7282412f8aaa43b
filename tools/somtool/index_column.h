// A first column that holds a table's row numbers or row names rather than
// data: what R's write.csv and pandas' to_csv put before the columns by
// default. Given to somtrain as it stands, it trains as a component like any
// other, and the map then orders the records by their place in the file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "table_reader.h"

// The names that R and pandas give such a column: "" (the empty header
// cell of write.csv and to_csv), "Unnamed: 0" (pandas reading such a file
// back, and "Unnamed: 0.1" and so on after another round), "X" (R's
// read.csv reading it back) and "row.names".
bool namedLikeRowNames(const std::string& name);

// Values that count up by one, each the one before plus 1, from a whole
// number: 1, 2, 3, ... (R) or 0, 1, 2, ... (pandas), or from a later row
// where the rows are a part of a larger table. Three values at least, so
// that a short column does not count by chance.
bool countsByOne(const std::vector<double>& values);

struct IndexColumn {
    enum Kind {
        none,
        counting,   // the first column counts by one (countsByOne)
        named,      // the header names the first column like row names
        unheaded,   // every row (two at least) has one cell more than the
                    // header: row names without a header cell (R's write.table)
    } kind = none;
    std::string name;         // the first column's header cell (counting, named)
    double first = 0.0;       // the first value it counts from (counting)
};

// What the first column of `table` is. A header that names a column like row
// names is enough; without one, the column must count by one.
IndexColumn findIndexColumn(const Table& table);

// How a message describes it: 'column 1 ("") counts 1, 2, 3, ...',
// 'column 1 is named "Unnamed: 0"', 'every row has one cell more than the
// header (3)'.
std::string describeIndexColumn(const IndexColumn& index, const Table& table);

// The table without its first column (for unheaded, the first cell of every
// row; the header stays).
void dropFirstColumn(Table& table, IndexColumn::Kind kind);
