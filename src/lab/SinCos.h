// Sine and cosine of many arguments at once, for the phase mix.
#pragma once

#include <cstddef>

#include "lab/VectorPath.h"

namespace lab {

// s[i] = sin(x[i]) and c[i] = cos(x[i]) for i < n, within about two units in
// the last place for |x| <= 3*pi (and still close to that well beyond). Not
// the bits of std::sin and std::cos: callers that need those call them.
// Runs on the widest path this processor has.
void SinCos(const double* x, double* s, double* c, std::size_t n);

// SinCos on the given path, which must be supported; every path gives the
// same bits.
void SinCos(VectorPath path, const double* x, double* s, double* c, std::size_t n);

}  // namespace lab
