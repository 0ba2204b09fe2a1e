// The chances of an even-chance stake on a single-zero wheel: 18 pockets of
// 37 win it, the other 18 and the zero lose it. Every solver of the exact
// engine weighs a won and a lost stake by these, whichever side it is on.
#pragma once

namespace varnel::analysis {

inline constexpr double P_WIN = 18.0 / 37.0;
inline constexpr double P_LOSS = 19.0 / 37.0;

}  // namespace varnel::analysis
