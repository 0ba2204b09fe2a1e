// The Add_strategy_Varnel module: its two-step initialisation, and the module
// body, which is the install run that patches the host's page files.
#include <Python.h>

#include <utility>

#include "installer/fragments_data.hpp"
#include "installer/insertion.hpp"
#include "installer/text_file.hpp"
#include "pyglue/calls.hpp"
#include "pyglue/module_init.hpp"

namespace {

using pyglue::check;
using pyglue::check_status;
using pyglue::Ref;

// In publication order.
PyMethodDef insertion_functions[] = {
    pyglue::function_def("add_code_after_line", installer::add_code_after_line),
    pyglue::function_def("add_code_after_two_lines", installer::add_code_after_two_lines),
    pyglue::function_def("add_code_after_three_lines", installer::add_code_after_three_lines),
};

constexpr const char* ANCHOR_SORVANE = "<option value=\"Sorvane\">Sorvane</option> ";
constexpr const char* ANCHOR_QUILLORN_INPUT =
    "                                        <input type=\"number\" id=\"quillorn_center_input\" "
    "name=\"quillorn_center\" placeholder=\"quillorn\" min=\"1\" max=\"36\">";
constexpr const char* ANCHOR_STARTUP = "toggleBrendleOptions();";
constexpr const char* ANCHOR_QUILLORN_ELSE = "quillornInput.value = \"\";";


template <std::size_t N>
void bind_fragment(PyObject* module, const char* attr, const unsigned char (&bytes)[N]) {
    Ref text = check(PyUnicode_DecodeUTF8(reinterpret_cast<const char*>(bytes), N, "strict"));
    check_status(PyModule_AddObjectRef(module, attr, text.get()));
}

Ref join(PyObject* os_path, PyObject* base, const char* name) {
    Ref leaf = check(PyUnicode_FromString(name));
    return pyglue::call_method(os_path, "join", base, leaf.get());
}

// Whether the file as read in text mode already holds the fragment. An
// unreadable file counts as not holding it: the insertion then reports why.
bool already_carries(PyObject* module, PyObject* file_path, PyObject* fragment) {
    try {
        Ref text = installer::read_text(module, file_path);
        return check_status(PySequence_Contains(text.get(), fragment)) == 1;
    } catch (const pyglue::PyErrOccurred&) {
        if (!pyglue::clear_if_exception()) throw;
        return false;
    }
}

void run_body(PyObject* module) {
    pyglue::register_module(module, "Add_strategy_Varnel");
    pyglue::import_into(module, "os", "os");
    pyglue::import_into(module, "sys", "sys");
    for (PyMethodDef& def : insertion_functions) pyglue::add_function(module, &def);
    bind_fragment(module, "code1", installer::fragments::code1);
    bind_fragment(module, "code2", installer::fragments::code2);
    bind_fragment(module, "code3", installer::fragments::code3);
    bind_fragment(module, "code4", installer::fragments::code4);

    // The page files sit next to this module, or in a frozen host's bundle folder.
    Ref os = pyglue::getattr(module, "os");
    Ref os_path = pyglue::getattr(os.get(), "path");
    Ref own_file = pyglue::getattr(module, "__file__");
    Ref own_path = pyglue::call_method(os_path.get(), "abspath", own_file.get());
    Ref base_path = pyglue::call_method(os_path.get(), "dirname", own_path.get());
    Ref sys = pyglue::getattr(module, "sys");
    if (Ref bundle = pyglue::optional_attr(sys.get(), "_MEIPASS")) base_path = std::move(bundle);
    check_status(PyModule_AddObjectRef(module, "base_path", base_path.get()));
    Ref html = join(os_path.get(), base_path.get(), "index.html");
    check_status(PyModule_AddObjectRef(module, "file_path_html", html.get()));
    Ref js = join(os_path.get(), base_path.get(), "scripts.js");
    check_status(PyModule_AddObjectRef(module, "file_path_js", js.get()));

    struct Step {
        PyObject* file;
        const char* fragment;
        const char* anchor;
        installer::Copied copied;
    };
    const Step steps[] = {
        {html.get(), "code1", ANCHOR_SORVANE, installer::Copied::none},
        {html.get(), "code2", ANCHOR_QUILLORN_INPUT, installer::Copied::one},
        {js.get(), "code3", ANCHOR_STARTUP, installer::Copied::none},
        {js.get(), "code4", ANCHOR_QUILLORN_ELSE, installer::Copied::three},
    };
    // Hosts started at once would each find a page unpatched and each patch
    // it: the run holds both pages from before its first look at them to its
    // end, always in the same order, so runs never wait for each other in a ring.
    installer::PageLocks locks;
    locks.take(html.get());
    locks.take(js.get());
    for (const Step& step : steps) {
        Ref fragment = pyglue::getattr(module, step.fragment);
        // Page files outlive the process: a file patched by an earlier start is
        // left alone rather than given the same controls a second time.
        if (already_carries(module, step.file, fragment.get())) continue;
        Ref anchor = check(PyUnicode_FromString(step.anchor));
        installer::insert_after_anchor(module, step.file, fragment.get(), anchor.get(), step.copied,
                                       &locks);
    }
}

constexpr pyglue::ModuleSpec INSTALLER{
    .name = "Add_strategy_Varnel",
    .already_imported =
        "Module 'Add_strategy_Varnel' has already been imported. Re-initialisation is not supported.",
    .body = run_body,
};

}  // namespace

PyMODINIT_FUNC PyInit_Add_strategy_Varnel() { return pyglue::SingleInitModule<INSTALLER>::init(); }
