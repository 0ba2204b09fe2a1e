// A setting's figures estimated from many seeded sessions, when its chain is
// too large to solve exactly.
#pragma once
#include <Python.h>

#include <cstddef>

#include "analysis/setting.hpp"
#include "pyglue/ref.hpp"

namespace varnel::analysis {

// Past this many sessions the 95 % half-widths are below 0.00003 on every
// share: more would change no figure anyone reads, only make the wait longer.
inline constexpr Py_ssize_t MAX_MC_SESSIONS = Py_ssize_t{1} << 30;

// The shares of each stop and the means of the net result and of the spins
// over `sessions` sessions seeded 1, 2, ..., with their 95 % half-widths
// under 'ci', as the dict exact_odds answers; `states_seen` is its 'states'.
// Sessions beyond MAX_MC_SESSIONS are refused (ValueError).
pyglue::Ref monte_carlo(const Setting& setting, Py_ssize_t sessions, std::size_t states_seen);

}  // namespace varnel::analysis
