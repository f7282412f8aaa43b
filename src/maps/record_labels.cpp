/*
 * Reads record labels back out of the data files, after the records themselves were loaded.
 * recordLabels takes counts and record length from the process-wide training set and passes them
 * to recordLabelsOf, which goes file by file through readRecordHeaders and trims each second
 * header with labelOf. The result keeps one entry per counted record, so labels and records share
 * their numbering.
 */
#include "maps/record_labels.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "data_files.h"
#include "parameters.h"
#include "run_error.h"
#include "text_input.h"

std::string labelOf(const std::string& line) {
    std::size_t first = 0, last = line.size();
    while (first < last && (line[first] == ' ' || line[first] == '\t')) ++first;
    // The first bound stops this at an all-blank line, which gives an empty label.
    while (last > first && (line[last - 1] == '\n' || line[last - 1] == '\r' || line[last - 1] == ' ' ||
                            line[last - 1] == '\t'))
        --last;
    return line.substr(first, last - first);
}

void readRecordHeaders(const std::string& path, int count, int linesPerRecord,
                       const std::function<void(int record, const std::string& first, const std::string& second)>& take) {
    if (count <= 0) return;
    // A pipe or a device was read once already; it has no headers to give.
    struct stat status {};
    // A path that cannot be examined gives no headers and no error; a regular file that then fails
    // to open raises one.
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) raiseFileError(ErrorKind::fileOpen, path, "open", errno);
    // Two header lines, then the data lines. With 3 data lines a record takes 5, so line index 6
    // is record 1 (6 / 5) and its second header (6 % 5 = 1).
    const long long perRecord = 2 + static_cast<long long>(linesPerRecord);
    std::string line, first;
    long long index = 0;
    // A file that changed since it was loaded gives the records it still holds.
    while (index / perRecord < count && readWholeLine(file, line)) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (index % perRecord == 0) first = line;
        if (index % perRecord == 1) take(static_cast<int>(index / perRecord), first, line);
        ++index;
    }
    std::fclose(file);
}

namespace {

// The label of each of the first `count` records of the file.
void appendFileLabels(const std::string& path, int count, int linesPerRecord, std::vector<std::string>& labels) {
    const std::size_t start = labels.size();
    // All entries are made first, as empty labels, so a file that gives fewer records does not
    // shift the labels of the next one.
    labels.resize(start + static_cast<std::size_t>(std::max(count, 0)));
    readRecordHeaders(path, count, linesPerRecord, [&](int record, const std::string&, const std::string& second) {
        labels[start + static_cast<std::size_t>(record)] = labelOf(second);
    });
}

}  // namespace

std::vector<std::string> recordLabelsOf(const std::vector<std::string>& paths, const std::vector<int>& counts,
                                        int linesPerRecord) {
    std::vector<std::string> labels;
    for (std::size_t f = 0; f < paths.size(); ++f) appendFileLabels(paths[f], counts[f], linesPerRecord, labels);
    return labels;
}

std::vector<std::string> recordLabels(const std::vector<std::string>& paths) {
    // Copies one count per path from the loaded training set, so paths must match its files in
    // number and order.
    return recordLabelsOf(paths, std::vector<int>(numberOfData, numberOfData + paths.size()), NumberOfLines);
}
