// The gathered lines on AVX-512 registers, eight doubles each.

// The scalar headers first, outside the target region: what they define inline
// is shared by every set and must stay plain x86-64 code.
#include "fourier/FourierDimension.h"
#include "fourier/FourierTwiddles.h"
#include "fourier/FourierVectors.h"

// Only "avx512f": nothing may be fused, and the passes use nothing from the
// later AVX-512 extensions.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif

#include "fourier/FourierPasses.h"

void fourier::avx512::TransformDimension(const Lines& lines)
{
    // Rows that fit the first-level cache (2n doubles each) run faster on the
    // paired passes than four at a time transposed. Those two of which fit
    // half of it (TwoRowsPaired) run faster two at a time, a row in each 256
    // bits, than one at a time on AVX2's; longer ones, and a single row, go
    // to the AVX2 code. (Asked through the scalar PairableRows: no template of
    // the AVX2 set may be instantiated here.)
    if (PairableRows(lines) && OneStage(lines.n, 2)) {
        if (lines.n > TwoRowsPaired)
            return avx2::TransformDimension(lines);
        static_assert(Avx512Vector::Rows == 2, "two rows to a register");
        Lines twice = lines;
        twice.pairs = lines.pairsTwice;
        PairedRows<Avx512Vector>(twice);
        if (lines.Q % 2 == 0)
            return;
        Lines last = lines;
        last.grid += std::size_t(lines.Q - 1) * lines.n * 2;
        last.Q = 1;
        return avx2::TransformDimension(last);
    }
    if (!FillRegisters<Avx512Vector>(lines))
        return avx2::TransformDimension(lines);
    TransformLines<Avx512Vector>(lines);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
