// The report of somtool check, for the commands that check data on the way
// (somtool train).
#pragma once

#include <string>
#include <vector>

struct CheckReport {
    std::string text;  // each file's record count and one line per finding
    int findings = 0;
};

// Reads the parameter file and the data files as the trainer does (an error
// there is raised as the trainer's) and reports on them.
CheckReport checkDataFiles(const std::string& paramFile, const std::vector<std::string>& dataFiles);
