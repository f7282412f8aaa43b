// somtool: the companion program of somtrain.
//
//   somtool COMMAND [OPTION]... [DATAFILE]...
//
// A failure ends the program with one line "somtool: ..." on standard error
// and exit status 1; output files are replaced only once complete.
#include <cstdio>
#include <string>

#include "commands.h"
#include "program_start.h"
#include "run_error.h"

namespace {

const char* const commandList = "init, convert, quality, bmu, plot, cluster, view, watch, export, check, train";

int dispatch(int argc, char** argv) {
    if (argc < 2)
        raiseError(ErrorKind::usage,
                   std::string("no command given (commands: ") + commandList + "; see 'somtool --help')");
    const std::string command = argv[1];
    if (command == "--version") {
        std::fputs("somtool " SOMTRAIN_VERSION " (somtrain " SOMTRAIN_VERSION ")\n", stdout);
        return 0;
    }
    if (command == "--help" || command == "-h") {
        std::fputs(overviewHelp().c_str(), stdout);
        return 0;
    }
    if (command == "help") {
        if (argc == 2) {
            std::fputs(overviewHelp().c_str(), stdout);
            return 0;
        }
        const std::string text = commandHelp(argv[2]);
        if (text.empty()) raiseError(ErrorKind::usage, std::string("help: unknown command '") + argv[2] + "'");
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    struct Entry {
        const char* name;
        int (*run)(int, char**);
    };
    const Entry commands[] = {
        {"init", runInit}, {"convert", runConvert}, {"quality", runQuality}, {"bmu", runBmu}, {"plot", runPlot},
        {"cluster", runCluster}, {"view", runView}, {"watch", runWatch}, {"export", runExport}, {"check", runCheck},
        {"train", runTrain},
    };
    for (const Entry& entry : commands)
        if (command == entry.name) return entry.run(argc - 1, argv + 1);
    raiseError(ErrorKind::usage,
               "unknown command '" + command + "' (commands: " + commandList + "; see 'somtool --help')");
}

}  // namespace

int main(int argc, char** argv) {
    prepareProcess("somtool");
    return runReportingErrors([&] { return dispatch(argc, argv); });
}
