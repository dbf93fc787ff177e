// The virtual strips' equaliser loop for processors with AVX2. Built for that instruction set
// without multiply-adds (see engine/CMakeLists.txt), so it gives the same bits as the SSE2
// loop; reached only through the path chosen at start.
#include "engine/dsp/equaliser.h"

namespace {

typedef double V4 __attribute__((vector_size(32)));
typedef float F4 __attribute__((vector_size(16)));
typedef int FI4 __attribute__((vector_size(16)));

}  // namespace

#include "engine/dsp/stripeq_run.h"

void ENGINE_VirtualStripEqRunAvx2(float* const* channels, int frames, const PeakingEq3Coefs* k,
                                  VirtualEqState* st) {
    StripEqRun<V4, F4, FI4, 4>::run(channels, frames, k, st);
}
