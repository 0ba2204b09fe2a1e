// Calls into the host's automation module. The module is read from the
// strategy module's `Drovane` attribute and the operation looked up by name
// at every call, so a host (or a test) may swap either at any time.
#pragma once
#include <Python.h>

#include "pyglue/calls.hpp"

namespace varnel::host {

template <class... Args>
pyglue::Ref drovane(PyObject* module, const char* operation, Args... args) {
    pyglue::Ref automation = pyglue::getattr(module, "Drovane");
    pyglue::Ref fn = pyglue::getattr(automation.get(), operation);
    return pyglue::call(fn.get(), args...);
}

}  // namespace varnel::host
