#include "python_errors.h"

namespace py = pybind11;

void registerErrorTranslator() {
    py::register_exception_translator([](std::exception_ptr raised) {
        try {
            if (raised) std::rethrow_exception(raised);
        } catch (const FileFailure& error) {
            PyErr_SetString(PyExc_OSError, error.what());
        } catch (const MemoryFailure& error) {
            PyErr_SetString(PyExc_MemoryError, error.what());
        }
    });
}

void raiseLibraryFailure(const std::string& message) {
    // Every message of a failed allocation starts so; every failed file
    // operation says what "cannot" be done to the file, then errno's text.
    if (message.rfind("out of memory", 0) == 0) throw MemoryFailure(message);
    if (message.find(": cannot ") != std::string::npos || message.find(": is a directory") != std::string::npos)
        throw FileFailure(message);
    throw py::value_error(message);
}
