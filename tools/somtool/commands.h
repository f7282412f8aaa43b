// The subcommands of somtool. Each takes its own arguments (argv[0] is the
// subcommand's name), raises an error for anything wrong and returns the exit
// status.
#pragma once

#include <string>

int runInit(int argc, char** argv);
int runConvert(int argc, char** argv);
int runQuality(int argc, char** argv);
int runBmu(int argc, char** argv);
int runPredict(int argc, char** argv);
int runPlot(int argc, char** argv);
int runExport(int argc, char** argv);
int runCheck(int argc, char** argv);
int runTrain(int argc, char** argv);
int runCluster(int argc, char** argv);
int runView(int argc, char** argv);
int runWatch(int argc, char** argv);

// The help texts: the overview of all subcommands, and the text of one.
std::string overviewHelp();
// Empty for a name that is not a subcommand.
std::string commandHelp(const std::string& command);
