// Nearest-rank selection, by a sample or a histogram, and the gray stretch
// built on it.
#include "lab/Stretch.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <optional>


namespace lab {
namespace {

// Bins of one histogram pass, and the count of values below which a plain
// selection is cheaper than another pass.
constexpr std::size_t Bins = 2048;
constexpr std::size_t Few = 4096;

// Bins of equal width over [lo, hi], the extremes of the values binned. The
// bin of a value never decreases as the value grows (each step of the formula
// is monotone under rounding), so a rank lies in the bin where the running
// count passes it.
class Binning {
public:
    Binning(double lo, double hi) : lo(lo), scale(double(Bins) / (hi - lo)) {}
    // Whether the width is one the formula can use: neither so small that the
    // scale overflows nor so large that it vanishes.
    bool Usable() const { return std::isfinite(scale) && scale > 0.0; }
    std::size_t operator()(double v) const
    {
        // Clamped into [0, Bins - 1] before it is truncated, through a 32-bit
        // integer, which the processor converts to several at a time.
        double t = (v - lo) * scale;
        t = t < double(Bins - 1) ? t : double(Bins - 1);
        t = t > 0.0 ? t : 0.0;
        return std::size_t(static_cast<std::int32_t>(t));
    }

private:
    double lo, scale;
};

// Values binned a chunk at a time: the bins first, in a loop the compiler
// keeps in vectors, then take(i, bin) for each value in order.
template <class Take>
void EachBin(const double* v, std::size_t n, const Binning& bin, Take take)
{
    constexpr std::size_t Chunk = 512;
    std::uint32_t bins[Chunk];
    for (std::size_t b = 0; b < n; b += Chunk) {
        const std::size_t m = std::min(Chunk, n - b);
        for (std::size_t i = 0; i < m; ++i)
            bins[i] = std::uint32_t(bin(v[b + i]));
        for (std::size_t i = 0; i < m; ++i)
            take(b + i, bins[i]);
    }
}

struct Hit {
    std::size_t bin;    // the bin holding the rank
    std::size_t below;  // values in lower bins
};

// The bin where the running count of the histogram passes rank.
Hit Locate(const std::uint32_t* counts, std::size_t rank)
{
    std::size_t below = 0;
    std::size_t b = 0;
    while (below + counts[b] <= rank)
        below += counts[b++];
    return {b, below};
}

// The histogram of v[0..n) over Bins bins.
void Count(const double* v, std::size_t n, const Binning& bin, std::uint32_t* counts)
{
    std::memset(counts, 0, Bins * sizeof *counts);
    EachBin(v, n, bin, [&](std::size_t, std::uint32_t b) { ++counts[b]; });
}

// The rank-th smallest of w[0..n), w reordered. Each round keeps only the
// bin holding the rank, so the range shrinks by the bin count per round and a
// few rounds reach a small set or a single value.
double SelectInPlace(double* w, std::size_t n, std::size_t rank)
{
    std::uint32_t counts[Bins];
    for (int round = 0; n > Few && round < 8; ++round) {
        const Extremes range = FindExtremes(w, n);
        if (range.lowest == range.highest)
            return range.lowest;
        const Binning bin(range.lowest, range.highest);
        if (!bin.Usable())
            break;
        Count(w, n, bin, counts);
        const Hit hit = Locate(counts, rank);
        std::size_t kept = 0;
        EachBin(w, n, bin, [&](std::size_t i, std::uint32_t b) {
            if (b == hit.bin)
                w[kept++] = w[i];
        });
        n = kept;
        rank -= hit.below;
    }
    std::nth_element(w, w + rank, w + n);
    return w[rank];
}

// --- ranks by a sample ---------------------------------------------------------
//
// A sample of every s-th value guesses, for each rank, a bracket of values
// [from, to] that should hold it; one pass over all values counts those below
// each bracket and gathers those inside it. Where the count shows that the
// rank is inside, it is selected among the gathered few; otherwise the
// histogram decides (the guess costs time then, never the answer).

// Values below which the histogram alone is as quick.
constexpr std::size_t Sampled = 65536;
// The sample holds every 61st value, or about this many values of a set
// larger than 61 times this many (see SampleStride).
constexpr std::size_t SampleSize = 16384;

struct Bracket {
    double from, to;        // the values gathered: from <= v <= to
    std::size_t below = 0;  // how many values are below from
    std::size_t gathered = 0;
    // Whether the rank's value is among those gathered.
    bool Holds(std::size_t rank) const { return below <= rank && rank - below < gathered; }
};

// x gathered into a's front (upward from front) when it lies in a, else into
// b's back (downward from back) when it lies in b.
inline void Take(double x, Bracket& a, Bracket& b, double* front, double* back)
{
    if (x >= a.from && x <= a.to)
        front[a.gathered++] = x;
    else if (x >= b.from && x <= b.to)
        back[-std::ptrdiff_t(++b.gathered)] = x;
}

// The values v[i] for i in [begin, end) counted below each bracket and
// gathered, in order.
void GatherPlain(const double* v, std::size_t begin, std::size_t end, Bracket& a, Bracket& b,
                 double* front, double* back)
{
    for (std::size_t i = begin; i < end; ++i) {
        a.below += v[i] < a.from;
        b.below += v[i] < b.from;
        Take(v[i], a, b, front, back);
    }
}

// GatherPlain four values at a time: the counts in vectors, and a group with
// a value in either bracket taken value by value, in order.
__attribute__((target("avx2"))) void GatherAvx2(const double* v, std::size_t n, Bracket& a,
                                                Bracket& b, double* front, double* back)
{
    const __m256d aFrom = _mm256_set1_pd(a.from), aTo = _mm256_set1_pd(a.to);
    const __m256d bFrom = _mm256_set1_pd(b.from), bTo = _mm256_set1_pd(b.to);
    __m256i belowA = _mm256_setzero_si256(), belowB = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_loadu_pd(v + i);
        const __m256d underA = _mm256_cmp_pd(x, aFrom, _CMP_LT_OQ);
        const __m256d underB = _mm256_cmp_pd(x, bFrom, _CMP_LT_OQ);
        // A true lane is all ones, that is -1: subtracting it counts one.
        belowA = _mm256_sub_epi64(belowA, _mm256_castpd_si256(underA));
        belowB = _mm256_sub_epi64(belowB, _mm256_castpd_si256(underB));
        const __m256d inA = _mm256_andnot_pd(underA, _mm256_cmp_pd(x, aTo, _CMP_LE_OQ));
        const __m256d inB = _mm256_andnot_pd(underB, _mm256_cmp_pd(x, bTo, _CMP_LE_OQ));
        if (_mm256_movemask_pd(_mm256_or_pd(inA, inB)) != 0)
            for (std::size_t k = i; k < i + 4; ++k)
                Take(v[k], a, b, front, back);
    }
    std::uint64_t lanes[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), belowA);
    a.below += lanes[0] + lanes[1] + lanes[2] + lanes[3];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), belowB);
    b.below += lanes[0] + lanes[1] + lanes[2] + lanes[3];
    GatherPlain(v, i, n, a, b, front, back);
}

}  // namespace

