// The library's failures as Python exceptions. The library raises one kind
// of error for everything that ends a run; its message says what failed, and
// the module keeps that text and picks the Python class that fits:
// OSError for files that cannot be opened, read or written (the subclass of
// its errno, such as FileNotFoundError), MemoryError for
// storage that cannot be had, ValueError for input the library refuses.
#pragma once

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include <pybind11/pybind11.h>

// Raised as OSError and MemoryError by the translator that
// registerErrorTranslator installs (ValueError is pybind11's value_error).
struct FileFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct MemoryFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void registerErrorTranslator();

// Throws the Python exception for a library failure with this message.
[[noreturn]] void raiseLibraryFailure(const std::string& message);

// Runs `work`, a call into the library, turning its failures into the
// module's exceptions; Python's own exceptions pass unchanged.
template <typename Work>
decltype(auto) callLibrary(Work&& work) {
    try {
        return work();
    } catch (const pybind11::error_already_set&) {
        throw;
    } catch (const pybind11::builtin_exception&) {
        throw;
    } catch (const FileFailure&) {
        throw;
    } catch (const MemoryFailure&) {
        throw;
    } catch (const std::bad_alloc&) {
        raiseLibraryFailure("out of memory");
    } catch (const std::exception& error) {
        raiseLibraryFailure(error.what());
    }
}
