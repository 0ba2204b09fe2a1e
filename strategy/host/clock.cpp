/*
 * Serves time, sleep and date requests by reading the module's globals afresh on each call. Both
 * numeric sleeps box their argument and share one private path, which keeps an int an int and a
 * float a float.
 */
#include "strategy/host/clock.hpp"

#include "pyglue/calls.hpp"
#include "pyglue/globals.hpp"
#include "pyglue/numbers.hpp"

namespace varnel::host {

using pyglue::Ref;

Ref Clock::now() const {
    Ref time = pyglue::global(module_, "time");
    return pyglue::call_method(time.get(), "time");
}

void Clock::sleep_for(PyObject* seconds) const {
    Ref time = pyglue::global(module_, "time");
    pyglue::call_method(time.get(), "sleep", seconds);
}

// The temporary reference lives until the full expression ends, so the borrowed pointer stays
// valid throughout the sleep.
void Clock::sleep(long seconds) const { sleep_for(pyglue::new_int(seconds).get()); }
void Clock::sleep(double seconds) const { sleep_for(pyglue::new_float(seconds).get()); }

Ref Clock::today(const char* format) const {
    Ref datetime = pyglue::global(module_, "datetime");
    Ref now = pyglue::call_method(datetime.get(), "now");
    Ref format_text = pyglue::new_str(format);
    return pyglue::call_method(now.get(), "strftime", format_text.get());
}

}  // namespace varnel::host
