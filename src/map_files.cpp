#include "map_files.h"


#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "defined_arithmetic.h"
#include "file_replacement.h"
#include "map_kind.h"
#include "map_store.h"
#include "parameters.h"
#include "run_error.h"
#include "text_input.h"
#include "work_split.h"

namespace {

// "%lf" text of `value` the long way: the exact decimal value rounded to six
// places (to_chars, like printf, rounds exact halves to even).
void appendWeightTextExactly(std::string& out, double value) {
    // printf("%lf") writes "inf" and "nan" (signed where negative); to_chars
    // writes the same words. Fixed notation of the largest double needs 309
    // integer digits plus the point and six decimals.
    char buffer[400];
    std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    out.append(buffer, result.ptr);
}

}  // namespace

void appendWeightText(std::string& out, double value) {
    // The common case the short way: below 1e9, the millionths y = |value|
    // * 1e6 lie below 2^50 and the product is off the exact one by at most
    // half a unit in its last place. Unless y lies that close to a half,
    // rounding y and rounding the exact value give the same whole number of
    // millionths, which is then written as digits. Near a half (exact halves
    // included) the text comes the long way.
    //
    // The text is that of rounding to nearest whatever rounding the thread
    // is set to: under another, the product is off by less than a unit in its
    // last place, which the margin around a half still covers, and y is
    // rounded to a whole number by its whole part and its fraction (both
    // exact) instead of by the rounding mode.
    const double magnitude = std::fabs(value);
    if (!(magnitude < 1e9)) {
        appendWeightTextExactly(out, value);
        return;
    }
    const double y = magnitude * 1e6;
    const double whole = static_cast<double>(static_cast<long long>(y));
    const double nearest = y - whole > 0.5 ? whole + 1.0 : whole;
    const double offHalf = std::fabs(std::fabs(y - nearest) - 0.5);
    if (offHalf <= y * 0x1p-52 + 0x1p-1000) {
        appendWeightTextExactly(out, value);
        return;
    }
    const auto millionths = static_cast<unsigned long long>(nearest);
    char buffer[32];
    char* p = buffer;
    if (std::signbit(value)) *p++ = '-';
    p = std::to_chars(p, buffer + sizeof buffer, millionths / 1000000).ptr;
    *p++ = '.';
    unsigned long long fraction = millionths % 1000000;
    for (int d = 5; d >= 0; --d) {
        p[d] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    out.append(buffer, p + 6);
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

// The size line: the two sizes, then the words of a topology other than the
// plain one ("hexagonal", "rectangular toroidal", "hexagonal toroidal"), so
// that a plain map's file is the two sizes alone.
void appendSizeLine(std::string& out) {
    appendInteger(out, xSizeOfMap);
    out.push_back(' ');
    appendInteger(out, ySizeOfMap);
    const std::string words = topologyWords(mapTopology());
    if (!words.empty()) out += " " + words;
    out.push_back('\n');
}

}  // namespace

namespace {

// The text of the node blocks of rows [firstRow, endRow).
void appendRows(std::string& out, int firstRow, int endRow) {
    const int perLine = NumberOfDataInLine;
    for (int i = firstRow; i < endRow; ++i) {
        for (int j = 0; j < ySizeOfMap; ++j) {
            appendPair(out, i, j);
            const double* weights = ww[i][j];
            for (int k = 0; k < DIMENSION; ++k) {
                appendWeightText(out, weights[k]);
                out.push_back(k % perLine == perLine - 1 ? '\n' : ' ');
            }
        }
    }
}

}  // namespace

namespace {

// Text storage kept from one map file to the next. Fresh memory for every
// checkpoint would cost a page fault for every page of its text, and the
// threads formatting in parallel would take those faults in turn.
std::mutex textPoolLock;

std::vector<std::string>& textPool() {
    static auto* const pool = new std::vector<std::string>();  // outlives a writer at exit
    return *pool;
}

}  // namespace

void recycleMapText(std::vector<std::string>&& pieces) {
    const std::lock_guard<std::mutex> hold(textPoolLock);
    for (std::string& piece : pieces) {
        piece.clear();
        textPool().push_back(std::move(piece));
    }
    pieces.clear();
}

std::vector<std::string> formatMapPieces(int checkpointIteration) {
    const DefinedArithmetic arithmetic;
    std::vector<std::string> pieces;
    auto piecesWanted = [&](std::size_t n) {
        const std::lock_guard<std::mutex> hold(textPoolLock);
        std::vector<std::string>& pool = textPool();
        while (pieces.size() < n) {
            if (pool.empty()) {
                pieces.emplace_back();
            } else {
                pieces.push_back(std::move(pool.back()));
                pool.pop_back();
            }
        }
    };
    piecesWanted(1);
    if (checkpointIteration >= 0) pieces[0] += "# " + std::to_string(checkpointIteration) + "\n";
    appendSizeLine(pieces[0]);
    const int rows = xSizeOfMap > 0 && ySizeOfMap > 0 ? xSizeOfMap : 0;
    if (rows == 0) return pieces;
    // Every row's text depends on its weights alone, so rows are formatted
    // in parallel, a few pieces per thread to even out their lengths.
    const double numbers = static_cast<double>(mapNodeCount()) * (DIMENSION + 2);
    const int threads = threadsForWork(numbers, 1 << 14);
    const int parts = std::min(rows, threads == 1 ? 1 : 4 * threads);
    piecesWanted(1 + static_cast<std::size_t>(parts));
#pragma omp parallel if (threads > 1)
    {
        const DefinedArithmetic threadArithmetic;
#pragma omp for schedule(dynamic, 1)
        for (int p = 0; p < parts; ++p) {
            const int first = static_cast<int>(static_cast<long long>(rows) * p / parts);
            const int end = static_cast<int>(static_cast<long long>(rows) * (p + 1) / parts);
            // Built in a string of the thread's own: the string objects of
            // neighbouring pieces share cache lines, and every append writes
            // its string's length.
            std::string out = std::move(pieces[1 + static_cast<std::size_t>(p)]);
            out.reserve(static_cast<std::size_t>(end - first) * static_cast<std::size_t>(ySizeOfMap) *
                        (static_cast<std::size_t>(DIMENSION > 0 ? DIMENSION : 0) * 10 + 12));
            appendRows(out, first, end);
            pieces[1 + static_cast<std::size_t>(p)] = std::move(out);
        }
    }
    return pieces;
}

std::string formatMap() {
    const DefinedArithmetic arithmetic;
    std::string out;
    appendSizeLine(out);
    appendRows(out, 0, xSizeOfMap);
    return out;
}

void outputWeight(std::FILE* stream) {
    const std::string text = formatMap();
    std::fwrite(text.data(), 1, text.size(), stream);
}

std::string topologyWords(const MapTopology& topology) {
    if (topology.isPlain()) return "";
    return std::string(gridName(topology.grid)) + (topology.toroidal ? " toroidal" : "");
}

// ---------------------------------------------------------------------------
// Map reader

namespace {

// True for the characters that end every number of a map: those that "%d"
// and "%lf" skip, and the NUL byte, which no number holds.
inline bool endsNumber(char c) { return isScanSpace(c) || c == '\0'; }

// True when the number that strtod took from [start, end) is only the
// front of a longer one that breaks off: "0x" without a hex digit, an
// exponent mark without digits ("1e", "2.5E+", "0x1p"), or "inf" followed by
// part of "infinity". The conversion "%lf" reads such text on and fails, so
// the map reader refuses it too, wherever it stands; text after a whole
// number ("2garbage") ends it, as for "%lf".
bool endsInsideANumber(const char* start, const char* end) {
    const auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    const char* digits = start + (*start == '-' || *start == '+');
    const char next = lower(*end);
    const bool hex = end - digits > 1 && digits[0] == '0' && lower(digits[1]) == 'x';
    if (lower(*digits) == 'i') {  // inf or infinity
        if (end - digits != 3) return false;
        const char* rest = "inity";
        std::size_t n = 0;
        while (rest[n] != '\0' && lower(end[n]) == rest[n]) ++n;
        return n > 0;
    }
    if (lower(*digits) == 'n') return false;  // nan, nan(...)
    if (next == 'x') return end - digits == 1 && digits[0] == '0';
    return hex ? next == 'p' : next == 'e';
}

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
            if (end != start && !endsInsideANumber(start, end)) {
                pos_ += static_cast<std::size_t>(end - start);
                return value;
            }
        }
        failMissing(what());
    }

    // The word that follows on the line of the number just read, whole, or ""
    // when the line goes on with a number or ends.
    // A word must stand apart from what goes before it.
    std::string_view wordOnLine() {
        const std::size_t start = pos_;
        for (;;) {
            while (pos_ < text_.size() && text_[pos_] != '\n' && isScanSpace(text_[pos_])) ++pos_;
            if (pos_ < text_.size() || !readMore()) break;
        }
        if (pos_ >= text_.size() || pos_ == start) return {};
        const char c = text_[pos_];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return {};
        haveNumber();
        std::size_t end = pos_;
        while (end < text_.size() && !endsNumber(text_[end])) ++end;
        return std::string_view(text_).substr(pos_, end - pos_);
    }

    // Takes `word` when it is the word that follows on the line.
    bool takeWordOnLine(std::string_view word) {
        const std::size_t start = pos_;
        if (wordOnLine() != word) {
            pos_ = start;
            return false;
        }
        pos_ += word.size();
        return true;
    }

    std::size_t position() const { return pos_; }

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
        raiseError(ErrorKind::input, source_ + ": line " + std::to_string(lineOf(at)) + ": " + message);
    }

