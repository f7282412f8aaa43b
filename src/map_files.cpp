#include "map_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "map_store.h"
#include "parameters.h"
#include "run_error.h"
#include "text_input.h"

void appendWeightText(std::string& out, double value) {
    // printf("%lf") writes "inf" and "nan" (signed where negative); to_chars
    // writes the same words. Fixed notation of the largest double needs 309
    // integer digits plus the point and six decimals.
    char buffer[400];
    std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    out.append(buffer, result.ptr);
}

namespace {

void appendInteger(std::string& out, long long value) {
    char buffer[24];
    std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendPair(std::string& out, long long a, long long b) {
    appendInteger(out, a);
    out.push_back(' ');
    appendInteger(out, b);
    out.push_back('\n');
}

}  // namespace

std::string formatMap() {
    std::string out;
    appendPair(out, xSizeOfMap, ySizeOfMap);
    const int perLine = NumberOfDataInLine;
    for (int i = 0; i < xSizeOfMap; ++i) {
        for (int j = 0; j < ySizeOfMap; ++j) {
            appendPair(out, i, j);
            const double* weights = ww[i][j];
            for (int k = 0; k < DIMENSION; ++k) {
                appendWeightText(out, weights[k]);
                out.push_back(k % perLine == perLine - 1 ? '\n' : ' ');
            }
        }
    }
    return out;
}

void outputWeight(std::FILE* stream) {
    const std::string text = formatMap();
    std::fwrite(text.data(), 1, text.size(), stream);
}

// ---------------------------------------------------------------------------
// Map reader

namespace {

// True for the characters that end every number of a map: those that "%d"
// and "%lf" skip, and the NUL byte, which no number holds.
inline bool endsNumber(char c) { return isScanSpace(c) || c == '\0'; }

// Reads the numbers of a map from its text, or from a stream as far as they
// go. A stream is read on only until the number in hand is followed by a
// character that ends it, as the conversions "%d" and "%lf" read: text after
// the last number the map needs is never asked for, so an endless or
// still-open input (a pipe, a terminal, /dev/zero) serves as well as a file.
class MapTextReader {
public:
    MapTextReader(const std::string& text, const std::string& sourceName)
        : text_(text), source_(sourceName) {}
    MapTextReader(std::FILE* stream, const std::string& sourceName)
        : stream_(stream), source_(sourceName) {}

    int readInteger(const std::string& what) {
        haveNumber();
        int value = 0;
        const std::size_t start = pos_;
        switch (scanDecimalInteger(text_, pos_, value)) {
            case IntegerScan::found:
                return value;
            case IntegerScan::outOfRange:
                fail(start, what + " is outside the 32-bit integer range");
            case IntegerScan::none:
                break;
        }
        failMissing(what);
    }

    // `what` names the number in a message; it is built only for one.
    template <typename Name>
    double readReal(const Name& what) {
        haveNumber();
        if (pos_ < text_.size()) {
            // strtod takes the longest prefix that is a number, as "%lf" does;
            // the number ends before the end of the text, which std::string
            // terminates with a zero byte.
            const char* start = text_.c_str() + pos_;
            char* end = nullptr;
            const double value = std::strtod(start, &end);
            if (end != start) {
                pos_ += static_cast<std::size_t>(end - start);
                return value;
            }
        }
        failMissing(what());
    }

    bool atHash() {
        skipSpace();
        return pos_ < text_.size() && text_[pos_] == '#';
    }

    bool atEnd() {
        skipSpace();
        return pos_ >= text_.size();
    }

    // Lets go of the text read so far once it has grown large; the line
    // count of what is let go is kept for messages.
    void forgetReadText() {
        if (stream_ == nullptr || pos_ < (1u << 20)) return;
        linesForgotten_ += static_cast<std::size_t>(std::count(text_.begin(), text_.begin() + pos_, '\n'));
        text_.erase(0, pos_);
        searched_ = searched_ > pos_ ? searched_ - pos_ : 0;
        pos_ = 0;
    }

    [[noreturn]] void fail(std::size_t at, const std::string& message) const {
        raiseError(source_ + ": line " + std::to_string(lineOf(at)) + ": " + message);
    }

private:
    // Appends the stream's characters up to and including the next one that
    // ends a number (at most 64 KiB at a time). False at the end of the stream.
    bool readMore() {
        if (stream_ == nullptr || ended_) return false;
        std::size_t got = 0;
        int c = 0;
        while (got < (1u << 16) && (c = getc_unlocked(stream_)) != EOF) {
            text_.push_back(static_cast<char>(c));
            ++got;
            if (endsNumber(static_cast<char>(c))) break;
        }
        if (c == EOF) {
            ended_ = true;
            if (std::ferror(stream_))
                raiseError(source_ + ": cannot read the map: " + systemErrorText(errno));
        }
        return got > 0;
    }

