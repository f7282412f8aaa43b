// What the first lines of a file say about its shape: whether they look like
// a table of delimited cells (CSV and the like) rather than records of a data
// file, and whether the first of them is a header row of names. The trainer
// uses it to point a user with a table to somtool convert; somtool check to
// report such a file.
#pragma once

#include <string>

struct TableShape {
    bool table = false;      // the lines hold one delimiter the same number of times
    char delimiter = 0;      // ',', ';' or '\t'
    int cells = 0;           // cells per line
    bool headerRow = false;  // the first line holds a cell that is no number, the next ones none
};

// The shape of the first non-blank lines of `head` (at most eight; a last
// line without its line end is left out, being perhaps cut off). Fewer than
// two lines are no table.
TableShape tableShape(const std::string& head);

// The first `bytes` bytes of the file at `path` (fewer for a shorter file,
// none for one that cannot be read).
std::string fileHead(const std::string& path, std::size_t bytes = 65536);
