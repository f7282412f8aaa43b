// The columns file: what each component of the records is, as somtool
// convert --columns-out writes it and as plot, bmu, export, view and the
// Python face read it (--columns FILE). A CSV table that numpy, pandas and R
// read as it stands:
//
//   component,name,scale,offset,factor
//   0,red,identity,0,1
//   1,proline,zscore,746.8932584269663,314.9074742768489
//
// one row per component in order from 0. `scale` is identity, zscore or
// minmax; a component's value in the table's own units is
// offset + factor * value. Names are quoted as CSV quotes them when they hold
// a comma or a quote; they never hold a line end. offset and factor are the
// shortest text that reads back as the same double.
#pragma once

#include <string>
#include <vector>

struct ColumnInfo {
    std::string name;
    std::string scale = "identity";
    double offset = 0.0;
    double factor = 1.0;
};

// The header line of the file.
extern const char* const columnTableHeader;

std::string formatColumnTable(const std::vector<ColumnInfo>& columns);

// Reads a columns file (a UTF-8 byte order mark before its header is skipped).
// Raises an error naming the file and line for a file
// that cannot be read, a header that is not columnTableHeader, a row out of
// order, a scale that is not one of the three, or an offset or factor that is
// not a finite number (a factor of 0 included).
std::vector<ColumnInfo> readColumnTable(const std::string& path);

// A cell of the CSV files the system writes: quoted, with its quotes
// doubled, when it holds a comma, a quote or a line end.
std::string csvCell(const std::string& text);

// The value of a weight or record component in the table's own units.
inline double originalUnits(const ColumnInfo& column, double value) { return column.offset + column.factor * value; }
