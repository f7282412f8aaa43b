/*
 * Turns a subcommand's arguments into options and operands, then converts option values to
 * numbers, choices or lists. parseArguments builds getopt_long's tables from the definitions, and
 * stores each option under its long name as text. The subcommand looks that text up with has and
 * value and hands it to one of the parse functions, which check it. Every failure goes through
 * raiseError, so a returned value has passed its checks.
 */
#include "options.h"

#include <getopt.h>

#include <charconv>
#include <cstring>
#include <system_error>

#include "run_error.h"

const OptionDefinition paramOption{"param", 0, true};
const OptionDefinition mapOption{"map", 0, true};
const OptionDefinition outputOption{"output", 'o', true};

bool ParsedArguments::has(const std::string& name) const {
    for (const auto& option : options)
        if (option.first == name) return true;
    return false;
}

std::optional<std::string> ParsedArguments::value(const std::string& name) const {
    // The loop runs to the end instead of returning at the first match, so "--rows 4 --rows 5"
    // gives "5".
    std::optional<std::string> found;
    for (const auto& option : options)
        if (option.first == name) found = option.second;
    return found;
}

namespace {

// The long option that getopt_long just refused, as the user wrote it
// (without a "=value" part).
std::string refusedLongOption(char** argv, int index) {
    // Index 0 is the subcommand's own name, so there is no option to quote.
    if (index <= 0 || argv[index] == nullptr) return "?";
    std::string text = argv[index];
    const std::size_t equals = text.find('=');
    if (text.rfind("--", 0) == 0 && equals != std::string::npos) text.resize(equals);
    return text;
}

}  // namespace

ParsedArguments parseArguments(const std::string& command, int argc, char** argv,
                               const std::vector<OptionDefinition>& definitions) {
    // An option's position in this list is also its key: in init, "rows" is 1000 and "help", added
    // after the eight others, is 1008. One-letter options arrive as their character code, well
    // below 1000.
    std::vector<OptionDefinition> all = definitions;
    all.push_back({"help", 'h', false});
    // getopt_long reports each option by its index in the table, offset past
    // the range of one-letter options.
    constexpr int longKeyBase = 1000;
    std::vector<option> table;
    std::string shortOptions = ":";  // ':' first: a missing value is reported as ':'
    for (std::size_t n = 0; n < all.size(); ++n) {
        // With a null flag pointer getopt_long returns the key itself rather than 0.
        table.push_back({all[n].longName, all[n].takesValue ? required_argument : no_argument, nullptr,
                         longKeyBase + static_cast<int>(n)});
        if (all[n].shortName != 0) {
            shortOptions.push_back(all[n].shortName);
            if (all[n].takesValue) shortOptions.push_back(':');
        }
    }
    // getopt_long is given no table length; it stops at this zero entry.
    table.push_back({nullptr, 0, nullptr, 0});

    ParsedArguments parsed;
    opterr = 0;
    optind = 0;  // 0 makes GNU getopt start afresh
    for (;;) {
        const int key = getopt_long(argc, argv, shortOptions.c_str(), table.data(), nullptr);
        if (key == -1) break;
        if (key == '?') {
            // optopt is the letter of an unknown one-letter option, the key of
            // a long option given a value it does not take, and 0 for a long
            // option that is unknown or ambiguous.
            if (optopt >= longKeyBase)
                raiseError(ErrorKind::usage,
                           command + ": option --" + all[static_cast<std::size_t>(optopt - longKeyBase)].longName +
                               " takes no value");
            // getopt_long has already moved optind past the refused option, hence the minus 1.
            const std::string name =
                optopt != 0 ? std::string("-") + static_cast<char>(optopt) : refusedLongOption(argv, optind - 1);
            // An unknown and an ambiguous option are both reported as '?', so the definitions that
            // begin with the typed text are counted. In init, "--to" fits "topo" and "toroidal",
            // which makes it ambiguous.
            if (optopt == 0 && name.rfind("--", 0) == 0) {
                const std::string bare = name.substr(2);
                int matches = 0;
                for (const OptionDefinition& d : all)
                    if (std::strncmp(d.longName, bare.c_str(), bare.size()) == 0) ++matches;
                if (matches > 1) raiseError(ErrorKind::usage, command + ": option " + name + " is ambiguous");
            }
            raiseError(ErrorKind::usage,
                       command + ": unknown option " + name + " (see 'somtool " + command + " --help')");
        }
        if (key == ':') {
            // optopt holds the key of a long option or the letter of a short one; the offset tells
            // them apart.
            const std::string name = optopt >= longKeyBase
                                         ? std::string("--") + all[static_cast<std::size_t>(optopt - longKeyBase)].longName
                                         : std::string("-") + static_cast<char>(optopt);
            raiseError(ErrorKind::usage, command + ": option " + name + " needs a value");
        }
        const OptionDefinition* definition = nullptr;
        if (key >= longKeyBase) {
            // An abbreviation gives the same key as the full name, so 1002 is all[2] either way.
            definition = &all[static_cast<std::size_t>(key - longKeyBase)];
        } else {
            for (const OptionDefinition& d : all)
                if (d.shortName == key) definition = &d;
        }
        if (definition == nullptr) raiseError(ErrorKind::usage, command + ": unknown option");
        if (std::strcmp(definition->longName, "help") == 0) {
            // Parsing goes on after --help, so a wrong option later on the line still raises an
            // error.
            parsed.help = true;
            continue;
        }
        // Storing the long name lets value("output") find both -o and --output. optarg is read
        // only for options that take a value, as it is null for a flag.
        parsed.options.emplace_back(definition->longName, definition->takesValue ? std::string(optarg) : "");
    }
    // By default GNU getopt moves the operands behind the options as it goes, so what remains from
    // optind on is operands, including anything after "--".
    for (int n = optind; n < argc; ++n) parsed.operands.emplace_back(argv[n]);
    return parsed;
}

