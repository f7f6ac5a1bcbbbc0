// The ways the lab's vectorised steps (SinCos, the stretch) can run.
#pragma once

namespace lab {

// Every path of a step gives the same results; the calls that name none run
// on the widest this processor has.
enum class VectorPath {
    Plain,  // plain code, on every processor
    Avx2,   // four doubles per instruction, when the processor has AVX2
};

bool Supported(VectorPath path);
VectorPath WidestVectorPath();

}  // namespace lab
