#include "analysis/seeded_draws.hpp"

#include "numeric/avx2.hpp"

namespace varnel::analysis {

namespace {

constexpr int WORDS = numeric::TWISTER_WORDS;
constexpr int SLICE = SeededDraws::SLICE;

// Makes words [from, to) and keeps their accepted draws, in order; returns how many.
template <class W>
VARNEL_ALWAYS_INLINE int make_slice(std::uint32_t* w, int from, int to, std::uint8_t* out) noexcept {
    numeric::refill_slice<W>(w, from, to);
    std::uint32_t bits[SLICE];
    for (int i = from; i < to; ++i) bits[i - from] = numeric::spin_bits(w[i]);
    int n = 0;
    for (int i = 0; i < to - from; ++i) {
        out[n] = static_cast<std::uint8_t>(bits[i]);  // every word is written, only accepted ones advance
        n += bits[i] < numeric::SPIN_RANGE ? 1 : 0;
    }
    return n;
}

int make_slice_scalar(std::uint32_t* w, int from, int to, std::uint8_t* out) noexcept {
    return make_slice<std::uint32_t>(w, from, to, out);
}

#ifdef VARNEL_X86
VARNEL_TARGET_AVX2 int make_slice_avx2(std::uint32_t* w, int from, int to, std::uint8_t* out) noexcept {
    return make_slice<numeric::Words8>(w, from, to, out);
}
#endif

using MakeSlice = int (*)(std::uint32_t*, int, int, std::uint8_t*) noexcept;

MakeSlice best_make_slice() noexcept {
#ifdef VARNEL_X86
    if (numeric::cpu_has_avx2()) return make_slice_avx2;
#endif
    return make_slice_scalar;
}

const MakeSlice make_slice_here = best_make_slice();

}  // namespace

void SeededDraws::fill() noexcept {
    do {
        if (made_ == WORDS) made_ = 0;
        const int to = made_ + SLICE < WORDS ? made_ + SLICE : WORDS;
        count_ = make_slice_here(words_.data(), made_, to, draws_.data());
        made_ = to;
        next_ = 0;
    } while (count_ == 0);
}

}  // namespace varnel::analysis
