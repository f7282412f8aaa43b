// Reporting of run failures.
//
// Every failure the system can detect (unreadable input, sizes it cannot
// hold, memory it cannot have, a map file it cannot write) ends the run with
// one line on standard error and exit status 1. The modules raise the failure
// with raiseError; the program's driver catches it, prints the line and exits,
// so no stage ever continues on a half-read input.
#pragma once

#include <stdexcept>
#include <string>

[[noreturn]] void raiseError(const std::string& message);

// The text of errno for messages ("No such file or directory").
std::string systemErrorText(int errorNumber);