    void skipSpace() {
        for (;;) {
            while (pos_ < text_.size() && isScanSpace(text_[pos_])) ++pos_;
            if (pos_ < text_.size() || !readMore()) return;
        }
    }

    // Skips white space and makes sure the number that starts there is whole
    // in the text: a character that ends it follows, or the input has ended.
    void haveNumber() {
        skipSpace();
        if (searched_ < pos_) searched_ = pos_;
        for (;;) {
            while (searched_ < text_.size() && !endsNumber(text_[searched_])) ++searched_;
            if (searched_ < text_.size() || !readMore()) return;
        }
    }

    std::size_t lineOf(std::size_t at) const {
        std::size_t line = 1 + linesForgotten_;
        for (std::size_t p = 0; p < at && p < text_.size(); ++p)
            if (text_[p] == '\n') ++line;
        return line;
    }

    [[noreturn]] void failMissing(const std::string& what) const {
        if (pos_ >= text_.size())
            raiseError(source_ + ": the map ends early: " + what + " is missing");
        std::size_t end = pos_;
        while (end < text_.size() && end - pos_ < 20 && !endsNumber(text_[end])) ++end;
        std::string found = text_.substr(pos_, end - pos_);
        if (text_[pos_] == '\0') found = "a NUL byte";
        else found = "\"" + found + "\"";
        fail(pos_, "expected " + what + ", found " + found + ", which is not a number");
    }

    std::string text_;
    std::FILE* stream_ = nullptr;
    bool ended_ = false;
    const std::string& source_;
    std::size_t pos_ = 0;
    std::size_t searched_ = 0;  // text before it holds no end of a number after pos_
    std::size_t linesForgotten_ = 0;
};

void readMap(MapTextReader& reader, const std::string& sourceName) {
    if (reader.atEnd())
        raiseError(sourceName + ": the map is empty; it must begin with its numbers of rows and columns");
    if (reader.atHash())
        raiseError(sourceName + ": the map begins with \"#\", the header line of a checkpoint file; "
                   "remove that first line (\"# t\") to start from the map the checkpoint holds");
    const int rows = reader.readInteger("the number of rows");
    const int columns = reader.readInteger("the number of columns");
    if (rows > MaxMapSize)
        raiseError(sourceName + ": the map has " + std::to_string(rows) +
                   " rows, more than MaxMapSize (" + std::to_string(MaxMapSize) + ")");
    if (columns > MaxMapSize)
        raiseError(sourceName + ": the map has " + std::to_string(columns) +
                   " columns, more than MaxMapSize (" + std::to_string(MaxMapSize) + ")");
    xSizeOfMap = rows;
    ySizeOfMap = columns;
    allocateMapStore();
    for (int i = 0; i < xSizeOfMap; ++i) {
        for (int j = 0; j < ySizeOfMap; ++j) {
            reader.forgetReadText();
            const std::string node = "node (" + std::to_string(i) + ", " + std::to_string(j) + ")";
            // The coordinates are read and not compared with anything: the
            // n-th node block fills the n-th node in row-major order.
            reader.readInteger("the row number of " + node);
            reader.readInteger("the column number of " + node);
            double* weights = ww[i][j];
            for (int k = 0; k < DIMENSION; ++k)
                weights[k] = reader.readReal([&] { return "weight " + std::to_string(k) + " of " + node; });
        }
    }
}

}  // namespace

void readMapText(const std::string& text, const std::string& sourceName) {
    MapTextReader reader(text, sourceName);
    readMap(reader, sourceName);
}

void initializeWeight(std::FILE* stream, const char* sourceName) {
    const std::string name(sourceName);
    MapTextReader reader(stream, name);
    readMap(reader, name);
}

// ---------------------------------------------------------------------------
// Atomic replacement of a map file

namespace {

mode_t creationMode() {
    // A file created by the run gets the permissions that fopen would give it.
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

}  // namespace

void replaceFileContents(const char* name, const std::string& contents) {
    std::string temporary = std::string(name) + ".tmp.XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        raiseError(std::string(name) + ": cannot create a temporary file to write it: " +
                   systemErrorText(errno));
    auto abandon = [&](const char* doing, int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        raiseError(std::string(name) + ": cannot " + doing + ": " + systemErrorText(error));
    };
    if (fchmod(fd, creationMode()) != 0) abandon("set the permissions of the new file", errno);
    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            abandon("write", errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        raiseError(std::string(name) + ": cannot write: " + systemErrorText(error));
    }
    if (std::rename(temporary.c_str(), name) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        raiseError(std::string(name) + ": cannot replace the file: " + systemErrorText(error));
    }
}

void writeMapFile(const char* name, int checkpointIteration) {
    std::string contents;
    if (checkpointIteration >= 0) {
        contents = "# " + std::to_string(checkpointIteration) + "\n";
    }
    contents += formatMap();
    replaceFileContents(name, contents);
}
