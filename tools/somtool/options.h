// Command-line parsing shared by the subcommands: GNU-style long options
// (getopt_long, so "--rows 4", "--rows=4", abbreviations and options after the
// data files all work) and the conversion of option values, each error naming
// the option it is about.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct OptionDefinition {
    const char* longName;  // without the leading "--"
    char shortName;        // 0 when the option has no one-letter form
    bool takesValue;
};

struct ParsedArguments {
    bool help = false;                 // --help was given
    std::vector<std::string> operands; // data files and other positional arguments
    // The value of each option given, by long name; the last one counts when an
    // option is repeated. Flags without a value map to "".
    std::vector<std::pair<std::string, std::string>> options;

    bool has(const std::string& name) const;
    std::optional<std::string> value(const std::string& name) const;
};

// Parses the arguments of one subcommand (argv[0] is the subcommand's name).
// --help is always accepted. Raises an error naming the option for an unknown
// option, a missing value or a value given to a flag.
ParsedArguments parseArguments(const std::string& command, int argc, char** argv,
                               const std::vector<OptionDefinition>& definitions);

// The option definitions every subcommand that reads a map shares.
extern const OptionDefinition paramOption;   // --param FILE
extern const OptionDefinition mapOption;     // --map FILE
extern const OptionDefinition outputOption;  // -o, --output FILE

// Option values. `option` is the option's name as the user typed it
// ("--rows"); errors read "--rows: expected ...".
int parseIntegerOption(const std::string& option, const std::string& value, int minimum, int maximum);
std::uint64_t parseSeedOption(const std::string& option, const std::string& value);
// One of `choices`, exactly as written.
std::string parseChoiceOption(const std::string& option, const std::string& value,
                              const std::vector<std::string>& choices);
// A comma-separated list of integers of at least `minimum`.
std::vector<int> parseIntegerListOption(const std::string& option, const std::string& value, int minimum);
