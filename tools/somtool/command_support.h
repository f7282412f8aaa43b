// What the subcommands share: their help, the option values every one of them
// reads, and loading the map and the data named by those options.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "column_table.h"
#include "maps/kind_options.h"

#include "options.h"

// Prints the help of `command` on standard output; for --help.
int showHelp(const std::string& command);

std::string paramPath(const ParsedArguments& arguments);   // --param, default param.dat
std::string mapPath(const ParsedArguments& arguments);     // --map, default weight.final
std::string outputPath(const ParsedArguments& arguments);  // -o, empty for standard output

// Raises an error unless at least one data file is named.
void requireDataFiles(const std::string& command, const ParsedArguments& arguments);

// Reads param.dat and the map (which must have a node), then the data files.
void loadMapAndData(const ParsedArguments& arguments);

// The columns file of --columns (none without it), read once param.dat is:
// it must describe DIMENSION components.
extern const OptionDefinition columnsOption;  // --columns FILE
std::vector<ColumnInfo> loadColumns(const ParsedArguments& arguments);

// Whether --original-units is given; an error unless `allowed` (the kind of
// output takes it: `onlyFor` names which does) and --columns is given too.
bool originalUnitsOption(const ParsedArguments& arguments, bool allowed, const std::string& onlyFor);

// The options of a map's kind (maps/kind_options.h): --topo, --toroidal,
// --neighbourhood (--neighborhood), --radius, --alpha; and what they ask for.
extern const std::vector<OptionDefinition> kindOptions;
KindChoice kindChoice(const ParsedArguments& arguments);

// Shortest text that reads back as the same double ("0.25", "1.4142135623730951").
std::string exactNumber(double value);
