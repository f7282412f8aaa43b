/*
 * Builds and throws the errors of a run; the two helpers that add the system's text for an errno
 * end in raiseError, so every throw here happens in one place.
 */
#include "run_error.h"

#include <cstring>
#include <utility>

bool isFileKind(ErrorKind kind) {
    return kind == ErrorKind::fileOpen || kind == ErrorKind::fileRead || kind == ErrorKind::fileWrite ||
           kind == ErrorKind::fileType;
}

RunError::RunError(ErrorKind kind, const std::string& message, int errorNumber, std::string file)
    : std::runtime_error(message), kind_(kind), errorNumber_(errorNumber), file_(std::move(file)) {}

void raiseError(ErrorKind kind, const std::string& message, int errorNumber, const std::string& file) {
    throw RunError(kind, message, errorNumber, file);
}

void raiseFileError(ErrorKind kind, const std::string& file, const std::string& doing, int errorNumber) {
    // A missing param.dat, for example, gives "param.dat: cannot open: No such file or directory"
    // on Linux.
    raiseError(kind, file + ": cannot " + doing + ": " + std::strerror(errorNumber), errorNumber, file);
}

void raiseSystemError(const std::string& doing, int errorNumber) {
    // No file is passed, so file() of this error is empty.
    raiseError(ErrorKind::system, "cannot " + doing + ": " + std::strerror(errorNumber), errorNumber);
}
