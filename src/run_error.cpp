#include "run_error.h"

#include <cstring>

void raiseError(const std::string& message) { throw std::runtime_error(message); }

std::string systemErrorText(int errorNumber) { return std::strerror(errorNumber); }
