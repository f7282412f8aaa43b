// somtool view without a browser: the page is one file that references
// nothing outside it, text from the data cannot end its script, and the
// command's errors. What the page shows is tested in a browser
// (test_view_browser.py).
#include <gtest/gtest.h>

#include "somtool_harness.h"
#include "view_page.h"

namespace {

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

TEST(ViewPage, JsonStringsCannotLeaveTheScript) {
    const struct {
        std::string text, json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a \"b\" \\ c", "\"a \\\"b\\\" \\\\ c\""},
        {"</script><b>", "\"\\u003c/script\\u003e\\u003cb\\u003e\""},
        {"x & y", "\"x \\u0026 y\""},
        {std::string("tab\tline\nnul") + '\0', "\"tab\\u0009line\\u000anul\\u0000\""},
        {"\xe2\x80\xa8 \xe2\x80\xa9", "\"\\u2028 \\u2029\""},  // line separators end a line in a script
        {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},        // other UTF-8 stays as it is
    };
    for (const auto& c : cases) EXPECT_EQ(jsonString(c.text), c.json) << c.text;
    EXPECT_EQ(htmlText("<a & b>"), "&lt;a &amp; b&gt;");
}

class SomtoolView : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratchDirectory("view");
        writeFile(dir / "param.dat", parameterText(1, 1, 1, 100, 1, 10, 0));
        writeFile(dir / "weight.final", mapText(2, 2, 1, {0, 1, 2, 5}));
        writeFile(dir / "d.dat", "</script><script>alert(1)</script>\n<b>&amp;</b>\n0.1\n");
    }
    std::filesystem::path dir;
};

TEST_F(SomtoolView, OnePageThatLoadsNothing) {
    const RunResult run = runSomtool(dir, {"view", "--title", "</title><script>", "-o", "map.html", "d.dat"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string page = readFile(dir / "map.html");
    EXPECT_EQ(page.rfind("<!doctype html>", 0), 0u);
    // The data's header lines and the title come through escaped: the page
    // has its own two scripts and title and no other.
    EXPECT_EQ(count(page, "<script"), 2u);
    EXPECT_EQ(count(page, "</script"), 2u);
    EXPECT_EQ(count(page, "</title"), 1u);
    EXPECT_NE(page.find("\\u003c/script\\u003e\\u003cscript\\u003ealert(1)"), std::string::npos);
    // Nothing outside the file is referenced, and the content policy forbids
    // every request.
    EXPECT_EQ(count(page, "src="), 0u);
    EXPECT_EQ(count(page, "href="), 0u);
    EXPECT_EQ(count(page, "http:"), 0u);
    EXPECT_EQ(count(page, "https:"), 0u);
    EXPECT_NE(page.find("content=\"default-src 'none';"), std::string::npos);
    // The map's numbers: the U-matrix 1.5, 2.5 / 2.5, 3.5 and the one hit.
    EXPECT_NE(page.find("\"umatrix\":[1.5,2.5,2.5,3.5]"), std::string::npos);
    EXPECT_NE(page.find("\"hits\":[1,0,0,0]"), std::string::npos);
}

TEST_F(SomtoolView, LabelsOfEachNodeMostCommonFirst) {
    // Node (1, 1) (weight 5) wins "b" (5, the first record) and "a" (5.1):
    // a tie, which the label first in the data wins; node (0, 0) wins "a"
    // (0) and "a" (0.2); the unlabelled record (1) counts for no label.
    writeFile(dir / "d.dat", "r0\nb\n5\nr1\na\n0\nr2\na\n5.1\nr3\n  a  \n0.2\nr4\n\n1\n");
    const RunResult run = runSomtool(dir, {"view", "-o", "map.html", "d.dat"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string page = readFile(dir / "map.html");
    EXPECT_NE(page.find("\"labels\":[\"b\",\"a\"],\"nodeLabels\":[[[1,2]],[],[],[[0,1],[1,1]]]"), std::string::npos);
    EXPECT_NE(page.find("\"hits\":[2,1,0,2]"), std::string::npos);
}

TEST_F(SomtoolView, NumbersThatJsonCannotHold) {
    writeFile(dir / "weight.final", "2 2\n0 0\nnan\n0 1\ninf\n1 0\n-inf\n1 1\n1\n");
    const RunResult run = runSomtool(dir, {"view", "-o", "map.html"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(readFile(dir / "map.html").find("\"weights\":[\"NaN\",\"Infinity\",\"-Infinity\",1]"), std::string::npos);
}

TEST_F(SomtoolView, Errors) {
    writeFile(dir / "c.csv", "row,col,cluster\n0,0,0\n");
    writeFile(dir / "columns.csv", "component,name,scale,offset,factor\n0,a,identity,0,1\n1,b,identity,0,1\n");
    expectFailures(dir, {
        {{"view"}, "view: -o FILE.html is required"},
        {{"view", "-o", "m.html", "--clusters", "c.csv"}, "c.csv: node (0, 1) is missing"},
        {{"view", "-o", "m.html", "--columns", "columns.csv"}, "columns.csv: describes 2 components; the map has 1"},
        {{"view", "-o", "m.html", "missing.dat"}, "missing.dat: cannot open"},
        {{"view", "-o", "m.html", "--map", "none.map"}, "none.map: cannot open"},
    });
    EXPECT_FALSE(std::filesystem::exists(dir / "m.html"));
}

}  // namespace
