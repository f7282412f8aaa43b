#include "python_errors.h"

namespace py = pybind11;

namespace {

// OSError, or the subclass Python gives the errno (FileNotFoundError,
// PermissionError, IsADirectoryError ...), with the message as its text
// and the errno, when there is one, in its `errno`.
void setOSError(const RunError& error) {
    const int number = error.errorNumber();
    PyObject* type = PyExc_OSError;
    if (number != 0) {
        py::object probe = py::reinterpret_steal<py::object>(PyObject_CallFunction(PyExc_OSError, "is", number, ""));
        if (probe) type = reinterpret_cast<PyObject*>(Py_TYPE(probe.ptr()));
        else PyErr_Clear();
    }
    py::object raised = py::reinterpret_steal<py::object>(PyObject_CallFunction(type, "s", error.what()));
    if (!raised) return;  // the failure to build it is the exception then
    if (number != 0) raised.attr("errno") = number;
    PyErr_SetObject(type, raised.ptr());
}

}  // namespace

void registerErrorTranslator() {
    py::register_exception_translator([](std::exception_ptr raised) {
        try {
            if (raised) std::rethrow_exception(raised);
        } catch (const RunError& error) {
            if (error.kind() == ErrorKind::memory) PyErr_SetString(PyExc_MemoryError, error.what());
            else if (isFileKind(error.kind()) || error.kind() == ErrorKind::system) setOSError(error);
            else PyErr_SetString(PyExc_ValueError, error.what());
        }
    });
}
