// The bus equaliser's loop for processors with AVX2 and FMA. This file alone is built for
// that instruction set (see engine/CMakeLists.txt); it is reached only through the path
// chosen at start, so the program still runs on any x86-64 processor.
#include "engine/dsp/equaliser.h"

namespace {

typedef double V4 __attribute__((vector_size(32)));
typedef float F4 __attribute__((vector_size(16)));
typedef int FI4 __attribute__((vector_size(16)));
typedef long long M4 __attribute__((vector_size(32)));

}  // namespace

#include "engine/dsp/lanes_io_avx2.h"
#include "engine/dsp/buseq_run.h"

void ENGINE_BusEqRunAvx2(float* const* channels, int frames, const BusEqCoefs* k, BusEqState* st) {
    BusEqRun<V4, M4, LanesIoAvx2, 4, true>::run(channels, frames, k, st);
}
