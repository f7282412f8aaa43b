// Reporting of run failures.
//
// Every failure the system can detect (unreadable input, sizes it cannot
// hold, memory it cannot have, a map file it cannot write) ends the run with
// one line on standard error and exit status 1. The modules raise the failure
// with raiseError; the program's driver catches it, prints the line and exits,
// so no stage ever continues on a half-read input.
//
// A failure carries, besides its message, what kind of failure it is and the
// errno it had, from the place that raised it: a face that reports failures
// its own way (the Python module's exception classes, somtrain's hints) asks
// them, and never reads the message to learn what went wrong.
#pragma once

#include <stdexcept>
#include <string>

enum class ErrorKind {
    fileOpen,        // a file cannot be opened
    fileRead,        // a file cannot be read, or changed while it was read
    fileWrite,       // a file cannot be written or put in its place (its
                     // temporary file, permissions, rename, folder)
    fileType,        // a path names the wrong type of file: a folder where a
                     // file belongs, a file the reader cannot read by offset
    memory,          // storage that cannot be had
    input,           // a value or a shape in an input that the system refuses
    inputEndsEarly,  // an input that ends before all it must hold
    usage,           // a bad option or argument on the command line
    system,          // a service of the system that failed: a child process,
                     // the watch of a folder, the drawing library
    internal,        // a fault of the program itself
};

// The failures of files, whose errno (when they have one) says why.
bool isFileKind(ErrorKind kind);

// Derived from std::runtime_error, so that code which only reports a
// failure catches it as any other.
class RunError : public std::runtime_error {
public:
    RunError(ErrorKind kind, const std::string& message, int errorNumber = 0, std::string file = {});

    ErrorKind kind() const { return kind_; }
    // The errno of the failed call, 0 when no call of the system failed.
    int errorNumber() const { return errorNumber_; }
    // The file the failure is about as its message names it ("param.dat",
    // "standard output"), given by the failures of files and by a record cut
    // short; empty otherwise.
    const std::string& file() const { return file_; }

private:
    ErrorKind kind_;
    int errorNumber_;
    std::string file_;
};

[[noreturn]] void raiseError(ErrorKind kind, const std::string& message, int errorNumber = 0,
                             const std::string& file = {});

// The failure of a call on a file, in the words every such failure takes:
// "<file>: cannot <doing>: <text of errorNumber>".
[[noreturn]] void raiseFileError(ErrorKind kind, const std::string& file, const std::string& doing, int errorNumber);

// The failure of a call of the system that is no file's:
// "cannot <doing>: <text of errorNumber>".
[[noreturn]] void raiseSystemError(const std::string& doing, int errorNumber);