std::size_t SampleStride(std::size_t n)
{
    // At least 61 and no multiple of 2, 3, 5 or 7, so that the sample does
    // not keep to a few columns of a picture of the usual widths.
    std::size_t s = std::max<std::size_t>(61, n / SampleSize) | 1;
    while (s % 3 == 0 || s % 5 == 0 || s % 7 == 0)
        s += 2;
    return s;
}

namespace {

// The ranks low <= high by a sample (see above), or nothing where a rank
// falls outside its bracket. n >= Sampled.
std::optional<std::pair<double, double>> RanksBySample(VectorPath path, const double* v,
                                                       std::size_t n, std::size_t low,
                                                       std::size_t high, double* scratch,
                                                       const Extremes& known)
{
    const std::size_t s = SampleStride(n);
    const std::size_t m = (n - 1) / s + 1;
    for (std::size_t j = 0; j < m; ++j)
        scratch[j] = v[j * s];
    // Each bracket spans its rank's place in the sample by several standard
    // deviations of where the rank's value falls there, and the sample's ends
    // stand for the values' own.
    const auto span = [&](std::size_t rank) {
        const double p = double(rank) / double(n);
        const double q = std::min(p, 1.0 - p) + 1.0 / double(m);
        const std::size_t spread = std::size_t(4.0 * std::sqrt(double(m) * q)) + 8;
        const std::size_t at = std::size_t(double(rank) / double(n) * double(m));
        return std::pair<std::size_t, std::size_t>{at > spread ? at - spread : 0,
                                                   std::min(m - 1, at + spread)};
    };
    const auto [aFirst, aLast] = span(low);
    const auto [bFirst, bLast] = span(high);
    // The four places in increasing order, each selected among those after
    // the one before (which stays where it was put).
    std::size_t places[4] = {aFirst, aLast, bFirst, bLast};
    std::sort(places, places + 4);
    double* const sample = scratch;
    std::size_t from = 0;
    for (const std::size_t place : places)
        if (place >= from) {
            std::nth_element(sample + from, sample + place, sample + m);
            from = place + 1;
        }
    Bracket a, b;
    a.from = aFirst == 0 ? known.lowest : sample[aFirst];
    a.to = aLast == m - 1 ? known.highest : sample[aLast];
    b.from = bFirst == 0 ? known.lowest : sample[bFirst];
    b.to = bLast == m - 1 ? known.highest : sample[bLast];
    // Brackets that meet are one, gathered into a; b then gathers nothing.
    const bool one = b.from <= a.to;
    if (one) {
        a.to = std::max(a.to, b.to);
        b.from = b.to = std::nan("");
    }
    double* const back = scratch + n;
    if (path == VectorPath::Avx2)
        GatherAvx2(v, n, a, b, scratch, back);
    else
        GatherPlain(v, 0, n, a, b, scratch, back);
    if (one) {
        if (!a.Holds(low) || !a.Holds(high))
            return std::nullopt;
        double* const first = scratch + (low - a.below);
        std::nth_element(scratch, first, scratch + a.gathered);
        const double lowValue = *first;
        double* const second = scratch + (high - a.below);
        std::nth_element(first, second, scratch + a.gathered);
        return std::pair<double, double>{lowValue, *second};
    }
    if (!a.Holds(low) || !b.Holds(high))
        return std::nullopt;
    double* const upper = back - b.gathered;
    std::nth_element(scratch, scratch + (low - a.below), scratch + a.gathered);
    std::nth_element(upper, upper + (high - b.below), back);
    return std::pair<double, double>{scratch[low - a.below], upper[high - b.below]};
}

}  // namespace

