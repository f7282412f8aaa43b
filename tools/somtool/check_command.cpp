// somtool check: param.dat and the data files read as somtrain reads them,
// and a report of what would train without a word but not as meant.
//
// Exit status 0 when nothing is found, 1 with findings, 2 on an error.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_support.h"
#include "commands.h"
#include "data_file_survey.h"
#include "data_files.h"
#include "index_column.h"
#include "maps/file_access.h"
#include "parameters.h"
#include "program_start.h"
#include "table_reader.h"
#include "table_shape.h"

namespace {

// Values beyond this lose whole units in a double, and swamp every other
// component's share of a distance.
constexpr double extremeValue = 1e15;

// A spread of the largest component's beyond this many times the smallest's
// lets the first decide the winners alone.
constexpr double spreadFactor = 100;

struct Report {
    std::string text;
    int findings = 0;
    void finding(const std::string& line) {
        text += line + "\n";
        ++findings;
    }
};

// "(and 3 more lines)" after the first of `count` occurrences.
std::string more(long long count, const char* what) {
    if (count <= 1) return "";
    return " (and " + std::to_string(count - 1) + " more " + what + (count == 2 ? ")" : "s)");
}

const char* const rowNumbersNote =
    "row numbers or names, as R's write.csv and pandas' to_csv write them first, which train as a component";

// The first column of a table given as a data file, which convert would
// make a component: row numbers or names, by the header's name for it or
// by its count.
void checkTableIndex(const std::string& path, const std::string& head, char delimiter, Report& report) {
    // The head may end inside a row: only whole lines are read.
    const std::size_t lastEnd = head.rfind('\n');
    if (lastEnd == std::string::npos) return;
    TableFormat format;
    format.delimiter = delimiter;
    format.header = true;
    Table table;
    try {
        table = readTable(head.substr(0, lastEnd + 1), format, path);
    } catch (const std::runtime_error&) {
        return;  // a quoted cell that the head cuts: nothing to say of it
    }
    const IndexColumn index = findIndexColumn(table);
    if (index.kind == IndexColumn::counting || index.kind == IndexColumn::named)
        report.finding(path + ":1: " + describeIndexColumn(index, table) + ": " + rowNumbersNote +
                       "; somtool convert --drop-index leaves the column out");
}

// A map file (its first line two integers, its second a node's coordinates)
// or a table of delimited cells, which the loader would read as records.
void checkShape(const std::string& path, Report& report) {
    const std::string head = fileHead(path);
    int a = 0, b = 0, c = 0, d = 0;
    const std::size_t firstEnd = head.find('\n');
    const std::size_t secondEnd = firstEnd == std::string::npos ? std::string::npos : head.find('\n', firstEnd + 1);
    if (secondEnd != std::string::npos) {
        char rest = 0;
        std::string first = head.substr(0, firstEnd);
        const std::string second = head.substr(firstEnd + 1, secondEnd - firstEnd - 1);
        // The words of a map's topology after its sizes, as a map file writes them.
        for (const char* words : {" hexagonal toroidal", " rectangular toroidal", " hexagonal"}) {
            const std::size_t at = first.find(words);
            if (at != std::string::npos && first.find_first_not_of(" \t\r", at + std::strlen(words)) == std::string::npos) {
                first.resize(at);
                break;
            }
        }
        if (std::sscanf(first.c_str(), "%d %d %c", &a, &b, &rest) == 2 &&
            std::sscanf(second.c_str(), "%d %d %c", &c, &d, &rest) == 2 && c == 0 && d == 0 && a > 0 && b > 0) {
            report.finding(path + ":1: looks like a map file (" + std::to_string(a) + " rows and " +
                           std::to_string(b) + " columns, then node (0, 0)), not a data file");
            return;
        }
    }
    const TableShape shape = tableShape(head);
    if (shape.table || shape.headerRow) {
        const std::string cells = shape.table ? std::string(" of cells separated by ") +
                                                    (shape.delimiter == '\t' ? "tabs" : std::string("'") + shape.delimiter + "'")
                                              : std::string();
        report.finding(path + ":1: looks like a table" + cells + (shape.headerRow ? " with a header row" : "") +
                       ", not a data file: somtool convert" + (shape.headerRow ? " --header" : "") +
                       " makes a data file of it");
        if (shape.table && shape.headerRow) checkTableIndex(path, head, shape.delimiter, report);
    }
}

void checkText(const std::string& path, int records, Report& report) {
    const FileSurvey survey = surveyDataFile(path, records);
    const long long perRecord = 2 + static_cast<long long>(NumberOfLines);
    const long long used = static_cast<long long>(records) * perRecord;
    report.text += path + ": " + std::to_string(records) + (records == 1 ? " record" : " records") + "\n";
    if (survey.lastTextLine > used) {
        const long long unread = (survey.lastTextLine - used + perRecord - 1) / perRecord;
        report.finding(path + ":" + std::to_string(used + 1) + ": MaxNumberOfData (" + std::to_string(MaxNumberOfData) +
                       ") leaves the rest of the file unread: about " + std::to_string(unread) + " more record" +
                       (unread == 1 ? "" : "s") + ", " + std::to_string(survey.lastTextLine - used) + " lines");
    }
    if (survey.shortLine.count > 0)
        report.finding(path + ":" + std::to_string(survey.shortLine.line) + ": the data line supplies " +
                       std::to_string(survey.shortLine.numbers) + " of NumberOfDataInLine (" +
                       std::to_string(NumberOfDataInLine) + ") numbers; zeros fill the rest" +
                       more(survey.shortLine.count, "line"));
    if (survey.exponent.count > 0)
        report.finding(path + ":" + std::to_string(survey.exponent.line) + ": \"" + survey.exponent.example +
                       "\" is read as several numbers: the data files have no exponent form (somtool convert "
                       "rewrites it)" + more(survey.exponent.count, "line"));
    if (survey.plusSign.count > 0)
        report.finding(path + ":" + std::to_string(survey.plusSign.line) + ": \"" + survey.plusSign.example +
                       "\": a '+' is no part of a number in the data files; it separates numbers" +
                       more(survey.plusSign.count, "line"));
    if (survey.digitGroups.count > 0)
        report.finding(path + ":" + std::to_string(survey.digitGroups.line) + ": \"" + survey.digitGroups.example +
                       "\" is read as one number per digit group: commas separate numbers" +
                       more(survey.digitGroups.count, "line"));
    if (survey.decimalComma.count > 0)
        report.finding(path + ":" + std::to_string(survey.decimalComma.line) + ": \"" + survey.decimalComma.example +
                       "\": every number has a decimal comma, which separates numbers: each is read as two" +
                       more(survey.decimalComma.count, "line"));
}

std::string shortNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

// Values that are not finite or beyond extremeValue, in each file.
void checkValues(const std::vector<std::string>& paths, Report& report) {
    const long long perRecord = 2 + static_cast<long long>(NumberOfLines);
    for (int f = 0; f < numberOfFiles; ++f) {
        long long nonFinite = 0, extreme = 0;
        std::string firstNonFinite, firstExtreme;
        for (int r = 0; r < numberOfData[f]; ++r) {
            for (int k = 0; k < DIMENSION; ++k) {
                const double v = input[f][r][k];
                const bool finite = std::isfinite(v);
                if (finite && std::fabs(v) <= extremeValue) continue;
                const std::string where = paths[f] + ":" + std::to_string(1 + r * perRecord) + ": record " +
                                          std::to_string(r) + ", component " + std::to_string(k) + ": ";
                if (!finite && nonFinite++ == 0) firstNonFinite = where;
                if (finite && extreme++ == 0) firstExtreme = where + shortNumber(v);
            }
        }
        if (nonFinite > 0)
            report.finding(firstNonFinite + "the value is not finite (too many digits for a double)" +
                           more(nonFinite, "value"));
        if (extreme > 0)
            report.finding(firstExtreme + " is beyond " + shortNumber(extremeValue) + more(extreme, "value"));
    }
}

// A first component that counts by one over a file's records: the row
// numbers of the table the file was made from.
void checkRowNumbers(const std::vector<std::string>& paths, Report& report) {
    if (DIMENSION < 1 || NumberOfLines < 1) return;
    for (int f = 0; f < numberOfFiles; ++f) {
        std::vector<double> first;
        for (int r = 0; r < numberOfData[f]; ++r) first.push_back(input[f][r][0]);
        if (!countsByOne(first)) continue;
        report.finding(paths[f] + ":3: component 0 counts " + shortNumber(first[0]) + ", " + shortNumber(first[1]) +
                       ", " + shortNumber(first[2]) + ", ... over the records: " + rowNumbersNote +
                       "; somtool convert --drop-index leaves that column of the table out");
    }
}

// Components whose standard deviations differ by more than spreadFactor.
void checkSpreads(Report& report) {
    long long count = 0;
    std::vector<double> sum(static_cast<std::size_t>(DIMENSION), 0.0), squares(sum);
    for (int f = 0; f < numberOfFiles; ++f)
        for (int r = 0; r < numberOfData[f]; ++r, ++count)
            for (int k = 0; k < DIMENSION; ++k) sum[k] = sum[k] + input[f][r][k];
    if (count < 2) return;
    for (int f = 0; f < numberOfFiles; ++f)
        for (int r = 0; r < numberOfData[f]; ++r)
            for (int k = 0; k < DIMENSION; ++k) {
                const double d = input[f][r][k] - sum[k] / static_cast<double>(count);
                squares[k] = squares[k] + d * d;
            }
    int widest = -1, narrowest = -1;
    std::vector<double> spread(static_cast<std::size_t>(DIMENSION));
    for (int k = 0; k < DIMENSION; ++k) {
        spread[k] = std::sqrt(squares[k] / static_cast<double>(count));
        if (!(spread[k] > 0) || !std::isfinite(spread[k])) continue;
        if (widest < 0 || spread[k] > spread[widest]) widest = k;
        if (narrowest < 0 || spread[k] < spread[narrowest]) narrowest = k;
    }
    if (widest < 0 || spread[widest] <= spreadFactor * spread[narrowest]) return;
    report.finding("records: component " + std::to_string(widest) + " spreads " +
                   shortNumber(spread[widest] / spread[narrowest]) + " times as much as component " +
                   std::to_string(narrowest) + " (standard deviations " + shortNumber(spread[widest]) + " and " +
                   shortNumber(spread[narrowest]) + "): the widest components decide the winners; somtool convert "
                   "--scale zscore gives every column the same weight");
}

// Reads the parameter file and the data files as the trainer does (an error
// there is raised as the trainer's) and reports on them.
Report checkDataFiles(const std::string& paramFile, const std::vector<std::string>& dataFiles) {
    loadParameters(paramFile);
    Report report;
    // Records shorter than DIMENSION: the last components are always 0.
    const long long supplied = static_cast<long long>(NumberOfLines) * NumberOfDataInLine;
    if (supplied < DIMENSION)
        report.finding(paramFile + ": NumberOfLines (" + std::to_string(NumberOfLines) + ") times NumberOfDataInLine (" +
                       std::to_string(NumberOfDataInLine) + ") is " + std::to_string(supplied) + ", less than DIMENSION (" +
                       std::to_string(DIMENSION) + "): the last components of every record are always 0");
    for (const std::string& path : dataFiles) checkShape(path, report);
    // The data files as the trainer loads them. When that fails, what was
    // found before (a table given as a data file, say) still goes out, ahead
    // of the error.
    try {
        loadTrainingSet(dataFiles);
    } catch (const std::runtime_error&) {
        writeOutput("", report.text);
        throw;
    }
    long long records = 0;
    for (int f = 0; f < numberOfFiles; ++f) {
        checkText(dataFiles[f], numberOfData[f], report);
        records += numberOfData[f];
    }
    // The trainer runs on no record without a word, and its map stays put.
    if (records == 0) report.finding("records: none; every iteration would leave the map as it was");
    checkRowNumbers(dataFiles, report);
    checkValues(dataFiles, report);
    checkSpreads(report);
    return report;
}

int check(int argc, char** argv) {
    const ParsedArguments arguments = parseArguments("check", argc, argv, {paramOption});
    if (arguments.help) return showHelp("check");
    const Report report = checkDataFiles(paramPath(arguments), arguments.operands);
    writeOutput("", report.text);
    return report.findings > 0 ? 1 : 0;
}

}  // namespace

int runCheck(int argc, char** argv) {
    // An error is status 2, so that 1 always means findings.
    return runReportingErrors([&] { return check(argc, argv); }, 2);
}
