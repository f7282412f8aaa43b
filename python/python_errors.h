// The library's failures as Python exceptions. A failure of the library says
// what kind it is and the errno it had (run_error.h); the module keeps its
// message and picks the Python class from them: OSError for files that cannot
// be opened, read or written and for services of the system that fail (the
// subclass Python gives the errno, such as FileNotFoundError, with the errno
// in its `errno`), MemoryError for storage that cannot be had, ValueError for
// input the library refuses.
#pragma once

#include <exception>
#include <new>

#include <pybind11/pybind11.h>

#include "run_error.h"

void registerErrorTranslator();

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
    } catch (const RunError&) {
        throw;  // the translator picks its class
    } catch (const std::bad_alloc&) {
        throw RunError(ErrorKind::memory, "out of memory");
    } catch (const std::exception& error) {
        throw pybind11::value_error(error.what());
    }
}