Extremes FindExtremes(const double* v, std::size_t n)
{
    // In lanes the compiler can keep in vectors.
    constexpr std::size_t L = 8;
    double lo[L], hi[L];
    for (std::size_t l = 0; l < L; ++l)
        lo[l] = hi[l] = v[0];
    std::size_t i = 0;
    for (; i + L <= n; i += L)
        for (std::size_t l = 0; l < L; ++l) {
            lo[l] = v[i + l] < lo[l] ? v[i + l] : lo[l];
            hi[l] = v[i + l] > hi[l] ? v[i + l] : hi[l];
        }
    for (; i < n; ++i) {
        lo[0] = v[i] < lo[0] ? v[i] : lo[0];
        hi[0] = v[i] > hi[0] ? v[i] : hi[0];
    }
    return {*std::min_element(lo, lo + L), *std::max_element(hi, hi + L)};
}

std::pair<double, double> NearestRanks(const double* v, std::size_t n, std::size_t low,
                                       std::size_t high, double* scratch)
{
    return NearestRanks(v, n, low, high, scratch, n <= Few ? Extremes{} : FindExtremes(v, n));
}

std::pair<double, double> NearestRanks(const double* v, std::size_t n, std::size_t low,
                                       std::size_t high, double* scratch, const Extremes& known)
{
    return NearestRanks(WidestVectorPath(), v, n, low, high, scratch, known);
}

