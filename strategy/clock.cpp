/*
 * Reaches Python's sleep, time and date functions by attribute lookup on the module object the
 * caller passes, with nothing cached between calls. The typed sleeps box their number and go
 * through the object version, so one lookup path serves them all.
 */
#include "strategy/clock.hpp"

#include "pyglue/calls.hpp"
#include "pyglue/numbers.hpp"

namespace varnel::clock {

void sleep(PyObject* module, PyObject* seconds) {
    pyglue::Ref time = pyglue::getattr(module, "time");
    pyglue::call_method(time.get(), "sleep", seconds);
}

void sleep_int(PyObject* module, long seconds) {
    // The local reference keeps the boxed number alive while sleep works with a borrowed pointer.
    pyglue::Ref value = pyglue::new_int(seconds);
    sleep(module, value.get());
}

void sleep_float(PyObject* module, double seconds) {
    pyglue::Ref value = pyglue::new_float(seconds);
    sleep(module, value.get());
}

pyglue::Ref wall_clock(PyObject* module) {
    pyglue::Ref time = pyglue::getattr(module, "time");
    return pyglue::call_method(time.get(), "time");
}

pyglue::Ref today(PyObject* module, const char* format) {
    pyglue::Ref datetime = pyglue::getattr(module, "datetime");
    pyglue::Ref now = pyglue::call_method(datetime.get(), "now");
    pyglue::Ref format_text = pyglue::new_str(format);
    return pyglue::call_method(now.get(), "strftime", format_text.get());
}

}  // namespace varnel::clock
