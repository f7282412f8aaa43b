// Reading a data file by offsets, against a plain walk over its bytes: where
// lines begin, how many line ends a range holds, and the stream of whole
// lines from an offset, at every offset of small files of every shape and
// across the reader's 1 MiB blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <vector>

#include "file_window.h"
#include "fixtures.h"

namespace fs = std::filesystem;

namespace {

// Offsets where lines begin (0, and after every line end that is not last).
std::vector<long long> lineStarts(const std::string& text) {
    std::vector<long long> starts;
    // An empty text has no line at all, not even one at 0, so the checks by line number further
    // down do not run for the empty shape.
    if (!text.empty()) starts.push_back(0);
    // A line end that is the last byte opens no further line: "ab\ncd\n" gives 0 and 3, not 6, and
    // "\n\n\nx\n\n" gives 0, 1, 2, 3 and 5.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && i + 1 < text.size()) starts.push_back(static_cast<long long>(i) + 1);
    return starts;
}

// Reads from the stream's current position until fread returns nothing; closing the stream is left
// to the caller.
std::string streamText(std::FILE* stream) {
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, got);
    return text;
}

const std::vector<std::string>& shapes() {
    static const std::vector<std::string> texts = {
        "",
        "\n",
        "a",
        "ab\ncd\n",
        "ab\ncd",
        "\n\n\nx\n\n",
        "h\r\nh\r\n1 2\r\n",
        std::string(1500, 'x') + "\n" + std::string(3, 'y') + "\n\n" + std::string(700, 'z'),
    };
    return texts;
}

TEST(DataFileWindow, LineStartsAndCountsAtEveryOffset) {
    const fs::path directory = scratchDirectory("file-window");
    int shape = 0;
    for (const std::string& text : shapes()) {
        const fs::path path = directory / ("shape" + std::to_string(shape++));
        writeFile(path, text);
        const DataFileHandle file(path.string());
        ASSERT_EQ(file.size(), static_cast<off_t>(text.size()));
        const std::vector<long long> starts = lineStarts(text);
        const long long size = static_cast<long long>(text.size());
        for (long long x = 0; x <= size; ++x) {
            // The starts ascend, so the first one at or after x is the nearest, and x itself
            // counts when a line begins there. With none left the answer is the file size: in
            // "ab\ncd", offset 1 gives 3, 3 gives 3 and 4 gives 5.
            long long expected = size;
            for (long long s : starts)
                if (s >= x) {
                    expected = s;
                    break;
                }
            ASSERT_EQ(file.nextLineStart(static_cast<off_t>(x)), expected) << "shape " << shape << " offset " << x;
        }
        // endsBefore[i] counts the line ends among the first i bytes, so the range from x up to
        // but not including y holds endsBefore[y] - endsBefore[x]. For "ab\ncd\n" it is 0 0 0 1 1
        // 1 2, and the range 2 to 6 holds 2.
        std::vector<long long> endsBefore(text.size() + 1, 0);
        for (std::size_t i = 0; i < text.size(); ++i) endsBefore[i + 1] = endsBefore[i] + (text[i] == '\n');
        // Texts under 40 bytes get step 1 and so each pair of offsets; the long shape of 2206
        // bytes gets 1 + 55 = 56, which keeps the number of pairs small.
        const long long step = 1 + size / 40;
        for (long long x = 0; x <= size; x += step)
            for (long long y = x; y <= size; y += step)
                ASSERT_EQ(file.countLineEnds(static_cast<off_t>(x), static_cast<off_t>(y)),
                          endsBefore[static_cast<std::size_t>(y)] - endsBefore[static_cast<std::size_t>(x)]);
        // lineStart is given a line whose offset and number are known and looks for a target line
        // from there. The target runs from that line itself to one past the last line, where the
        // file size is expected.
        for (std::size_t known = 0; known < starts.size(); ++known) {
            for (std::size_t target = known; target <= starts.size(); ++target) {
                const long long expected = target < starts.size() ? starts[target] : size;
                EXPECT_EQ(file.lineStart(static_cast<off_t>(starts[known]), static_cast<long long>(known),
                                         static_cast<long long>(target)),
                          expected);
            }
            // A stream of n whole lines from the start of line `known`.
            for (std::size_t lines = 0; known + lines <= starts.size(); ++lines) {
                // Zero lines give an empty stream, and a count that reaches the last line runs to
                // the end of the file, whether or not that line has a line end.
                const long long end = known + lines < starts.size() ? starts[known + lines] : size;
                std::FILE* stream = file.openLines(static_cast<off_t>(starts[known]), static_cast<long long>(lines));
                EXPECT_EQ(streamText(stream), text.substr(static_cast<std::size_t>(starts[known]),
                                                          static_cast<std::size_t>(end - starts[known])));
                std::fclose(stream);
            }
        }
    }
}

TEST(DataFileWindow, LinesAcrossTheReadersBlocks) {
    // Lines of 3 MiB and line ends right at the 1 MiB block borders.
    const std::size_t mib = 1 << 20;
    // The first line end is at offset 3 MiB, the first byte of a block; the second is at 4 MiB -
    // 1, the last byte of that block, so "c" begins exactly on a border.
    std::string text = std::string(3 * mib, 'a') + "\n" + std::string(mib - 2, 'b') + "\n" + "c\n";
    const fs::path path = scratchDirectory("file-window-blocks") / "long.dat";
    writeFile(path, text);
    const DataFileHandle file(path.string());
    const std::vector<long long> starts = lineStarts(text);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(file.lineStart(0, 0, 2), starts[2]);
    EXPECT_EQ(file.nextLineStart(1), starts[1]);
    EXPECT_EQ(file.nextLineStart(static_cast<off_t>(starts[1]) + 1), starts[2]);
    EXPECT_EQ(file.countLineEnds(0, static_cast<off_t>(text.size())), 3);
    std::FILE* stream = file.openLines(0, 2);
    EXPECT_EQ(streamText(stream), text.substr(0, static_cast<std::size_t>(starts[2])));
    std::fclose(stream);
}

// The constructor must refuse each of these paths by throwing, with a message that names the path.
TEST(DataFileWindow, FilesThatCannotBeReadByOffset) {
    const fs::path directory = scratchDirectory("file-window-refused");
    // A path that is wrongly taken yields "accepted", so the comparison fails and shows which text
    // was expected.
    const auto message = [](const std::string& path) {
        try {
            DataFileHandle file(path);
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        return std::string("accepted");
    };
    EXPECT_EQ(message((directory / "absent").string()),
              (directory / "absent").string() + ": cannot open: No such file or directory");
    EXPECT_EQ(message(directory.string()), directory.string() + ": is a directory, not a data file");
    EXPECT_NE(message("/dev/null").find("/dev/null: is not a regular file"), std::string::npos);
    // Sizes that are not the content: 0 bytes reported by /proc, and reads that fail.
    if (fs::exists("/proc/sys/kernel/ostype")) {
        // A size of 0 alone is no reason to refuse, since the empty shape above is accepted; the
        // difference shows when a read returns bytes beyond the stated size.
        EXPECT_EQ(message("/proc/sys/kernel/ostype"),
                  "/proc/sys/kernel/ostype: holds more than the 0 bytes its size says; the distributed trainer "
                  "reads data files by offset");
    }
    // Opening this file succeeds, but address 0 of the process is not mapped, so the failure comes
    // from the read.
    EXPECT_EQ(message("/proc/self/mem"), "/proc/self/mem: cannot read: Input/output error");
}

}  // namespace
