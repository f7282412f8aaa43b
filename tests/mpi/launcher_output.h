// What a run under mpirun leaves on its streams, sorted by who wrote it.
//
// mpirun's launcher and OpenMPI's transports speak on the same streams as
// the trainer, and whether they do depends on scheduling: the launcher warns
// when an agent it started has run its program before it could set the
// agent's process group ("plm:rsh: Warning: setpgid(...) failed"), a
// transport reports a reset connection to a process that died. None of that
// is the trainer's promise, so the tests hold the trainer to its own lines
// and let every other line pass.
#pragma once

#include <sstream>
#include <string>
#include <vector>

// The lines of a stream that the trainer wrote: its messages, which all
// begin with its name, and anything of map text (a line of numbers only,
// such as a weight line or a size line, or a checkpoint header) that
// belongs in the map files and never on a stream.
inline std::vector<std::string> trainerLines(const std::string& text, const std::string& program = "somtrain-mpi") {
    std::vector<std::string> own;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const bool message = line.rfind(program, 0) == 0;
        const bool mapText = !line.empty() && line.find_first_not_of("0123456789.-+eE# ") == std::string::npos &&
                             line.find_first_of("0123456789") != std::string::npos;
        if (message || mapText) own.push_back(line);
    }
    return own;
}
