// Table cells as numbers of the data files. The number scanner of the data
// files knows only an optional minus sign, digits and an optional decimal
// point with more digits; a cell in that form is kept as written, any other
// number is rewritten in it.
#pragma once

#include <string>

// True for -?digits(.digits)?, text that the number scanner reads as written.
bool plainDecimal(const std::string& cell);

// Sets `text` to the cell in the data files' number syntax and returns true,
// or returns false when the cell is not a finite number (digits past the
// largest double included). A leading "+" is
// dropped; other forms (".5", "1e-3", "5.") become the shortest fixed-point
// text that reads back as the same double ("0.5", "0.001", "5").
bool dataFileNumber(const std::string& cell, std::string& text);
