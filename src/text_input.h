// Line-oriented and number-oriented reading shared by the parameter file, the
// data files and the map reader.
#pragma once

#include <cstdio>
#include <string>

// Reads one whole line of any length, line end included where there is one.
// Returns false when the stream has no further character (end of file or a
// read error; the caller tells them apart with ferror, errno kept). Throws
// std::bad_alloc when the line is more than memory can hold: never taken for
// the end of the file.
bool readWholeLine(std::FILE* stream, std::string& line);

// The length of the UTF-8 byte order mark ("\xEF\xBB\xBF") at the start of
// `text`, which editors and spreadsheets on some systems write before the
// first character of a CSV file; 0 when there is none.
std::size_t byteOrderMarkLength(const std::string& text);

// True when the line holds nothing but blanks, tabs, carriage returns and its
// line end.
bool isBlankLine(const std::string& line);

// Outcome of reading a decimal integer the way the conversion "%d" does.
enum class IntegerScan { found, none, outOfRange };

// Reads a decimal integer at text[pos]: white space (" \t\n\v\f\r"), an
// optional sign, one or more digits. On `found` the value is stored and pos
// moves past the last digit; on `none` (no digit) pos is left unchanged; on
// `outOfRange` the digits are consumed but no value is stored. The text ends at
// its first zero byte or at text.size(), whichever comes first.
IntegerScan scanDecimalInteger(const std::string& text, std::size_t& pos, int& value);

// True for the characters that the conversions "%d" and "%lf" skip.
inline bool isScanSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
