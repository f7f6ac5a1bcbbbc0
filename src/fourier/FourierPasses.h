// The butterfly passes of a dimension, written once over a vector type of FourierVectors.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fourier/FourierDimension.h"
#include "fourier/FourierTwiddles.h"
#include "fourier/FourierVectors.h"

// This header is included by one file per instruction set, inside that set's
// target region, so that the templates are compiled for the set they are
// instantiated with. Every function here is a template that takes the vector
// type first, and no vector type belongs to two sets: no instantiation is
// shared between the files, and no code compiled for one set can stand in for
// another's. (Scalar helpers live in the headers above, outside any region;
// the structs here hold data only.)
//
// Symbols (as in FourierDimension.h): n the length of the lines, L = log2(n),
// q the span of a pass in elements, p the offset inside a span, h = q/2. The
// gathered lines are held as rows: row t is element t of every gathered line,
// as complex pairs (re, im), `width` doubles in all. The twiddle table is
// TwiddleTable's: for span q and offset p, entry q/2 - 1 + p.
//
// The order of the work. After the reordering, the passes of spans 2..2^a only
// combine rows inside blocks of B = 2^a consecutive rows, and the passes of
// spans 2B..n only combine rows that are B apart. So a long line runs in two
// stages: stage A, block by block, the first a (about L/2) passes; stage B,
// group by group (rows p, p + B, p + 2B, ...), the others. A block or group
// is small enough to stay in the core's first-level cache through its passes
// (but for the longest columns; see StageDoubles), which go three at a time
// (a sweep of radix 8) where they can. Every butterfly gets the
// inputs and twiddle it has in the algorithm; only the order of independent
// butterflies changes, so the results are the algorithm's bits.

