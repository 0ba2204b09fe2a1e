/*
 * Turns the host's Python objects into the modes and results that the betting rules take.
 */
#include "strategy/wheel.hpp"

#include "pyglue/error.hpp"

namespace varnel {

Mode mode_from_text(PyObject* text) {
    if (!PyUnicode_Check(text)) return Mode::unknown;
    // Case and spacing count: "Red" gives unknown, which choose_side plays as red.
    for (const ModeName& m : MODE_NAMES)
        if (PyUnicode_CompareWithASCIIString(text, m.text) == 0) return m.mode;
    return Mode::unknown;
}

PyObject* normalize_result(PyObject* x) {
    if (PyLong_Check(x)) return Py_NewRef(x);
    PyObject* n = PyNumber_Long(x);
    if (n == nullptr && pyglue::clear_if_exception()) return PyLong_FromLong(-1);
    return n;
}

}  // namespace varnel
