// Tables of records as people keep them: CSV (RFC 4180 quoting, any one-
// character delimiter) or columns separated by blanks and tabs.
#pragma once

#include <string>
#include <vector>

struct TableFormat {
    bool whitespace = false;  // cells separated by runs of blanks and tabs
    char delimiter = ',';     // otherwise, cells separated by this character
    bool header = false;      // the first row names the columns
};

// "," when the first non-blank line holds a comma, else a tab when it holds
// one, else blanks and tabs (a byte order mark at the start is skipped).
TableFormat detectTableFormat(const std::string& text);

struct Table {
    std::vector<std::string> header;             // column names (empty without a header row)
    std::vector<std::vector<std::string>> rows;  // data rows, cells trimmed of blanks
    std::vector<long long> lines;                // line of the file where each data row starts
};

// Splits `text` into rows and cells. A UTF-8 byte order mark at its start and
// blank lines are skipped. Raises an error naming `source` and the line for a
// quoted cell that never ends.
Table readTable(const std::string& text, const TableFormat& format, const std::string& source);