int parseIntegerOption(const std::string& option, const std::string& value, int minimum, int maximum) {
    long long number = 0;
    const char* first = value.data();
    const char* last = value.data() + value.size();
    // from_chars does not accept a plus sign, so one is skipped here. A lone "+" leaves nothing to
    // parse and is refused.
    if (first != last && *first == '+') ++first;
    // Parsing into a long long lets 3000000000 reach the range test instead of failing to fit an
    // int; a number too large even for that sets result.ec. After the test the cast cannot lose
    // anything.
    const std::from_chars_result result = std::from_chars(first, last, number);
    const bool whole = !value.empty() && result.ec == std::errc() && result.ptr == last;
    if (!whole || number < minimum || number > maximum)
        raiseError(ErrorKind::usage,
                   option + ": expected a whole number from " + std::to_string(minimum) + " to " +
                       std::to_string(maximum) + ", got '" + value + "'");
    return static_cast<int>(number);
}

std::uint64_t parseSeedOption(const std::string& option, const std::string& value) {
    std::uint64_t number = 0;
    const char* last = value.data() + value.size();
    // For an unsigned type from_chars refuses a minus sign, so "-1" is an error and does not wrap
    // round to the largest seed.
    const std::from_chars_result result = std::from_chars(value.data(), last, number);
    if (value.empty() || result.ec != std::errc() || result.ptr != last)
        raiseError(ErrorKind::usage,
                   option + ": expected a whole number from 0 to 18446744073709551615, got '" + value + "'");
    return number;
}

std::string parseChoiceOption(const std::string& option, const std::string& value,
                              const std::vector<std::string>& choices) {
    std::string list;
    for (const std::string& choice : choices) {
        // The list for the message is complete only when no choice matched, which is the only case
        // that uses it.
        if (choice == value) return value;
        list += (list.empty() ? "" : ", ") + choice;
    }
    raiseError(ErrorKind::usage, option + ": expected one of " + list + ", got '" + value + "'");
}

std::vector<int> parseIntegerListOption(const std::string& option, const std::string& value, int minimum) {
    std::vector<int> numbers;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = value.find(',', start);
        // For "4,8" the first item is "4" and the next search starts at 2; no comma follows, so
        // "8" runs to the end and is the last.
        const std::string item = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        long long number = 0;
        const char* last = item.data() + item.size();
        const std::from_chars_result result = std::from_chars(item.data(), last, number);
        // An empty item is refused, so "4,,8", "4," and an empty value are all errors.
        if (item.empty() || result.ec != std::errc() || result.ptr != last || number < minimum ||
            number > 2147483647LL)
            raiseError(ErrorKind::usage,
                       option + ": expected a comma-separated list of whole numbers of " + std::to_string(minimum) +
                           " or more, got '" + value + "'");
        numbers.push_back(static_cast<int>(number));
        if (comma == std::string::npos) break;
        // After a trailing comma start equals the length, which substr accepts; it gives an empty
        // item.
        start = comma + 1;
    }
    return numbers;
}
