// somtool: the companion program of somtrain.
//
//   somtool COMMAND [OPTION]... [DATAFILE]...
//
// A failure ends the program with one line "somtool: ..." on standard error
// and exit status 1; output files are replaced only once complete, and what
// goes to standard output and standard error is checked to the close.
#include <cstdio>
#include <string>

#include "commands.h"
#include "program_start.h"
#include "run_error.h"
#include "standard_streams.h"
#include "team_waiting.h"

namespace {

const char* const commandList = "init, convert, quality, bmu, predict, plot, cluster, view, watch, export, check, train";

int dispatch(int argc, char** argv) {
    if (argc < 2)
        raiseError(ErrorKind::usage,
                   std::string("no command given (commands: ") + commandList + "; see 'somtool --help')");
    const std::string command = argv[1];
    if (command == "--version") {
        writeStandardOutput("somtool " SOMTRAIN_VERSION " (somtrain " SOMTRAIN_VERSION ")\n");
        return 0;
    }
    if (command == "--help" || command == "-h") {
        writeStandardOutput(overviewHelp());
        return 0;
    }
    if (command == "help") {
        if (argc == 2) {
            writeStandardOutput(overviewHelp());
            return 0;
        }
        const std::string text = commandHelp(argv[2]);
        if (text.empty()) raiseError(ErrorKind::usage, std::string("help: unknown command '") + argv[2] + "'");
        writeStandardOutput(text);
        return 0;
    }
    struct Entry {
        const char* name;
        int (*run)(int, char**);
    };
    const Entry commands[] = {
        {"init", runInit}, {"convert", runConvert}, {"quality", runQuality}, {"bmu", runBmu}, {"predict", runPredict}, {"plot", runPlot},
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
    // train and the measures run many short parallel loops, as somtrain does.
    startWithTeamWaitingDefault(argv);
    prepareProcess("somtool");
    const int status = runReportingErrors([&] { return dispatch(argc, argv); });
    // check's failures are status 2, its 1 means findings.
    const bool check = argc >= 2 && std::string(argv[1]) == "check";
    return closeStandardStreams(status, check ? 2 : 1);
}
