#include "record_share.h"

#include <mpi.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "data_files.h"
#include "training_set_loader.h"
#include "file_window.h"
#include "parameters.h"
#include "run_error.h"
#include "text_input.h"

namespace {

struct Place {
    int rank = 0;
    int processes = 1;
};

Place worldPlace() {
    Place place;
    MPI_Comm_rank(MPI_COMM_WORLD, &place.rank);
    MPI_Comm_size(MPI_COMM_WORLD, &place.processes);
    return place;
}

// The part of data file `file` that lies in this process's byte range, and
// what the line-end count found there.
struct Piece {
    int file = 0;
    off_t begin = 0;
    off_t end = 0;
    bool afterLineEnd = true;  // the byte before `begin` ends a line (or begin is 0)
    bool endsWithLineEnd = false;  // the byte at end - 1 ends a line
};

// What all processes know of one data file after the count.
struct FileLayout {
    long long lines = 0;     // lines of the file, a last one without a line end included
    long long complete = 0;  // complete records
    long long taken = 0;     // records the loader takes: at most MaxNumberOfData
    bool tailToCheck = false;  // an unfinished record follows the last taken one
};

long long ceilDivide(long long a, long long b) { return (a + b - 1) / b; }

// Byte range [low, high) of the concatenated files for `rank`.
void byteRange(long long total, const Place& place, long long& low, long long& high) {
    // total * r / processes without overflow.
    const long long whole = total / place.processes;
    const long long rest = total % place.processes;
    const auto share = [&](int r) { return whole * r + rest * r / place.processes; };
    low = share(place.rank);
    high = share(place.rank + 1);
}

// Index of the first line that begins at or after `offset`, from the number
// of line ends of the file before it and whether the byte before it ends a
// line.
long long firstLineFrom(off_t offset, long long lineEndsBefore, bool byteBeforeEndsLine) {
    if (offset == 0) return 0;
    // Line j > 0 begins right after the j-th line end; it begins before
    // `offset` exactly when that line end lies before offset - 1.
    return lineEndsBefore - (byteBeforeEndsLine ? 1 : 0) + 1;
}

void checkUnfinishedRecord(const DataFileHandle& file, off_t offset, long long firstLine, long long lines,
                           long long record, long long linesPerRecord) {
    std::FILE* stream = file.openLines(offset, lines);
    std::string line;
    bool allBlank = true;
    long long read = 0;
    while (read < lines && readWholeLine(stream, line)) {
        ++read;
        allBlank = allBlank && isBlankLine(line);
    }
    const int error = std::ferror(stream) != 0 ? errno : 0;
    std::fclose(stream);
    if (error != 0) raiseFileError(ErrorKind::fileRead, file.path(), "read", error);
    if (read != lines)
        raiseError(ErrorKind::fileRead, file.path() + ": the file became shorter while it was read", 0, file.path());
    if (allBlank) return;
    raiseRecordCutShort(file.path(), firstLine + 1, record, lines, linesPerRecord);
}

// The sizes of the data files, from the first process, which also finds the
// files that cannot be opened, in command-line order. Files from the first
// such one on count as empty: its failure ends the run unless an earlier file
// fails first.
std::vector<long long> shareFileSizes(const std::vector<std::string>& paths, const Place& place,
                                      StageFailure& failure) {
    const int files = static_cast<int>(paths.size());
    std::vector<long long> sizes(static_cast<std::size_t>(files), 0);
    if (place.rank == 0) {
        for (int f = 0; f < files; ++f) {
            const bool opened = failure.attempt(failureOrder(f, 0), [&] {
                sizes[static_cast<std::size_t>(f)] = DataFileHandle(paths[static_cast<std::size_t>(f)]).size();
            });
            if (!opened) break;
        }
    }
    if (files > 0) MPI_Bcast(sizes.data(), files, MPI_LONG_LONG, 0, MPI_COMM_WORLD);
    return sizes;
}

// A process reads no file at or after one where it has met a failure.
bool beforeOwnFailure(const StageFailure& failure, int f) { return failure.order() > failureOrder(f, 0); }

// What the first pass found on this process: the pieces of its byte range,
// and counts[f], the line ends in its piece of file f, with counts[files + f]
// 1 where the piece holds the last byte of file f and that byte ends no line.
struct OwnCount {
    std::vector<Piece> pieces;
    std::vector<long long> counts;
};

// The first pass: the line ends of this process's byte range, file by file.
OwnCount countOwnLineEnds(const std::vector<std::string>& paths, const std::vector<long long>& sizes,
                          const Place& place, StageFailure& failure) {
    const int files = static_cast<int>(paths.size());
    long long total = 0;
    std::vector<long long> fileStart(static_cast<std::size_t>(files), 0);
    for (int f = 0; f < files; ++f) {
        fileStart[static_cast<std::size_t>(f)] = total;
        total += sizes[static_cast<std::size_t>(f)];
    }
    long long low = 0;
    long long high = 0;
    byteRange(total, place, low, high);
    OwnCount own;
    own.counts.assign(2 * static_cast<std::size_t>(files), 0);
    for (int f = 0; f < files && beforeOwnFailure(failure, f); ++f) {
        const long long start = fileStart[static_cast<std::size_t>(f)];
        const long long size = sizes[static_cast<std::size_t>(f)];
        const long long begin = std::max(low, start) - start;
        const long long end = std::min(high, start + size) - start;
        if (begin >= end) continue;
        failure.attempt(failureOrder(f, 0), [&] {
            const DataFileHandle file(paths[static_cast<std::size_t>(f)]);
            if (file.size() != size)
                raiseError(ErrorKind::fileRead, file.path() + ": the file changed while it was read", 0, file.path());
            Piece piece{f, static_cast<off_t>(begin), static_cast<off_t>(end), true, false};
            own.counts[static_cast<std::size_t>(f)] = file.countLineEnds(piece.begin, piece.end);
            if (begin > 0) piece.afterLineEnd = file.isLineEnd(piece.begin - 1);
            piece.endsWithLineEnd = file.isLineEnd(piece.end - 1);
            if (end == size && !piece.endsWithLineEnd) own.counts[static_cast<std::size_t>(files + f)] = 1;
            own.pieces.push_back(piece);
        });
    }
    return own;
}

// The counts of all processes: those of the processes before this one, and
// the totals.
void sumCounts(const std::vector<long long>& counts, const Place& place, std::vector<long long>& before,
               std::vector<long long>& totals) {
    before.assign(counts.size(), 0);
    totals.assign(counts.size(), 0);
    if (counts.empty()) return;
    const int files = static_cast<int>(counts.size() / 2);
    // Integer counts: the order in which they are added changes nothing.
    MPI_Exscan(counts.data(), before.data(), files, MPI_LONG_LONG, MPI_SUM, MPI_COMM_WORLD);
    if (place.rank == 0) std::fill(before.begin(), before.end(), 0);
    MPI_Allreduce(counts.data(), totals.data(), 2 * files, MPI_LONG_LONG, MPI_SUM, MPI_COMM_WORLD);
}

// The layout of every file, the same on every process, from the totals of
// the count. `usable`: files whose records are loaded or whose tail is
// checked; `loadable`: files whose records are loaded.
std::vector<FileLayout> layOutFiles(const std::vector<std::string>& paths, const std::vector<long long>& totals,
                                    long long linesPerRecord, StageFailure& failure, int& usable, int& loadable) {
    const int files = static_cast<int>(paths.size());
    std::vector<FileLayout> layout(static_cast<std::size_t>(files));
    loadable = usable;
    long long records = 0;
    for (int f = 0; f < usable; ++f) {
        FileLayout& l = layout[static_cast<std::size_t>(f)];
        l.lines = totals[static_cast<std::size_t>(f)] + totals[static_cast<std::size_t>(files + f)];
        l.complete = l.lines / linesPerRecord;
        l.taken = std::min<long long>(l.complete, MaxNumberOfData);
        l.tailToCheck = l.complete < MaxNumberOfData && l.lines % linesPerRecord != 0;
        records += l.taken;
        if (!failure.attempt(failureAfterFile(f),
                             [&] { checkTrainingSetSize(records, paths[static_cast<std::size_t>(f)]); })) {
            loadable = f;
            usable = f + 1;
            break;
        }
    }
    return layout;
}

// Where the lines of a piece stand in its file.
struct PieceLines {
    long long lineEndsBefore = 0;  // line ends of the file before the piece
    long long lineEndsInside = 0;  // line ends in the piece
    long long linesPerRecord = 2;
};

// The second pass for one piece: the records whose first line begins in it
// (where `load` allows them), and the check of an unfinished record at the
// end of its file where that record begins in it. The records go into the
// training set and, in order, onto `share`.
void loadPiece(const std::string& path, const Piece& piece, const PieceLines& lines, const FileLayout& l,
               bool load, StageFailure& failure, std::vector<const double*>& share) {
    const int f = piece.file;
    const long long perRecord = lines.linesPerRecord;
    const long long firstLine = firstLineFrom(piece.begin, lines.lineEndsBefore, piece.afterLineEnd);
    const long long endLine =
        firstLineFrom(piece.end, lines.lineEndsBefore + lines.lineEndsInside, piece.endsWithLineEnd);
    const long long firstRecord = ceilDivide(firstLine, perRecord);
    const long long endRecord = ceilDivide(endLine, perRecord);
    const long long endTaken = load ? std::min(endRecord, l.taken) : firstRecord;
    const bool tailHere = l.tailToCheck && firstRecord <= l.complete && l.complete < endRecord;
    if (endTaken <= firstRecord && !tailHere) return;
    failure.attempt(failureOrder(f, 0), [&] {
        const DataFileHandle file(path);
        const off_t firstLineStart = file.nextLineStart(piece.begin);
        if (endTaken > firstRecord) {
            const off_t at = file.lineStart(firstLineStart, firstLine, firstRecord * perRecord);
            // The record loader of the single-process trainer, on this
            // process's records alone, scanned on all its threads.
            const int loaded = loadRecordRange(file.descriptor(), at, static_cast<int>(endTaken - firstRecord),
                                               input[f], path.c_str());
            if (loaded != endTaken - firstRecord)
                raiseError(ErrorKind::fileRead, path + ": the file changed while it was read", 0, path);
            numberOfData[f] = loaded;
            for (int r = 0; r < loaded; ++r) share.push_back(input[f][r]);
        }
        if (tailHere) {
            const long long tailLine = l.complete * perRecord;
            failure.attempt(failureOrder(f, tailLine + 1), [&] {
                const off_t at = file.lineStart(firstLineStart, firstLine, tailLine);
                checkUnfinishedRecord(file, at, tailLine, l.lines - tailLine, l.complete, perRecord);
            });
        }
    });
}

}  // namespace

