// Which of the lab's vector paths this processor runs.
#include "lab/VectorPath.h"

#include "fourier/FourierTransform.h"

namespace lab {

bool Supported(VectorPath path)
{
    return path == VectorPath::Plain ||
           (path == VectorPath::Avx2 && fourier::Supported(fourier::Path::Avx2));
}

VectorPath WidestVectorPath()
{
    static const VectorPath path = Supported(VectorPath::Avx2) ? VectorPath::Avx2 : VectorPath::Plain;
    return path;
}

}  // namespace lab
