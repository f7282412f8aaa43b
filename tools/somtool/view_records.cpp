/*
 * Reads a data file from its start, line by line, and hands the two header lines of each record to
 * a callback while passing over the data lines.
 */
#include "view_records.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "run_error.h"
#include "text_input.h"

namespace {

void dropLineEnd(std::string& line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

}  // namespace

void readRecordHeaders(const std::string& path, int records, int dataLines,
                       const std::function<void(int record, const std::string& first, const std::string& second)>& take) {
    // The pointer closes the file on every way out, an exception from `take` included.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) raiseError(path + ": cannot open: " + systemErrorText(errno));
    std::string first, second, skipped;
    for (int r = 0; r < records; ++r) {
        // The loader has read these records already, so they are all there
        // unless the file changed since.
        bool complete = readWholeLine(file.get(), first) && readWholeLine(file.get(), second);
        // With three data lines a record takes five lines; the first one missing ends the reading.
        for (int l = 0; complete && l < dataLines; ++l) complete = readWholeLine(file.get(), skipped);
        if (!complete) {
            // Tells a read error from a file that merely ends too early.
            if (std::ferror(file.get())) raiseError(path + ": cannot read: " + systemErrorText(errno));
            raiseError(path + ": record " + std::to_string(r) + " is gone: the file changed while it was read");
        }
        // Drops "\r" too, so files with CRLF line ends give the same text.
        dropLineEnd(first);
        dropLineEnd(second);
        take(r, first, second);
    }
}