std::vector<const double*> loadRecordShare(const std::vector<std::string>& paths, StageFailure& failure) {
    const Place place = worldPlace();
    const int files = static_cast<int>(paths.size());
    numberOfFiles = files;
    numberOfData = new int[static_cast<std::size_t>(files)]();
    input = new double**[static_cast<std::size_t>(files)]();

    const std::vector<long long> sizes = shareFileSizes(paths, place, failure);
    const OwnCount own = countOwnLineEnds(paths, sizes, place, failure);
    std::vector<long long> before;
    std::vector<long long> totals;
    sumCounts(own.counts, place, before, totals);
    // Files from the first one that failed somewhere on are not loaded.
    const long long earliest = failure.earliestOfAll();
    int usable = files;
    if (earliest != LLONG_MAX) usable = std::min(files, failureFile(earliest));
    const long long linesPerRecord = 2 + static_cast<long long>(std::max(NumberOfLines, 0));
    int loadable = 0;
    const std::vector<FileLayout> layout = layOutFiles(paths, totals, linesPerRecord, failure, usable, loadable);

    // Second pass: this process's records, by the record loader.
    std::vector<const double*> share;
    for (const Piece& piece : own.pieces) {
        if (piece.file >= usable || !beforeOwnFailure(failure, piece.file)) break;
        const std::string& path = paths[static_cast<std::size_t>(piece.file)];
        const PieceLines lines{before[static_cast<std::size_t>(piece.file)],
                               own.counts[static_cast<std::size_t>(piece.file)], linesPerRecord};
        loadPiece(path, piece, lines, layout[static_cast<std::size_t>(piece.file)], piece.file < loadable,
                  failure, share);
    }
    return share;
}