private:
    // Appends the stream's characters up to and including the next one that
    // ends a number (at most 64 KiB at a time). False at the end of the stream.
    bool readMore() {
        if (stream_ == nullptr || ended_) return false;
        std::size_t got = 0;
        int c = 0;
        try {
            while (got < (1u << 16) && (c = getc_unlocked(stream_)) != EOF) {
                text_.push_back(static_cast<char>(c));
                ++got;
                if (endsNumber(static_cast<char>(c))) break;
            }
        } catch (const std::bad_alloc&) {
            raiseError(ErrorKind::memory,
                       "out of memory: cannot hold the text of a number on line " +
                           std::to_string(lineOf(text_.size())) + " of " + source_);
        }
        if (c == EOF) {
            ended_ = true;
            if (std::ferror(stream_)) raiseFileError(ErrorKind::fileRead, source_, "read the map", errno);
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
            raiseError(ErrorKind::inputEndsEarly, source_ + ": the map ends early: " + what + " is missing");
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

void readMap(MapTextReader& reader, const std::string& sourceName, MapTopologies topologies) {
    // strtod rounds to the thread's rounding mode.
    const DefinedArithmetic arithmetic;
    if (reader.atEnd())
        raiseError(ErrorKind::inputEndsEarly,
                   sourceName + ": the map is empty; it must begin with its numbers of rows and columns");
    if (reader.atHash())
        raiseError(ErrorKind::input,
                   sourceName +
                       ": the map begins with \"#\", the header line of a checkpoint file; "
                       "remove that first line (\"# t\") to start from the map the checkpoint holds");
    const int rows = reader.readInteger("the number of rows");
    const int columns = reader.readInteger("the number of columns");
    // The words of the map's topology, when it is not the plain one.
    const std::size_t wordsAt = reader.position();
    MapTopology topology;
    if (reader.takeWordOnLine(gridName(GridShape::hexagonal))) topology.grid = GridShape::hexagonal;
    else reader.takeWordOnLine(gridName(GridShape::rectangular));
    topology.toroidal = reader.takeWordOnLine("toroidal");
    if (!topology.isPlain() && topologies == MapTopologies::refused)
        reader.fail(wordsAt, "a " + std::string(topology.toroidal ? "toroidal " : "") +
                                 std::string(gridName(topology.grid)) +
                                 " map; somtrain trains flat rectangular maps only (somtool train trains it)");
    if (topology.grid == GridShape::hexagonal && topology.toroidal && rows % 2 != 0)
        reader.fail(wordsAt, "a toroidal hexagonal map has an even number of rows, not " + std::to_string(rows) +
                                 ", so that its rows' shifts alternate across the seam");
    if (rows > MaxMapSize)
        raiseError(ErrorKind::input,
                   sourceName + ": the map has " + std::to_string(rows) + " rows, more than MaxMapSize (" +
                       std::to_string(MaxMapSize) + ")");
    if (columns > MaxMapSize)
        raiseError(ErrorKind::input,
                   sourceName + ": the map has " + std::to_string(columns) + " columns, more than MaxMapSize (" +
                       std::to_string(MaxMapSize) + ")");
    xSizeOfMap = rows;
    ySizeOfMap = columns;
    useMapTopology(topology);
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
    readMap(reader, sourceName, MapTopologies::read);
}

void initializeWeight(std::FILE* stream, const char* sourceName, MapTopologies topologies) {
    const std::string name(sourceName);
    MapTextReader reader(stream, name);
    readMap(reader, name, topologies);
}

// ---------------------------------------------------------------------------
// Map files

const char* checkpointFileName(int iteration) { return iteration % 2 != 0 ? "weight.odd" : "weight.even"; }

void writeMapFile(const char* name, int checkpointIteration) {
    std::vector<std::string> pieces = formatMapPieces(checkpointIteration);
    replaceFileContents(name, pieces);
    recycleMapText(std::move(pieces));
}

void startMapFile(const char* name, int checkpointIteration) {
    // The text is made once the file before is written and its storage given
    // back; a failed write ends the run before any later file is begun.
    finishFileReplacements();
    startFileReplacement(name, formatMapPieces(checkpointIteration), recycleMapText);
}

void finishMapFiles() { endFileReplacements(); }
