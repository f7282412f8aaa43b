/*
 * Goes through the text of a data file line by line and collects, per kind of trap, the first
 * place it shows and the number of lines showing it. The file is mapped or read whole and cut into
 * parts at line starts. A first parallel pass counts newlines, which gives each part its first
 * line number and so its position within the records; a second surveys the lines. The part results
 * are then merged in file order, so the outcome does not depend on thread timing.
 */
#include "data_file_survey.h"

#include <fcntl.h>
#include <omp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "data_files.h"
#include "maps/file_access.h"
#include "parameters.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// [p, end) is digits; returns the end of the run.
const char* digits(const char* p, const char* end) {
    while (p < end && isDigit(*p)) ++p;
    return p;
}

// [+-]?(d+(.d*)?|.d+)[eE][+-]?d+
bool exponentForm(const char* p, const char* end) {
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* whole = digits(p, end);
    bool mantissa = whole > p;
    p = whole;
    if (p < end && *p == '.') {
        const char* fraction = digits(p + 1, end);
        // Digits on either side of the point are enough: "5.e3" and ".5e3" pass, ".e3" does not.
        mantissa = mantissa || fraction > p + 1;
        p = fraction;
    }
    if (!mantissa || p >= end || (*p != 'e' && *p != 'E')) return false;
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* exponent = digits(p, end);
    // The exponent must run to the end of the token. "5.1e+00" passes; "5.1e" and "5.1e3x" fail.
    return exponent > p && exponent == end;
}

// -?d{1,3}(,ddd)+(.d+)?
bool digitGroupForm(const char* p, const char* end) {
    if (p < end && *p == '-') ++p;
    const char* lead = digits(p, end);
    // A leading group of four or more digits rules out grouping, so "1234,567" is not taken for
    // one.
    if (lead == p || lead - p > 3) return false;
    p = lead;
    int groups = 0;
    while (p < end && *p == ',') {
        const char* group = digits(p + 1, end);
        if (group - (p + 1) != 3) return false;
        p = group;
        ++groups;
    }
    if (groups == 0) return false;
    if (p < end && *p == '.') {
        const char* fraction = digits(p + 1, end);
        if (fraction == p + 1) return false;
        p = fraction;
    }
    return p == end;
}

// -?d+,d+
bool decimalCommaForm(const char* p, const char* end) {
    if (p < end && *p == '-') ++p;
    const char* whole = digits(p, end);
    // Only one comma fits this form: in "1,234,567" the fraction stops at the second comma, short
    // of the end. "1,234" fits both this form and digitGroupForm, and surveyDataLine decides
    // between them.
    if (whole == p || whole >= end || *whole != ',') return false;
    const char* fraction = digits(whole + 1, end);
    return fraction > whole + 1 && fraction == end;
}

// Called at most once per line for each finding, so count is a number of lines, not of tokens.
// Only the first call stores the line and up to 60 bytes of its text.
void note(SurveyFinding& finding, long long line, const char* text, std::size_t length, int numbers = 0) {
    if (finding.count++ == 0) {
        finding.line = line;
        finding.example.assign(text, std::min<std::size_t>(length, 60));
        finding.numbers = numbers;
    }
}

// The findings of one data line.
void surveyDataLine(FileSurvey& survey, long long line, const char* text, std::size_t length, double* scratch) {
    const int numbers = scanValues(text, length, scratch, NumberOfDataInLine);
    if (numbers < NumberOfDataInLine) note(survey.shortLine, line, text, length, numbers);
    const char* end = text + length;
    // The tokens are looked for only up to a NUL byte, while scanValues above is given the full
    // length.
    if (const void* zero = std::memchr(text, '\0', length)) end = static_cast<const char*>(zero);
    int tokens = 0, commaTokens = 0;
    const char* firstComma = nullptr;
    bool exponent = false, plus = false, groups = false;
    const char* exponentAt = nullptr;
    const char* plusAt = nullptr;
    const char* groupsAt = nullptr;
    std::size_t exponentLength = 0, plusLength = 0, groupsLength = 0;
    for (const char* p = text; p < end;) {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
        const char* start = p;
        while (p < end && *p != ' ' && *p != '\t' && *p != '\r') ++p;
        // Reached with an empty token only after trailing separators; p is then at end and the
        // loop stops.
        if (p == start) continue;
        ++tokens;
        const std::size_t size = static_cast<std::size_t>(p - start);
        // The exponent test comes first, so "+5e3" counts as an exponent and not also as a plus
        // sign.
        if (exponentForm(start, p)) {
            if (!exponent) exponentAt = start, exponentLength = size;
            exponent = true;
        } else if (*start == '+' && size > 1 && (isDigit(start[1]) || start[1] == '.')) {
            if (!plus) plusAt = start, plusLength = size;
            plus = true;
        }
        if (decimalCommaForm(start, p)) {
            if (commaTokens++ == 0) firstComma = start;
        }
        if (digitGroupForm(start, p) && !groups) {
            groups = true;
            groupsAt = start, groupsLength = size;
        }
    }
    if (exponent) note(survey.exponent, line, exponentAt, exponentLength);
    if (plus) note(survey.plusSign, line, plusAt, plusLength);
    // "1,234" is ambiguous, so the whole line decides. In "1,234 5,678" both tokens fit a decimal
    // comma and only that is noted; in "1,234 7" the 7 does not, and the line counts as digit
    // groups. "5,1 7" yields neither.
    if (tokens > 0 && commaTokens == tokens) {
        note(survey.decimalComma, line, firstComma, static_cast<std::size_t>(end - firstComma));
    } else if (groups) {
        note(survey.digitGroups, line, groupsAt, groupsLength);
    }
}