namespace fourier {

// Rows a sweep reads or writes: row i at base + i*stride doubles, or, when
// order is given, at base + order[i]*stride (reading through the reversal).
// Lanewise, a register holding two elements of each of several lines of the
// grid (see PairedRows) is written to them: each line's part at its own
// place, `next` doubles after the previous line's (0: the register whole).
struct Rows {
    double* base;
    std::size_t stride;
    const std::uint16_t* order;
    std::size_t next = 0;
};

// The twiddles of a stage: its pass of span q at offset p is the line's pass
// of span q*unit at offset first + p*unit.
struct Spans {
    const double* table;
    std::uint32_t unit;
    std::uint32_t first;
};

// One butterfly on registers a and b, all lanes: the same two products and sum
// or difference per output as the scalar form, nothing fused.
//   t  = wr*b + (-wi, wi)*swap(b)  ->  (wr*br - wi*bi, wr*bi + wi*br) = (tr, ti)
//   b' = a - t;  a' = a + t
template <class Vec>
inline void Butterfly(typename Vec::Register& a, typename Vec::Register& b,
                      typename Vec::Register wr, typename Vec::Register wi)
{
    const typename Vec::Register t = Vec::Add(Vec::Mul(wr, b), Vec::Mul(wi, Vec::Swap(b)));
    b = Vec::Sub(a, t);
    a = Vec::Add(a, t);
}

// Butterflies on rows A and B of each of Count groups of registers, with the
// twiddle kept at W.
template <class Vec, std::uint32_t A, std::uint32_t B, std::uint32_t W, std::uint32_t Count,
          std::uint32_t Radix>
inline void Butterflies(typename Vec::Register (&x)[Count][Radix],
                        const typename Vec::Register (&wr)[Radix - 1],
                        const typename Vec::Register (&wi)[Radix - 1])
{
    for (std::uint32_t g = 0; g < Count; ++g)
        Butterfly<Vec>(x[g][A], x[g][B], wr[W], wi[W]);
}

// The butterflies of Count closed groups of Radix registers across log2(Radix)
// passes: pass `level` pairs x[k] with x[k + 2^level] (k without that bit),
// with the twiddle kept at 2^level - 1 + (k mod 2^level). Written out, so that
// every value stays in a register; two groups go hand in hand, so that one
// has work while the other waits for its previous pass.
template <class Vec, std::uint32_t Count, std::uint32_t Radix>
inline void Groups(typename Vec::Register (&x)[Count][Radix],
                   const typename Vec::Register (&wr)[Radix - 1],
                   const typename Vec::Register (&wi)[Radix - 1])
{
    Butterflies<Vec, 0, 1, 0>(x, wr, wi);
    if constexpr (Radix >= 4)
        Butterflies<Vec, 2, 3, 0>(x, wr, wi);
    if constexpr (Radix == 8) {
        Butterflies<Vec, 4, 5, 0>(x, wr, wi);
        Butterflies<Vec, 6, 7, 0>(x, wr, wi);
    }
    if constexpr (Radix >= 4) {
        Butterflies<Vec, 0, 2, 1>(x, wr, wi);
        Butterflies<Vec, 1, 3, 2>(x, wr, wi);
    }
    if constexpr (Radix == 8) {
        Butterflies<Vec, 4, 6, 1>(x, wr, wi);
        Butterflies<Vec, 5, 7, 2>(x, wr, wi);
        Butterflies<Vec, 0, 4, 3>(x, wr, wi);
        Butterflies<Vec, 1, 5, 4>(x, wr, wi);
        Butterflies<Vec, 2, 6, 5>(x, wr, wi);
        Butterflies<Vec, 3, 7, 6>(x, wr, wi);
    }
}

// The passes of span q, 2q, ..., Radix/2 * q (Radix = 2, 4 or 8) over count
// rows in one sweep: rows p + k*h, k = 0..Radix-1, of each block of Radix*h
// rows form a closed group across those passes, held in registers from
// reading them (from; through its order when Reordered) to writing them (to,
// which may be from). Offset by offset, so that each offset's twiddles are
// loaded once for all blocks. With 32 registers, the contiguous rows go two
// registers at a time. Lanewise, a row is one register holding two
// consecutive elements of a line (of each of Vec::Rows lines), whose two
// offsets have two twiddles: a PairTable entry for Vec::Rows lines, loaded
// whole.
template <class Vec, std::uint32_t Radix, bool Reordered, bool Lanewise>
void Sweep(const Rows& from, const Rows& to, std::uint32_t count, std::uint32_t q,
           const Spans& spans, std::uint32_t width)
{
    using Register = typename Vec::Register;
    constexpr std::uint32_t Lanes = Vec::Lanes;
    const std::uint32_t h = q / 2;
    const std::size_t inStep = h * from.stride, outStep = h * to.stride;
    // The twiddle of pass `level` (span q << level) for k is the one at
    // offset p + m*h, m = k mod 2^level: the same for every block. Its entry
    // (PairTable's, one register each for wr and wi, lanewise; TwiddleTable's
    // of four doubles otherwise) moves on by `unit` entries from one p to the
    // next.
    constexpr std::size_t Entry = Lanewise ? 2 * Lanes : 4;
    const double* first[Radix - 1];
    for (std::uint32_t k = 0; k < Radix - 1; ++k) {
        const std::uint32_t level = k >= 3 ? 2 : k >= 1 ? 1 : 0;
        const std::uint32_t m = k + 1 - (1u << level);
        const std::uint32_t span = (q << level) * spans.unit;
        const std::uint32_t offset = spans.first + m * h * spans.unit;
        first[k] = spans.table + Entry * (span / 2 - 1 + offset);
    }
    const std::size_t step = Entry * spans.unit;
    for (std::uint32_t p = 0; p < h; ++p) {
        Register wr[Radix - 1], wi[Radix - 1];
        for (std::uint32_t k = 0; k < Radix - 1; ++k) {
            const double* const e = first[k] + p * step;
            if constexpr (Lanewise) {
                wr[k] = Vec::Load(e);
                wi[k] = Vec::Load(e + Lanes);
            } else {
                wr[k] = Vec::Real(e);
                wi[k] = Vec::Imaginary(e);
            }
        }
        for (std::uint32_t b0 = p; b0 < count; b0 += Radix * h) {
            double* const out = to.base + b0 * to.stride;
            if constexpr (Lanewise && !Reordered) {
                // A row is one register.
                const double* const in = from.base + b0 * from.stride;
                Register x[1][Radix];
                for (std::uint32_t k = 0; k < Radix; ++k)
                    x[0][k] = Vec::Load(in + k * inStep);
                Groups<Vec>(x, wr, wi);
                if (Vec::Rows > 1 && to.next)
                    for (std::uint32_t k = 0; k < Radix; ++k)
                        Vec::StoreRows(out + k * outStep, x[0][k], to.next);
                else
                    for (std::uint32_t k = 0; k < Radix; ++k)
                        Vec::Store(out + k * outStep, x[0][k]);
            } else if constexpr (Reordered) {
                const double* in[Radix];
                for (std::uint32_t k = 0; k < Radix; ++k)
                    in[k] = from.base + from.order[b0 + k * h] * from.stride;
                for (std::uint32_t j = 0; j < width; j += Lanes) {
                    Register x[1][Radix];
                    for (std::uint32_t k = 0; k < Radix; ++k)
                        x[0][k] = Vec::Load(in[k] + j);
                    Groups<Vec>(x, wr, wi);
                    for (std::uint32_t k = 0; k < Radix; ++k)
                        Vec::Store(out + k * outStep + j, x[0][k]);
                }
            } else {
                const double* const in = from.base + b0 * from.stride;
                std::uint32_t j = 0;
                if constexpr (Vec::Registers >= 32 || Radix <= 4)
                    for (; j + 2 * Lanes <= width; j += 2 * Lanes) {
                        Register x[2][Radix];
                        for (std::uint32_t g = 0; g < 2; ++g)
                            for (std::uint32_t k = 0; k < Radix; ++k)
                                x[g][k] = Vec::Load(in + k * inStep + j + g * Lanes);
                        Groups<Vec>(x, wr, wi);
                        for (std::uint32_t g = 0; g < 2; ++g)
                            for (std::uint32_t k = 0; k < Radix; ++k)
                                Vec::Store(out + k * outStep + j + g * Lanes, x[g][k]);
                    }
                for (; j < width; j += Lanes) {
                    Register x[1][Radix];
                    for (std::uint32_t k = 0; k < Radix; ++k)
                        x[0][k] = Vec::Load(in + k * inStep + j);
                    Groups<Vec>(x, wr, wi);
                    for (std::uint32_t k = 0; k < Radix; ++k)
                        Vec::Store(out + k * outStep + j, x[0][k]);
                }
            }
        }
    }
}

// One sweep of Radix, reading through the order of `from` if it has one.
template <class Vec, std::uint32_t Radix, bool Lanewise>
void Sweep(const Rows& from, const Rows& to, std::uint32_t count, std::uint32_t q,
           const Spans& spans, std::uint32_t width)
{
    if (from.order)
        Sweep<Vec, Radix, true, Lanewise>(from, to, count, q, spans, width);
    else
        Sweep<Vec, Radix, false, Lanewise>(from, to, count, q, spans, width);
}

// How many passes the next sweep of a stage takes, with `left` still to do:
// the one or two left over by the sweeps of three go first (on sets of
// sixteen registers, four passes left go as two sweeps of two, which beat one
// of radix 2 and one of radix 8, whose twiddles spill).
template <class Vec>
std::uint32_t SweepLevels(std::uint32_t left)
{
    const std::uint32_t levels = left % 3 == 0 ? 3 : left % 3;
    return Vec::Registers < 32 && levels == 1 && left >= 4 ? 2 : levels;
}

// How many passes the next sweep of a Stage takes. Gathered lines on sets of
// 32 registers, with two passes left over by the sweeps of three, take those
// two last: the last sweep, which writes the results (for the columns, into
// the grid, rows far apart), then writes four rows at a time rather than
// eight, and the second stage of columns of 256 ran 6% faster so. Lanewise
// stages, and a single pass left over (which would leave a sweep of radix 2
// to write the results), keep the order of SweepLevels. Either order gives
// the same butterflies in the same passes.
template <class Vec, bool Lanewise>
std::uint32_t StageLevels(std::uint32_t left)
{
    if (!Lanewise && Vec::Registers >= 32 && left >= 5 && left % 3 == 2)
        return 3;
    return SweepLevels<Vec>(left);
}

// The passes of spans 2..2^m, as the stage sees them, on 2^m rows, but for
// the first `done` of them: read from `from`, kept in `buffer` between sweeps,
// written to `to` (any of them may be the same rows). Lanewise, rows are
// single registers of consecutive elements (see Sweep).
template <class Vec, bool Lanewise = false>
void Stage(const Rows& from, const Rows& buffer, const Rows& to, std::uint32_t m,
           const Spans& spans, std::uint32_t width, std::uint32_t done = 0)
{
    const std::uint32_t count = 1u << m;
    std::uint32_t q = 2u << done;
    const Rows* in = &from;
    for (std::uint32_t left = m - done; left > 0;) {
        const std::uint32_t levels = StageLevels<Vec, Lanewise>(left);
        const Rows& out = levels == left ? to : buffer;
        if (levels == 1)
            Sweep<Vec, 2, Lanewise>(*in, out, count, q, spans, width);
        else if (levels == 2)
            Sweep<Vec, 4, Lanewise>(*in, out, count, q, spans, width);
        else
            Sweep<Vec, 8, Lanewise>(*in, out, count, q, spans, width);
        in = &buffer;
        q <<= levels;
        left -= levels;
    }
}

// How many sweeps a stage of m passes takes.
template <class Vec>
std::uint32_t Sweeps(std::uint32_t m)
{
    std::uint32_t count = 0;
    for (; m > 0; ++count)
        m -= SweepLevels<Vec>(m);
    return count;
}

// How many of the L passes of lines `width` doubles wide stage A takes: half
// of them, or, on sets of 32 registers, as near half as makes the two stages'
// sweeps fewest (256 elements as 3 + 5 passes in three sweeps rather than
// 4 + 4 in four), with a block of stage A within a stage's rows and a group
// of stage B within the workspace's block, where such a split exists. (On
// sets of sixteen, the radix-8 sweeps that would save spill their twiddles
// and cost more than they save.) Half of them, rounded down, always leaves a
// group of stage B within the block (see SlowerLines).
template <class Vec>
std::uint32_t FirstPasses(std::uint32_t L, std::uint32_t width)
{
    if constexpr (Vec::Registers < 32)
        return L / 2;
    const auto sweeps = [](std::uint32_t a, std::uint32_t b) { return Sweeps<Vec>(a) + Sweeps<Vec>(b); };
    const auto distance = [&](std::uint32_t a) { return a > L / 2 ? a - L / 2 : L / 2 - a; };
    std::uint32_t best = L / 2;
    for (std::uint32_t a = 1; a < L; ++a) {
        const bool fits = (std::size_t(1) << a) * width <= StageDoubles &&
                          (std::size_t(1) << (L - a)) * width <= BlockDoubles;
        const std::uint32_t count = sweeps(a, L - a), least = sweeps(best, L - best);
        if (fits && (count < least || (count == least && distance(a) < distance(best))))
            best = a;
    }
    return best;
}

// All passes of one group of lines gathered side by side, rows `width` doubles wide:
// position t is read from source row rev[t] and written, transformed, to
// destination row t (rows s doubles apart in both). In one stage through
// scratch; or stage A (its first `a` passes, from FirstPasses) from the
// source into scratch, block by block, and stage B from scratch through the
// workspace's block to the destination.
template <class Vec>
void AllPasses(const Lines& lines, double* source, double* destination, std::size_t s,
               std::uint32_t width, std::uint32_t a, bool far = false)
{
    const std::uint32_t n = lines.n, L = Log2(n);
    if (OneStage(n, width)) {
        const Rows scratch{lines.scratch, width, nullptr};
        Stage<Vec>(Rows{source, s, lines.rev}, scratch, Rows{destination, s, nullptr}, L,
                   Spans{lines.twiddles, 1, 0}, width);
        return;
    }
    const std::uint32_t B = 1u << a;
    for (std::uint32_t j = 0; j < n; j += B) {
        // The rows of the next block lie far apart, in an order no hardware
        // prefetcher can guess: when they come from memory rather than the
        // last-level cache, ask for them while this block's passes run.
        if (far && j + B < n)
            for (std::uint32_t k = 0; k < B; ++k) {
                const double* const row = source + lines.rev[j + B + k] * s;
                for (std::uint32_t c = 0; c < width; c += 8)
                    __builtin_prefetch(row + c, 0, 1);
            }
        const Rows block{lines.scratch + std::size_t(j) * width, width, nullptr};
        Stage<Vec>(Rows{source, s, lines.rev + j}, block, block, a, Spans{lines.twiddles, 1, 0},
                   width);
    }
    const Rows buffer{lines.block, width, nullptr};
    for (std::uint32_t p = 0; p < B; ++p) {
        const Rows group{lines.scratch + std::size_t(p) * width, std::size_t(B) * width, nullptr};
        const Rows to{destination + p * s, B * s, nullptr};
        Stage<Vec>(group, buffer, to, L - a, Spans{lines.twiddles, B, p}, width);
    }
}

// Rows of the fastest dimension lie one after another, n elements each; Side
// of them are gathered side by side (see RowLines), so that a position of them
// is Side / K registers, K = Lanes/2. K consecutive positions of one line are
// one register too: Vec::Transpose turns K of the one kind into K of the
// other.

// Short rows, which run in one stage: transposed into the workspace's block in
// order, run through AllPasses there, and transposed back.
template <class Vec, std::uint32_t Side>
void ShortFastestLines(const Lines& lines)
{
    using Register = typename Vec::Register;
    constexpr std::uint32_t K = Vec::Lanes / 2, width = 2 * Side;
    const std::uint32_t n = lines.n;
    const std::size_t line = std::size_t(n) * 2;
    double* const block = lines.block;
    for (std::uint32_t l0 = 0; l0 < lines.Q; l0 += Side) {
        double* const first = lines.grid + std::size_t(l0) * line;
        for (std::uint32_t t = 0; t < n; t += K)
            for (std::uint32_t c = 0; c < Side; c += K) {
                Register x[K];
                for (std::uint32_t l = 0; l < K; ++l)
                    x[l] = Vec::Load(first + (c + l) * line + 2 * t);
                Vec::Transpose(x);
                for (std::uint32_t r = 0; r < K; ++r)
                    Vec::Store(block + std::size_t(t + r) * width + 2 * c, x[r]);
            }
        AllPasses<Vec>(lines, block, block, width, width, Log2(n));
        for (std::uint32_t t = 0; t < n; t += K)
            for (std::uint32_t c = 0; c < Side; c += K) {
                Register x[K];
                for (std::uint32_t r = 0; r < K; ++r)
                    x[r] = Vec::Load(block + std::size_t(t + r) * width + 2 * c);
                Vec::Transpose(x);
                for (std::uint32_t l = 0; l < K; ++l)
                    Vec::Store(first + (c + l) * line + 2 * t, x[l]);
            }
    }
}

// Long rows go through the two stages with the transpositions at their ends.
// Stage A takes Run = max(K, 4) blocks at a time, those whose grid positions
// m*G + i + r (r < Run, G = n/B blocks) lie side by side: each run of K
// positions of K lines is read as K registers and transposed into row
// rev_a(m) of the Run blocks, held side by side as one row, so that they
// share their twiddles. Run positions of a line are one whole cache line, read
// at once, rather than halves of it read on two trips over the lines.
// Its results go to scratch so that each group of stage B is one run of rows,
// in the order of i + r, that is bit-reversed in k. Stage B takes Batch
// neighbouring groups at a time, whose results at one k are Batch consecutive
// positions p..p+Batch-1 + B*k of each line, and transposes them back into the
// lines: Batch*16 bytes in a row of each, whole cache lines rather than
// scattered quarters of them.
template <class Vec, std::uint32_t Side>
void FastestLines(const Lines& lines)
{
    using Register = typename Vec::Register;
    constexpr std::uint32_t K = Vec::Lanes / 2, width = 2 * Side;
    static_assert(Side % K == 0, "whole registers of lines");
    const std::uint32_t n = lines.n, L = Log2(n);
    if (OneStage(n, width))
        return ShortFastestLines<Vec, Side>(lines);
    const std::size_t line = std::size_t(n) * 2;
    const std::uint16_t* const rev = lines.rev;
    double* const scratch = lines.scratch;
    double* const block = lines.block;
    const std::uint32_t a = L / 2, B = 1u << a, G = n / B;
    const std::uint32_t Batch = B < FastestBatch ? B : FastestBatch;
    static_assert(FastestBatch * (Gathered / 64) * width <= BlockDoubles, "a batch fits the block");
    constexpr std::uint32_t Run = K > 4 ? K : 4;
    static_assert((Gathered / 64) * Run * width <= BlockDoubles, "Run blocks fit the block");
    // rev_a(m) = rev[m*G] for m < B, rev_b(c) = rev[c*B] for c < G.
    std::uint16_t revb[Gathered / 64];
    for (std::uint32_t c = 0; c < G; ++c)
        revb[c] = rev[c * B];
    for (std::uint32_t l0 = 0; l0 < lines.Q; l0 += Side) {
        double* const first = lines.grid + std::size_t(l0) * line;
        for (std::uint32_t i = 0; i < G; i += Run) {
            for (std::uint32_t m = 0; m < B; ++m) {
                double* const row = block + std::size_t(rev[m * G]) * Run * width;
                for (std::uint32_t c = 0; c < Side; c += K)
                    for (std::uint32_t r0 = 0; r0 < Run; r0 += K) {
                        Register x[K];
                        for (std::uint32_t l = 0; l < K; ++l)
                            x[l] = Vec::Load(first + (c + l) * line +
                                             2 * (std::size_t(m) * G + i + r0));
                        Vec::Transpose(x);
                        for (std::uint32_t r = 0; r < K; ++r)
                            Vec::Store(row + (r0 + r) * width + 2 * c, x[r]);
                    }
            }
            const Rows blocks{block, Run * width, nullptr};
            const Rows to{scratch + std::size_t(i) * width, std::size_t(G) * width, nullptr};
            Stage<Vec>(blocks, blocks, to, a, Spans{lines.twiddles, 1, 0}, Run * width);
        }
        for (std::uint32_t p = 0; p < B; p += Batch) {
            for (std::uint32_t g = 0; g < Batch; ++g) {
                const Rows group{scratch + std::size_t(p + g) * G * width, width, revb};
                const Rows results{block + std::size_t(g) * G * width, width, nullptr};
                Stage<Vec>(group, results, results, L - a, Spans{lines.twiddles, B, p + g}, width);
            }
            for (std::uint32_t k = 0; k < G; ++k)
                for (std::uint32_t g = 0; g < Batch; g += K)
                    for (std::uint32_t c = 0; c < Side; c += K) {
                        Register x[K];
                        for (std::uint32_t r = 0; r < K; ++r)
                            x[r] = Vec::Load(block + (std::size_t(g + r) * G + k) * width + 2 * c);
                        Vec::Transpose(x);
                        for (std::uint32_t l = 0; l < K; ++l)
                            Vec::Store(first + (c + l) * line + 2 * (p + g + std::size_t(B) * k),
                                       x[l]);
                    }
        }
    }
}

// Rows of the fastest dimension can also go whole, two elements to a
// register's 256 bits, with no transposition: Vec::Rows rows at a time, one
// to each 256 bits. The pass of span 2 pairs the two elements of a register,
// and every later pass pairs whole registers, with a twiddle per element (a
// lanewise Stage of the n/2 registers). Position t is read from element
// rev[t]; for t a multiple of four, rev[t + 1], rev[t + 2] and rev[t + 3] are
// rev[t] + n/2, + n/4 and + 3n/4, and rev[t + n/2] is rev[t] + 1. So the
// two neighbouring elements at rev[t] + k*n/4 (k < 4) are loaded as one
// register, those at k = 0 and 2 make one butterfly of the pass of span 2,
// those at 1 and 3 another, and a transposition of each result leaves
// positions t, t + 1 and t + n/2, t + n/2 + 1 (or t + 2, t + 3 and t + n/2 + 2,
// t + n/2 + 3) in the registers the later passes expect. On AVX2, a row of
// Gathered elements (64 KiB) no longer fits the first-level cache, but its
// sweeps from the second-level one still beat the transpositions of
// FastestLines. (AVX-512 chooses for itself: see its TransformDimension.)
template <class Vec>
bool Paired(const Lines& lines)
{
    return Vec::Lanes == 4 && PairableRows(lines);
}

// Vec::Rows rows, one after another in the grid, read so into the scratch,
// with the first sweep of the lanewise stage (Radix registers at a time) done
// on the registers as they are read, or none when Radix is 1. While they are
// read, the next ones are fetched.
template <class Vec, std::uint32_t Radix>
void ReadPaired(const Lines& lines, const double* row, const double* next)
{
    using Register = typename Vec::Register;
    constexpr std::uint32_t Count = Radix < 2 ? 2 : Radix;
    const std::uint32_t n = lines.n;
    const std::size_t quarter = n / 2, line = std::size_t(n) * 2;
    double* const buffer = lines.scratch;
    const Register wr2 = Vec::Real(lines.twiddles), wi2 = Vec::Imaginary(lines.twiddles);
    // The twiddles of the first lanewise sweep (span 2, offset 0): entries
    // 0, 1 and 2, then 3 to 6, as Sweep loads them for its first group.
    Register wr[Count - 1], wi[Count - 1];
    if constexpr (Radix >= 2)
        for (std::uint32_t k = 0; k < Radix - 1; ++k) {
            wr[k] = Vec::Load(lines.pairs + 2 * Vec::Lanes * k);
            wi[k] = Vec::Load(lines.pairs + 2 * Vec::Lanes * k + Vec::Lanes);
        }
    if (n < 4 * Count) {
        // Rows of four, the only ones so short (a first sweep of radix
        // 2^f < 2^m leaves n >= 4 * 2^f): positions 0, 1, 2, 3 are elements
        // 0, 2, 1, 3, so that 0, 1 pair with 2, 3 in the pass of span 2, and
        // the transposition leaves positions 0, 1 and 2, 3.
        Register r[2] = {Vec::LoadRows(row, line), Vec::LoadRows(row + 4, line)};
        Butterfly<Vec>(r[0], r[1], wr2, wi2);
        Vec::Transpose(r);
        Vec::Store(buffer, r[0]);
        Vec::Store(buffer + Vec::Lanes, r[1]);
        return;
    }
    // Element rev[t] + 1 is position t + n/2: positions t.. and t + n/2..
    // are read together, the two neighbouring elements from each place at
    // once, and go through the first sweep as two groups.
    const std::uint32_t half = n / 2;
    for (std::uint32_t t = 0; t < half; t += 2 * Count) {
        Register x[2][Count];
        for (std::uint32_t g = 0; g < Count; g += 2) {
            // One cache line of each half of each next row.
            for (std::uint32_t r = 0; r < Vec::Rows; ++r)
                for (std::uint32_t s = 0; s < 2; ++s)
                    __builtin_prefetch(next + r * line + s * n + 2 * (t + 2 * g));
            // Elements e and e + 1 (positions t and t + n/2) pair with
            // e + n/2 and e + n/2 + 1 in the pass of span 2; e + n/4 and its
            // neighbour (positions t + 2 and t + n/2 + 2) with e + 3n/4 and
            // its neighbour. The transpositions then part positions t.. from
            // t + n/2...
            const double* const e = row + 2 * std::size_t(lines.rev[t + 2 * g]);
            for (std::uint32_t k = 0; k < 2; ++k) {
                Register r[2] = {Vec::LoadRows(e + k * quarter, line),
                                 Vec::LoadRows(e + (2 + k) * quarter, line)};
                Butterfly<Vec>(r[0], r[1], wr2, wi2);
                Vec::Transpose(r);
                x[0][g + k] = r[0];
                x[1][g + k] = r[1];
            }
        }
        if constexpr (Radix >= 2)
            Groups<Vec>(x, wr, wi);
        for (std::uint32_t s = 0; s < 2; ++s)
            for (std::uint32_t k = 0; k < Count; ++k)
                Vec::Store(buffer + ((t + s * half) / 2 + k) * Vec::Lanes, x[s][k]);
    }
}

// How many of the m lanewise passes of paired rows the reading does (see
// ReadPaired), leaving at least one sweep to write the results back into the
// rows. On sets of 32 registers, three where two or more are left after them:
// on rows of 256 and 512, 3% faster than the one or two left over by the
// sweeps of three (the order of Stage), which the other lengths and sets take.
template <class Vec>
std::uint32_t ReadLevels(std::uint32_t m)
{
    if (Vec::Registers >= 32 && m >= 5)
        return 3;
    return SweepLevels<Vec>(m) < m ? SweepLevels<Vec>(m) : 0;
}

// The rows, Vec::Rows at a time (any left over are not done), with
// lines.pairs the PairTable for Vec::Rows lines: read with the first sweep
// (ReadLevels), and the rest of the lanewise stage.
template <class Vec>
void PairedRows(const Lines& lines)
{
    const std::uint32_t n = lines.n, m = Log2(n) - 1;
    const std::uint32_t first = ReadLevels<Vec>(m);
    const std::size_t line = std::size_t(n) * 2;
    const Rows registers{lines.scratch, Vec::Lanes, nullptr};
    constexpr std::uint32_t R = Vec::Rows;
    for (std::uint32_t l = 0; l + R <= lines.Q; l += R) {
        double* const row = lines.grid + l * line;
        const double* const next = l + 2 * R <= lines.Q ? row + R * line : row;
        if (first == 3)
            ReadPaired<Vec, 8>(lines, row, next);
        else if (first == 2)
            ReadPaired<Vec, 4>(lines, row, next);
        else if (first == 1)
            ReadPaired<Vec, 2>(lines, row, next);
        else
            ReadPaired<Vec, 1>(lines, row, next);
        // Each register's 256 bits per row, one after another in the row.
        const Rows rows{row, 4, nullptr, R > 1 ? line : 0};
        Stage<Vec, true>(registers, registers, rows, m, Spans{lines.pairs, 1, 0}, Vec::Lanes,
                         first);
    }
}

// Lines of a slower dimension: P of them interleave, element t of line l of
// block b at grid[b*2Pn + 2Pt + 2l]; Side neighbouring ones at a time are
// gathered, their elements at one position being one contiguous run, read and
// written in place by the first and last sweeps of AllPasses.
template <class Vec, std::uint32_t Side>
void SlowerLines(const Lines& lines)
{
    static_assert((std::size_t(1) << (Log2(Gathered) - Log2(Gathered) / 2)) * 2 * ColumnLines <=
                      BlockDoubles,
                  "a group of stage B, after half the passes rounded down, fits the block");
    const std::size_t s = 2 * std::size_t(lines.P);
    const bool far = s * lines.n * lines.Q * sizeof(double) > CachedBytes;
    const std::uint32_t a = FirstPasses<Vec>(Log2(lines.n), 2 * Side);
    for (std::uint32_t b = 0; b < lines.Q; ++b)
        for (std::uint32_t l0 = 0; l0 < lines.P; l0 += Side) {
            double* const run = lines.grid + b * s * lines.n + 2 * l0;
            AllPasses<Vec>(lines, run, run, s, 2 * Side, a, far);
        }
}

// Whether the lines fill whole registers of Vec: a gathered row at least one
// register wide, and for the fastest dimension lines of at least K = Lanes/2
// elements (the transposition). Narrower ones go to a narrower set.
template <class Vec>
bool FillRegisters(const Lines& lines)
{
    return 2 * SideBySide(lines) >= Vec::Lanes && (lines.P > 1 || lines.n >= Vec::Lanes / 2);
}

// Side lines side by side, on registers of Vec, which they fill: each count
// is its own instantiation, so that the width of a row is known to the
// compiler.
template <class Vec, std::uint32_t Side>
void SideBySideLines(const Lines& lines)
{
    if constexpr (2 * Side >= Vec::Lanes) {
        if constexpr (Side <= RowLines)
            if (lines.P == 1)
                return FastestLines<Vec, Side>(lines);
        SlowerLines<Vec, Side>(lines);
    }
}

// The gathered lines of a dimension (see Lines), on registers of Vec, which
// they fill (FillRegisters).
template <class Vec>
void TransformLines(const Lines& lines)
{
    static_assert(RowLines == 4 && ColumnLines == 64, "a case for every count side by side");
    switch (SideBySide(lines)) {
    case 1:
        return SideBySideLines<Vec, 1>(lines);
    case 2:
        return SideBySideLines<Vec, 2>(lines);
    case 4:
        return SideBySideLines<Vec, 4>(lines);
    case 8:
        return SideBySideLines<Vec, 8>(lines);
    case 16:
        return SideBySideLines<Vec, 16>(lines);
    case 32:
        return SideBySideLines<Vec, 32>(lines);
    case 64:
        return SideBySideLines<Vec, 64>(lines);
    }
}

}  // namespace fourier
