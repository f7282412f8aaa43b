// Fuzz target: the columns file of somtool convert --columns-out, which plot,
// bmu, export, view and the Python face read.
//
// The input is the whole file. A refused file gives one line of message that
// names the file; an accepted one has every offset and factor finite, no
// factor 0, a known scale, and is written back by formatColumnTable into a
// file that reads as the same table (names with a line end excepted, which
// the writer turns into blanks and the reader never sees: a line end ends a
// row).
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "column_table.h"

namespace {

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "columns file: %s\n", what.c_str());
    std::abort();
}

// Reads `text` as a columns file; false with the message when it is refused.
bool readText(const std::string& text, std::vector<ColumnInfo>& columns, std::string& message, std::string& path) {
    const int fd = memfd_create("columns.csv", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        finding("cannot set up the file");
    path = "/proc/self/fd/" + std::to_string(fd);
    bool accepted = true;
    try {
        columns = readColumnTable(path);
    } catch (const std::runtime_error& error) {
        accepted = false;
        message = error.what();
    }
    close(fd);
    return accepted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<ColumnInfo> columns;
    std::string message, path;
    if (!readText(text, columns, message, path)) {
        if (message.rfind(path, 0) != 0) finding("the message does not name the file: " + message);
        if (message.find('\n') != std::string::npos) finding("the message is not one line");
        return 0;
    }
    for (const ColumnInfo& column : columns) {
        if (!std::isfinite(column.offset) || !std::isfinite(column.factor) || column.factor == 0.0)
            finding("accepted an offset or factor that is not finite, or a factor of 0");
        if (column.scale != "identity" && column.scale != "zscore" && column.scale != "minmax")
            finding("accepted the scale " + column.scale);
        if (column.name.find('\n') != std::string::npos) finding("a name holds a line end");
    }
    std::vector<ColumnInfo> again;
    if (!readText(formatColumnTable(columns), again, message, path))
        finding("the written table is refused: " + message);
    if (again.size() != columns.size()) finding("the written table has another number of rows");
    for (std::size_t k = 0; k < columns.size(); ++k) {
        std::string name = columns[k].name;
        for (char& c : name)
            if (c == '\r') c = ' ';
        if (again[k].name != name) finding("name " + std::to_string(k) + " reads back as another");
        if (again[k].scale != columns[k].scale || again[k].offset != columns[k].offset ||
            again[k].factor != columns[k].factor)
            finding("row " + std::to_string(k) + " reads back as another");
    }
    return 0;
}
