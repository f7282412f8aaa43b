// somtool export: the files read back by numpy (Debian's python3-numpy), as a
// user of numpy, pandas or R reads them, against values worked by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "npy_file.h"
#include "somtool_harness.h"

namespace {

// Debian's interpreter, which has numpy; another one on PATH may not.
const char* const python = "/usr/bin/python3";

bool numpyAvailable() {
    const RunResult run = runProgram(python, std::filesystem::temp_directory_path(), {"-c", "import numpy"});
    return run.status == 0;
}

// The dict of 59 characters and its line end, padded so that the values
// start at byte 128 (the next multiple of 64 after 10 + 60).
TEST(SomtoolNpy, HeaderOfVersionOne) {
    const std::string file = npyFile({2, 3}, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(file.size(), 128u + 6 * 8);
    EXPECT_EQ(file.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
    EXPECT_EQ(static_cast<unsigned char>(file[8]) + 256 * static_cast<unsigned char>(file[9]), 118);
    EXPECT_EQ(file.substr(10, 118),
              "{'descr': '<f8', 'fortran_order': False, 'shape': (2, 3), }" + std::string(58, ' ') + "\n");
    double third = 0;
    std::memcpy(&third, file.data() + 128 + 2 * 8, 8);
    EXPECT_EQ(third, 3.0);
    EXPECT_EQ(npyFile({4}, {}).substr(10, 57), "{'descr': '<f8', 'fortran_order': False, 'shape': (4,), }");
}

// A 2 x 2 map of two components, (0, 0) (10, 0) / (0, 10) (1, 1), and the
// records (0, 0) and (9, 0) of a.dat, labelled "p" and "q": they win nodes
// (0, 0) and (0, 1) at distances 0 and 1. The U-matrix is 10,
// (10 + sqrt 82) / 2 twice, and sqrt 82.
class SomtoolExport : public ::testing::Test {
protected:
    void SetUp() override {
        if (!numpyAvailable()) GTEST_SKIP() << "no numpy for " << python;
        dir = scratchDirectory("export");
        writeFile(dir / "param.dat", parameterText(2, 2, 1, 100, 1, 4, 0));
        writeFile(dir / "weight.final", mapText(2, 2, 2, {0, 0, 10, 0, 0, 10, 1, 1}));
        writeFile(dir / "a.dat", "r0\np\n0 0\nr1\nq\n9 0\n");
        writeFile(dir / "cols.csv", "component,name,scale,offset,factor\n0,x,zscore,1,2\n1,y,minmax,-1,0.5\n");
    }
    // Runs export, then `check` (Python, with numpy as np and the file as
    // `path`); the check prints "ok" when every value is as expected.
    void expectExport(const std::vector<std::string>& options, const std::string& check) {
        std::vector<std::string> arguments = {"export"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const RunResult run = runSomtool(dir, arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string script = "import numpy as np\npath = 'out'\n" + check + "\nprint('ok')\n";
        const RunResult read = runProgram(python, dir, {"-c", script});
        EXPECT_EQ(read.out, "ok\n") << read.err;
    }
    std::filesystem::path dir;
};

TEST_F(SomtoolExport, CodebookAsNpyAndCsv) {
    expectExport({"--what", "codebook", "--format", "npy", "-o", "out"},
                 "a = np.load(path)\n"
                 "assert a.dtype == np.dtype('<f8') and a.shape == (2, 2, 2), a.shape\n"
                 "assert (a == np.array([[[0, 0], [10, 0]], [[0, 10], [1, 1]]])).all(), a");
    expectExport({"--what", "codebook", "-o", "out"},
                 "t = np.genfromtxt(path, delimiter=',', names=True)\n"
                 "assert t.dtype.names == ('row', 'col', 'component_0', 'component_1'), t.dtype.names\n"
                 "assert list(t['row']) == [0, 0, 1, 1] and list(t['col']) == [0, 1, 0, 1]\n"
                 "assert list(t['component_0']) == [0, 10, 0, 1] and list(t['component_1']) == [0, 0, 10, 1]");
    // In the table's units: x = 1 + 2 w, y = -1 + 0.5 w.
    expectExport({"--what", "codebook", "--format", "npy", "--columns", "cols.csv", "--original-units", "-o", "out"},
                 "a = np.load(path)\n"
                 "assert (a[:, :, 0] == np.array([[1, 21], [1, 3]])).all(), a\n"
                 "assert (a[:, :, 1] == np.array([[-1, -1], [4, -0.5]])).all(), a");
}

TEST_F(SomtoolExport, MeasuresAsNpyAndCsv) {
    expectExport({"--what", "umatrix", "--format", "npy", "-o", "out"},
                 "a = np.load(path)\n"
                 "s = np.sqrt(82.0)\n"
                 "assert a.shape == (2, 2)\n"
                 "assert np.allclose(a, [[10, (10 + s) / 2], [(10 + s) / 2, s]], rtol=1e-15, atol=0), a");
    expectExport({"--what", "hits", "--format", "npy", "-o", "out", "a.dat"},
                 "a = np.load(path)\n"
                 "assert (a == np.array([[1, 1], [0, 0]])).all(), a");
    expectExport({"--what", "hits", "-o", "out", "a.dat"},
                 "t = np.genfromtxt(path, delimiter=',', names=True)\n"
                 "assert list(t['hits']) == [1, 1, 0, 0], t");
    expectExport({"--what", "bmu", "--format", "npy", "-o", "out", "a.dat", "a.dat"},
                 "a = np.load(path)\n"
                 "assert (a == np.array([[0, 0, 0, 0, 0], [0, 1, 0, 1, 1], [1, 0, 0, 0, 0], [1, 1, 0, 1, 1]])).all(), a");
    expectExport({"--what", "bmu", "-o", "out", "a.dat"},
                 "t = np.genfromtxt(path, delimiter=',', names=True, dtype=None, encoding='utf-8')\n"
                 "assert list(t['row']) == [0, 0] and list(t['col']) == [0, 1]\n"
                 "assert list(t['distance']) == [0, 1] and list(t['label']) == ['p', 'q'], t");
}

TEST_F(SomtoolExport, Refusals) {
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"export", "-o", "x"}, "export: --what is required (codebook, umatrix, hits or bmu)"},
        {{"export", "--what", "codebook"}, "export: -o FILE is required"},
        {{"export", "--what", "hits", "-o", "x"}, "export --what hits: no data file given"},
        {{"export", "--what", "umatrix", "-o", "x", "a.dat"}, "export: data files are read only by --what hits and bmu"},
        {{"export", "--what", "codebook", "--format", "xls", "-o", "x"}, "--format: expected one of csv, npy, got 'xls'"},
        {{"export", "--what", "umatrix", "--original-units", "-o", "x"}, "--original-units: only for --what codebook"},
    };
    for (const auto& c : cases) {
        const RunResult run = runSomtool(dir, c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "x"));
    }
}

}  // namespace
