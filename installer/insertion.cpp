#include "installer/insertion.hpp"

#include <array>

#include "installer/as_python.hpp"
#include "installer/text_file.hpp"
#include "pyglue/args.hpp"
#include "pyglue/calls.hpp"
#include "pyglue/error.hpp"

namespace installer {

using pyglue::check;
using pyglue::check_status;
using pyglue::Ref;

namespace {

void append(PyObject* list, PyObject* item) { check_status(PyList_Append(list, item)); }

// The whole insertion, with ordinary errors left to the caller's trap. The
// lines come from whatever open() the module's code sees, so they are not
// taken to be strs: each is used only as Python code would use it.
void insert_or_report(PyObject* module, PyObject* file_path, PyObject* code_to_add,
                      PyObject* target_line, Copied copied, PageLocks* locks) {
    Ref os = pyglue::getattr(module, "os");
    // Only a path can be replaced by a new file; an int would be taken by
    // open() as a descriptor of somebody else's.
    Ref path = pyglue::call_method(os.get(), "fspath", file_path);
    Ref lines = read_lines(module, path.get());  // our own list: no other code changes it
    const Py_ssize_t count = PyList_GET_SIZE(lines.get());

    Ref output = check(PyList_New(0));
    bool found = false;
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* line = PyList_GET_ITEM(lines.get(), i);  // borrowed from `lines`
        append(output.get(), line);
        if (found || check_status(PySequence_Contains(line, target_line)) == 0) continue;
        if (copied == Copied::none) {
            // line.rstrip("\n"): only trailing LFs go, and only from a line that has them.
            Ref lf = check(PyUnicode_FromString("\n"));
            Ref stripped = pyglue::call_method(line, "rstrip", lf.get());
            check_status(PyList_SetItem(output.get(), PyList_GET_SIZE(output.get()) - 1,
                                        stripped.release()));
        } else {
            // Near the end of the file only the lines that exist are copied.
            for (Py_ssize_t k = 1; k <= static_cast<Py_ssize_t>(copied) && i + k < count; ++k)
                append(output.get(), PyList_GET_ITEM(lines.get(), i + k));
        }
        append(output.get(), code_to_add);
        found = true;
    }

    if (!found) {
        Ref anchor = formatted(target_line);
        Ref message = check(
            PyUnicode_FromFormat("Target line '%U' not found in file. Code not added.", anchor.get()));
        pyglue::print(module, message.get());
        return;
    }
    write_back(module, os.get(), path.get(), output.get(), locks);
}

constexpr std::array<const char*, 3> PARAMS = {"file_path", "code_to_add", "target_line"};

PyObject* entry(const char* name, Copied copied, PyObject* module, PyObject* args, PyObject* kwargs) {
    return pyglue::boundary([&] {
        const auto a = pyglue::bind_args<3>(name, PARAMS, args, kwargs);
        insert_after_anchor(module, a[0], a[1], a[2], copied, nullptr);
        return Ref::borrow(Py_None);
    });
}

}  // namespace

void insert_after_anchor(PyObject* module, PyObject* file_path, PyObject* code_to_add,
                         PyObject* target_line, Copied copied, PageLocks* locks) {
    try {
        insert_or_report(module, file_path, code_to_add, target_line, copied, locks);
    } catch (const pyglue::PyErrOccurred&) {
        Ref error = pyglue::take_if_exception();
        if (!error) throw;
        Ref error_text = formatted(error.get());
        Ref message = check(PyUnicode_FromFormat("An error occurred: %U", error_text.get()));
        pyglue::print(module, message.get());
    }
}

PyObject* add_code_after_line(PyObject* module, PyObject* args, PyObject* kwargs) {
    return entry("add_code_after_line", Copied::none, module, args, kwargs);
}
// It copies one line, not two: the two lines are the anchor's and the one
// after it, and the block follows them.
PyObject* add_code_after_two_lines(PyObject* module, PyObject* args, PyObject* kwargs) {
    return entry("add_code_after_two_lines", Copied::one, module, args, kwargs);
}
PyObject* add_code_after_three_lines(PyObject* module, PyObject* args, PyObject* kwargs) {
    return entry("add_code_after_three_lines", Copied::three, module, args, kwargs);
}

}  // namespace installer