// Relies on being called with the parts in file order: the first part with a finding supplies the
// line and example, later ones only add to the count.
void merge(SurveyFinding& into, const SurveyFinding& part) {
    if (part.count == 0) return;
    if (into.count == 0) {
        into.line = part.line;
        into.example = part.example;
        into.numbers = part.numbers;
    }
    into.count += part.count;
}

bool blankText(const char* p, const char* end) {
    for (; p < end; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r') return false;
    return true;
}

}  // namespace

FileSurvey surveyDataText(const char* text, std::size_t size, long long records) {
    const long long perRecord = 2 + static_cast<long long>(NumberOfLines);
    // With no records this is 0: no data line is surveyed, but lines and lastTextLine are still
    // found.
    const long long surveyed = records * perRecord;  // lines of the records the loader took
    // Parts that start at line starts; first the lines of each, then the
    // parts surveyed knowing their first line number.
    const int parts = std::max(1, std::min<int>(omp_get_max_threads() * 4, static_cast<int>(size >> 16) + 1));
    std::vector<std::size_t> start(static_cast<std::size_t>(parts) + 1, size);
    start[0] = 0;
    for (int n = 1; n < parts; ++n) {
        // Starting at the previous start or later keeps the starts in order when a line is longer
        // than a part. Once no newline follows, the remaining parts begin at size and are empty.
        std::size_t at = std::max(start[n - 1], size / parts * n);
        const void* newline = at < size ? std::memchr(text + at, '\n', size - at) : nullptr;
        start[n] = newline != nullptr ? static_cast<std::size_t>(static_cast<const char*>(newline) - text) + 1 : size;
    }
    std::vector<long long> linesBefore(static_cast<std::size_t>(parts) + 1, 0);
    std::vector<long long> lineEnds(static_cast<std::size_t>(parts), 0);
#pragma omp parallel for schedule(dynamic)
    for (int n = 0; n < parts; ++n)
        lineEnds[n] = std::count(text + start[n], text + start[n + 1], '\n');
    for (int n = 0; n < parts; ++n) linesBefore[n + 1] = linesBefore[n] + lineEnds[n];

    // Each iteration writes only its own element, so the threads need no lock.
    std::vector<FileSurvey> partSurveys(static_cast<std::size_t>(parts));
#pragma omp parallel
    {
        // One buffer per thread, reused for all the lines it surveys.
        std::vector<double> scratch(static_cast<std::size_t>(std::max(1, NumberOfDataInLine)));
#pragma omp for schedule(dynamic)
        for (int n = 0; n < parts; ++n) {
            FileSurvey& survey = partSurveys[n];
            long long index = linesBefore[n];
            for (std::size_t p = start[n]; p < start[n + 1]; ++index) {
                const void* newline = std::memchr(text + p, '\n', start[n + 1] - p);
                const std::size_t end = newline != nullptr ? static_cast<std::size_t>(static_cast<const char*>(newline) - text)
                                                           : start[n + 1];
                if (!blankText(text + p, text + end)) survey.lastTextLine = index + 1;
                // The first two lines of a record are passed over. With NumberOfLines at 3 a
                // record has 5 lines: indexes 2 to 4 are surveyed, 5 and 6 skipped, 7 surveyed
                // again.
                if (index < surveyed && index % perRecord >= 2)
                    surveyDataLine(survey, index + 1, text + p, end - p, scratch.data());
                p = end + 1;
            }
        }
    }
    FileSurvey survey;
    // A last line without a newline was not counted above, so it is added here.
    survey.lines = linesBefore[parts] + (size > 0 && text[size - 1] != '\n' ? 1 : 0);
    for (const FileSurvey& part : partSurveys) {
        survey.lastTextLine = std::max(survey.lastTextLine, part.lastTextLine);
        merge(survey.shortLine, part.shortLine);
        merge(survey.exponent, part.exponent);
        merge(survey.plusSign, part.plusSign);
        merge(survey.digitGroups, part.digitGroups);
        merge(survey.decimalComma, part.decimalComma);
    }
    return survey;
}

FileSurvey surveyDataFile(const std::string& path, long long records) {
    const int fd = open(path.c_str(), O_RDONLY);
    struct stat status {};
    // An empty file goes to the fallback below, since mmap refuses a length of zero.
    if (fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        const std::size_t size = static_cast<std::size_t>(status.st_size);
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            // The mapping stays valid after its descriptor is closed.
            close(fd);
            const FileSurvey survey = surveyDataText(static_cast<const char*>(mapped), size, records);
            // The survey holds its examples as strings of its own, so nothing in it points into
            // the mapping released here.
            munmap(mapped, size);
            return survey;
        }
    }
    if (fd >= 0) close(fd);
    const std::string text = readTextFile(path);
    return surveyDataText(text.data(), text.size(), records);
}