std::pair<double, double> NearestRanks(VectorPath path, const double* v, std::size_t n,
                                       std::size_t low, std::size_t high, double* scratch,
                                       const Extremes& known)
{
    if (n <= Few) {
        std::memcpy(scratch, v, n * sizeof *v);
        std::nth_element(scratch, scratch + low, scratch + n);
        const double first = scratch[low];
        std::nth_element(scratch + low, scratch + high, scratch + n);
        return {first, scratch[high]};
    }
    const double lo = known.lowest, hi = known.highest;
    if (lo == hi)
        return {lo, lo};
    if (n >= Sampled)
        if (const auto ranks = RanksBySample(path, v, n, low, high, scratch, known))
            return *ranks;
    const Binning bin(lo, hi);
    if (!bin.Usable()) {
        std::memcpy(scratch, v, n * sizeof *v);
        return {SelectInPlace(scratch, n, low), SelectInPlace(scratch, n, high)};
    }
    std::uint32_t counts[Bins];
    Count(v, n, bin, counts);
    const Hit a = Locate(counts, low);
    const Hit b = Locate(counts, high);
    // One pass gathers both bins: the lower one from the front of the
    // scratch, the upper one from its back.
    std::size_t front = 0, back = n;
    EachBin(v, n, bin, [&](std::size_t i, std::uint32_t k) {
        if (k == a.bin)
            scratch[front++] = v[i];
        else if (k == b.bin)
            scratch[--back] = v[i];
    });
    if (a.bin != b.bin)
        return {SelectInPlace(scratch, front, low - a.below),
                SelectInPlace(scratch + back, n - back, high - b.below)};
    // Both ranks in one bin: the first selection drops values as it narrows
    // down, so the bin is gathered again for the second.
    const double first = SelectInPlace(scratch, front, low - a.below);
    std::size_t again = 0;
    EachBin(v, n, bin, [&](std::size_t i, std::uint32_t k) {
        if (k == a.bin)
            scratch[again++] = v[i];
    });
    return {first, SelectInPlace(scratch, again, high - a.below)};
}

std::size_t PercentileRank(std::size_t n, unsigned p)
{
    const std::size_t rank = (std::size_t(p) * n + 99) / 100;
    return rank == 0 ? 0 : rank - 1;
}

Stretch::Stretch(double low, double high, double noise)
    : low(low), high(high), noise(noise), scale(0.0)
{
    const double s = 255.0 / (high - low);
    if (high - low > noise && std::isfinite(s))
        scale = s;
}

namespace {

// Stretched values through a 32-bit integer, which holds every level
// exactly, in a loop the compiler keeps in vectors.
void StretchRow(const double* v, std::size_t n, std::uint8_t* out, double from, double by)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = std::uint8_t(static_cast<std::int32_t>(Stretch::Stretched(v[i], from, by)));
}

// Stretched of four values, truncated to 32-bit integers. The clamps are
// Stretched's: the larger of t and 0 is 0 for a NaN t (the instruction gives
// its second operand then), and +0 for either zero.
__attribute__((target("avx2"))) inline __m128i FourLevels(const double* v, __m256d low,
                                                          __m256d scale)
{
    __m256d t = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_loadu_pd(v), low), scale),
                              _mm256_set1_pd(0.5));
    t = _mm256_min_pd(_mm256_max_pd(t, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
    return _mm256_cvttpd_epi32(t);
}

// StretchRow eight values at a time.
__attribute__((target("avx2"))) void StretchRowAvx2(const double* v, std::size_t n,
                                                    std::uint8_t* out, double from, double by)
{
    const __m256d low = _mm256_set1_pd(from), scale = _mm256_set1_pd(by);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i words = _mm_packs_epi32(FourLevels(v + i, low, scale),
                                              FourLevels(v + i + 4, low, scale));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
    }
    StretchRow(v + i, n - i, out + i, from, by);
}

}  // namespace

void Stretch::Apply(const double* v, std::size_t n, std::uint8_t* out) const
{
    Apply(WidestVectorPath(), v, n, out);
}

void Stretch::Apply(VectorPath path, const double* v, std::size_t n, std::uint8_t* out) const
{
    if (!(scale > 0.0)) {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = (*this)(v[i]);
        return;
    }
    // The bytes written could be the stretch's own as far as the compiler
    // knows, so it is read first.
    const double from = low, by = scale;
    if (path == VectorPath::Avx2)
        StretchRowAvx2(v, n, out, from, by);
    else
        StretchRow(v, n, out, from, by);
}

Stretch PercentileStretch(const double* v, std::size_t n, double* scratch)
{
    return PercentileStretch(v, n, scratch, FindExtremes(v, n));
}

Stretch PercentileStretch(const double* v, std::size_t n, double* scratch, const Extremes& known)
{
    // The largest |v| is that of an extreme.
    const double largest = std::max(std::fabs(known.lowest), std::fabs(known.highest));
    const auto [low, high] =
        NearestRanks(v, n, PercentileRank(n, 1), PercentileRank(n, 99), scratch, known);
    return Stretch(low, high, NoiseFraction * largest);
}

}  // namespace lab
