#include "python_errors.h"

#include <cerrno>
#include <cstring>

namespace py = pybind11;

namespace {

// The errno that a file failure's message ends with the text of (the library
// puts strerror last), or 0.
int errorNumberOf(const std::string& message) {
    if (message.find(": is a directory") != std::string::npos) return EISDIR;
    for (int number = 1; number < 134; ++number) {
        const std::string text = std::string(": ") + std::strerror(number);
        if (message.size() > text.size() && message.compare(message.size() - text.size(), text.size(), text) == 0)
            return number;
    }
    return 0;
}

// OSError, or the subclass Python gives that errno (FileNotFoundError,
// PermissionError, IsADirectoryError ...), with the message as its text
// and the errno in its `errno`.
void setFileError(const std::string& message) {
    const int number = errorNumberOf(message);
    PyObject* type = PyExc_OSError;
    if (number != 0) {
        py::object probe = py::reinterpret_steal<py::object>(PyObject_CallFunction(PyExc_OSError, "is", number, ""));
        if (probe) type = reinterpret_cast<PyObject*>(Py_TYPE(probe.ptr()));
        else PyErr_Clear();
    }
    py::object error = py::reinterpret_steal<py::object>(PyObject_CallFunction(type, "s", message.c_str()));
    if (!error) return;  // the failure to build it is the exception then
    if (number != 0) error.attr("errno") = number;
    PyErr_SetObject(type, error.ptr());
}

}  // namespace

void registerErrorTranslator() {
    py::register_exception_translator([](std::exception_ptr raised) {
        try {
            if (raised) std::rethrow_exception(raised);
        } catch (const FileFailure& error) {
            setFileError(error.what());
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
