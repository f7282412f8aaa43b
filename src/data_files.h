// Data files: records of two header lines and NumberOfLines data lines, and
// the number scanner that takes the values out of a data line.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The training set, one entry per data file of the command line. Each program
// that trains or reads records defines these (the trainer in its driver).
extern int numberOfFiles;      // data files, in command-line order
extern int* numberOfData;      // records loaded from each data file
extern double*** input;        // input[f][r][k]: component k of record r of file f

// The run parameters that shape the records of a data file.
struct RecordLayout {
    int dimension = 0;   // DIMENSION: components of a record
    int dataInLine = 0;  // NumberOfDataInLine: numbers taken from a data line
    int lines = 0;       // NumberOfLines: data lines of a record
    int maxData = 0;     // MaxNumberOfData: most records taken from one file
};

// The layout that the run parameters set; every loader below takes it unless
// given another.
RecordLayout recordLayout();

// The number scanner. Stores the numbers of the zero-terminated `line` into
// out[0], out[1], ... (at most NumberOfDataInLine of them). A number is an
// optional minus sign, digits, and optionally a decimal point and digits; its
// value is formed digit by digit in double arithmetic, so 0.3 gives
// 0.30000000000000004. Every other character separates numbers.
void getValue(const char* line, double* out);

// As getValue, over the first `length` characters of `line` (the line still
// ends at its first zero byte). Returns how many numbers it stored.
int scanValues(const char* line, std::size_t length, double* out, int limit);

// The record loader. Reads the records of the open data file `stream` into
// `slots`, which it allocates and grows as records arrive, and returns how
// many it loaded (at most MaxNumberOfData). Components that no number reaches
// are 0.0. Blank lines after the last complete record are ignored; a record
// cut short by the end of the file otherwise raises an error naming `path` and
// the line. Once MaxNumberOfData records are taken the rest of the file is
// not read. A read that fails is a "cannot read" error.
int getData(std::FILE* stream, double**& slots, const char* path, const RecordLayout& layout = recordLayout());

// The record loader for a regular file open as `fd`: the same records, the
// same errors and the same limits as getData, but the file read in parts on
// all threads: one pass counts the lines of each part, a second scans the
// records that begin in each. Where the bytes read disagree with the size the
// file system gives (files of /proc and /sys, a file that grows or shrinks
// meanwhile), the file is read as a stream instead, to its real end.
int loadRecordsInParallel(int fd, double**& slots, const char* path, const RecordLayout& layout = recordLayout());

// As loadRecordsInParallel, for the records from byte `start` on (where a
// record begins), at most `limit` of them; line numbers in its errors count
// from `start`. The distributed trainer loads each process's share with it.
int loadRecordRange(int fd, long long start, int limit, double**& slots, const char* path,
                    const RecordLayout& layout = recordLayout());

// Raises the error of a record that the end of the file cuts short: record
// `record` begins on line `firstLine` (from 1) and has `linesHad` of its
// `linesPerRecord` lines.
[[noreturn]] void raiseRecordCutShort(const std::string& path, long long firstLine, long long record,
                                      long long linesHad, long long linesPerRecord);

// Frees every record vector and slot array that getData has handed out, so
// that a process loading many files (a test, a tool, a fuzzer) can start
// afresh. The trainer never calls it: its records live until it ends.
void releaseRecords();

// Opens and loads the data file at `path` (a folder or an unreadable file is an
// error) into `slots`; returns the number of records. A regular file is read
// by the parallel loader, anything else (a pipe, a device) as a stream.
int loadDataFile(const char* path, double**& slots, const RecordLayout& layout = recordLayout());
