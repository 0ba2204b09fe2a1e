// Always inlined: inside a function compiled for AVX2, such a piece then
// compiles as AVX2 code, where a call would cross from one instruction set to
// the other.
#pragma once

#if defined(_MSC_VER) && !defined(__clang__)
#define VARNEL_ALWAYS_INLINE __forceinline
#else
#define VARNEL_ALWAYS_INLINE [[gnu::always_inline]] inline
#endif
