// What somtool check looks for in the text of a data file, beyond what the
// record loader reads: the traps where the file trains without a word but
// not as its writer meant. One pass over the file's lines, in parallel parts.
#pragma once

#include <string>
#include <vector>

// One kind of finding in a file: where it first shows and how often.
struct SurveyFinding {
    long long line = 0;       // line of its first occurrence, from 1 (0: none)
    std::string example;      // the text there
    int numbers = 0;          // for short lines: the numbers that line supplies
    long long count = 0;      // lines that show it
};

struct FileSurvey {
    long long lines = 0;              // lines of the file
    long long lastTextLine = 0;       // the last line that is not blank (0: none)
    SurveyFinding shortLine;          // a data line with fewer numbers than NumberOfDataInLine
    SurveyFinding exponent;           // "5.1e+00": read as 5.1 and 00
    SurveyFinding plusSign;           // "+2": the '+' separates
    SurveyFinding digitGroups;        // "1,234,567": read as 1, 234 and 567
    SurveyFinding decimalComma;       // "5,1 3,5": every number with a decimal comma
};

// Surveys the data lines of the first `records` records of `text` (records
// of 2 + NumberOfLines lines, as the loader reads them).
FileSurvey surveyDataText(const char* text, std::size_t size, long long records);

// Surveys the file at `path` (mapped into memory where it is a regular file).
FileSurvey surveyDataFile(const std::string& path, long long records);
