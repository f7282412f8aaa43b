// The run settings as a value: each field reaches its own run parameter, and
// a param.dat read by the parameter reader gives back the settings it was
// written from.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "maps/run_settings.h"
#include "parameter_text.h"
#include "parameters.h"

namespace {

// Seven values, no two alike, so that a field put into another parameter
// shows. NumberOfLines x NumberOfDataInLine stays within DIMENSION, as the
// reader requires.
const RunSettings distinct{.dimension = 6, .dataInLine = 3, .lines = 2, .maxData = 41, .iterations = 17,
                           .maxMapSize = 29, .beta = -5};

TEST(RunSettings, EachFieldSetsItsParameter) {
    applyRunSettings(distinct);
    EXPECT_EQ(DIMENSION, 6);
    EXPECT_EQ(NumberOfDataInLine, 3);
    EXPECT_EQ(NumberOfLines, 2);
    EXPECT_EQ(MaxNumberOfData, 41);
    EXPECT_EQ(NumberOfIteration, 17);
    EXPECT_EQ(MaxMapSize, 29);
    EXPECT_EQ(Beta, -5);
}

TEST(RunSettings, ParameterFileReadsBackAsTheSettingsItWasWrittenFrom) {
    const auto dir = scratchDirectory("run-settings");
    writeFile(dir / "param.dat", formatParameterFile(distinct));
    applyRunSettings({});
    readParameterFile((dir / "param.dat").c_str());
    EXPECT_EQ(currentRunSettings(), distinct);
}

}  // namespace
