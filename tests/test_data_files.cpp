// The record loader: record structure, the limit of records, lines of any
// length, zero-filled components, and records cut short by the end of a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "data_files.h"
#include "fixtures.h"

namespace {

struct Loaded {
    int count = 0;
    std::vector<std::vector<double>> records;
};

Loaded load(const std::string& text, const Parameters& p) {
    setParameters(p);
    static const auto directory = scratchDirectory("data-files");
    const auto path = directory / "records.dat";
    writeFile(path, text);
    double** slots = nullptr;
    Loaded loaded;
    loaded.count = loadDataFile(path.c_str(), slots);
    for (int r = 0; r < loaded.count; ++r)
        loaded.records.emplace_back(slots[r], slots[r] + p.dimension);
    return loaded;
}

std::string loadError(const std::string& text, const Parameters& p) {
    try {
        load(text, p);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "accepted";
}

const std::string eightLines = "head 1\nhead 2 99\n1 2 3\n4 5 6\nh\nh\n7 8 9\n10 11 12\n";
const Parameters sixByTwo = {.dimension = 6, .dataInLine = 3, .lines = 2, .maxData = 500};

TEST(RecordLoader, EightLineExample) {
    const Loaded all = load(eightLines, sixByTwo);
    ASSERT_EQ(all.count, 2);
    EXPECT_EQ(all.records[0], (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(all.records[1], (std::vector<double>{7, 8, 9, 10, 11, 12}));
    for (int limit : {2, 1, 0}) {
        Parameters p = sixByTwo;
        p.maxData = limit;
        EXPECT_EQ(load(eightLines, p).count, limit);
    }
    EXPECT_EQ(load("", sixByTwo).count, 0);
}

// A byte order mark at the start of the file (a spreadsheet's or an
// editor's) stands in the first header line, which the loader skips.
TEST(RecordLoader, ByteOrderMarkInTheFirstHeaderLineIsSkipped) {
    const Loaded marked = load("\xEF\xBB\xBF" + eightLines, sixByTwo);
    ASSERT_EQ(marked.count, 2);
    EXPECT_EQ(marked.records[0], (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(marked.records[1], (std::vector<double>{7, 8, 9, 10, 11, 12}));
}

TEST(RecordLoader, ComponentsNoNumberReachesAreZero) {
    // Short data lines, extra numbers, and DIMENSION beyond the data lines.
    const Loaded loaded = load("h\nh\n1 2 3 4\n5\n", {.dimension = 8, .dataInLine = 3, .lines = 2});
    ASSERT_EQ(loaded.count, 1);
    EXPECT_EQ(loaded.records[0], (std::vector<double>{1, 2, 3, 5, 0, 0, 0, 0}));
}

TEST(RecordLoader, LineEndsOfEveryKind) {
    const Loaded crlf = load("h\r\nh\r\n1 2 3\r\n4 5\r\n", sixByTwo);
    const Loaded lastLineWithoutEnd = load("h\nh\n1 2 3\n4 5", sixByTwo);
    ASSERT_EQ(crlf.count, 1);
    ASSERT_EQ(lastLineWithoutEnd.count, 1);
    EXPECT_EQ(crlf.records[0], (std::vector<double>{1, 2, 3, 4, 5, 0}));
    EXPECT_EQ(lastLineWithoutEnd.records[0], crlf.records[0]);
}

TEST(RecordLoader, LongLinesAreReadWhole) {
    // Far beyond any fixed line buffer: the numbers stay whole and every later
    // record keeps its place.
    const std::string header(30000, 'h');
    const std::string text = header + "\nh\n" + std::string(20000, ' ') + "12 34 56\n1 1 1\n" +
                             "h\nh\n7 8 9\n10 11 12\n";
    const Loaded loaded = load(text, sixByTwo);
    ASSERT_EQ(loaded.count, 2);
    EXPECT_EQ(loaded.records[0], (std::vector<double>{12, 34, 56, 1, 1, 1}));
    EXPECT_EQ(loaded.records[1], (std::vector<double>{7, 8, 9, 10, 11, 12}));
}

TEST(RecordLoader, BlankLinesInAndAfterRecords) {
    const Parameters p = {.dimension = 2, .dataInLine = 2, .lines = 1};
    // Blank lines after the last record make no record.
    EXPECT_EQ(load("h\nh\n1 2\n\n", p).count, 1);
    EXPECT_EQ(load("h\nh\n1 2\n \t\r\n\n", p).count, 1);
    // A complete record of blank lines is a record of zeros.
    const Loaded blank = load("h\nh\n1 2\n\n\n\n", p);
    ASSERT_EQ(blank.count, 2);
    EXPECT_EQ(blank.records[1], (std::vector<double>{0, 0}));
    // A blank line inside a record is part of it.
    const Loaded inside = load("h\n\n3 4\n", p);
    ASSERT_EQ(inside.count, 1);
    EXPECT_EQ(inside.records[0], (std::vector<double>{3, 4}));
}

TEST(RecordLoader, RecordCutShortIsAnError) {
    const Parameters p = {.dimension = 4, .dataInLine = 2, .lines = 2};
    EXPECT_NE(loadError("h\nh\n1\n2\nnext\n", p).find("records.dat:5: record 1 is cut short"), std::string::npos);
    EXPECT_NE(loadError("h\nh\n1\n2\nh\nh\n", p).find("records.dat:5:"), std::string::npos);
    EXPECT_NE(loadError("h\nh\n1\n", p).find("records.dat:1: record 0"), std::string::npos);
    // Blank start, then text: not a blank remainder.
    EXPECT_NE(loadError("\n\n3\n", p).find("records.dat:1:"), std::string::npos);
}

TEST(RecordLoader, NothingBeyondTheLimitIsRead) {
    Parameters p = {.dimension = 2, .dataInLine = 2, .lines = 1, .maxData = 1};
    EXPECT_EQ(load("h\nh\n1 2\ncut short record\n", p).count, 1);
    p.maxData = 0;
    EXPECT_EQ(load("h\n", p).count, 0);
}

TEST(RecordLoader, RangeFromAnOffset) {
    // Each process of the distributed trainer loads the records from where its
    // share begins, as many as it owns; the rest of the file is not its own.
    setParameters(sixByTwo);
    const auto path = scratchDirectory("data-range") / "records.dat";
    writeFile(path, eightLines + "h\ncut short\n");
    const long long secondRecord = std::string("head 1\nhead 2 99\n1 2 3\n4 5 6\n").size();
    std::FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    struct Case {
        long long start;
        int limit;
        std::vector<std::vector<double>> records;
    };
    const std::vector<Case> cases = {
        {0, 1, {{1, 2, 3, 4, 5, 6}}},
        {0, 2, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}},
        {secondRecord, 1, {{7, 8, 9, 10, 11, 12}}},
        {secondRecord, 0, {}},
    };
    for (const Case& c : cases) {
        double** slots = nullptr;
        const int count = loadRecordRange(fileno(file), c.start, c.limit, slots, path.c_str());
        ASSERT_EQ(count, static_cast<int>(c.records.size())) << c.start << " " << c.limit;
        for (int r = 0; r < count; ++r)
            EXPECT_EQ(std::vector<double>(slots[r], slots[r] + 6), c.records[static_cast<std::size_t>(r)]);
    }
    std::fclose(file);
}

TEST(RecordLoader, RecordsOfNoDataLine) {
    const Loaded loaded = load("a\nb\nc\nd\n", {.dimension = 1, .dataInLine = 1, .lines = 0});
    ASSERT_EQ(loaded.count, 2);
    EXPECT_EQ(loaded.records[1], (std::vector<double>{0}));
}

TEST(RecordLoader, UnreadableFiles) {
    double** slots = nullptr;
    setParameters(sixByTwo);
    const auto directory = scratchDirectory("data-unreadable");
    EXPECT_THROW(loadDataFile((directory / "absent.dat").c_str(), slots), std::runtime_error);
    Parameters noRecord = sixByTwo;
    noRecord.maxData = 0;
    setParameters(noRecord);
    try {
        loadDataFile(directory.c_str(), slots);
        ADD_FAILURE() << "a directory was accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("is a directory"), std::string::npos);
    }
}

}  // namespace
