// The control run: the same shape as the engine host's soak with none of our code (see
// soak_control_run.h). Prints what it lost in the same "name value" form as soak.exe.
//
//   soak_control.exe <seconds> [output device] [input device]
#include "tools/soak/soak_control_run.h"

#include <cstdio>
#include <cstdlib>

using namespace soak_control;

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? atof(argv[1]) : 60.0;
    wchar_t outName[256], inName[256];
    swprintf(outName, 256, L"%hs", argc > 2 ? argv[2] : "Speakers1");
    swprintf(inName, 256, L"%hs", argc > 3 ? argv[3] : "Monitor of LineIn1");
    setvbuf(stdout, nullptr, _IONBF, 0);
    timeBeginPeriod(1);
    int rc = Start(outName, inName);
    if (rc != 0) {
        printf("error start %d\n", rc);
        return 3;
    }
    for (int t = 0; t < 20000 && g_renderBlocks.load() == 0; t++)
        Sleep(1);
    LARGE_INTEGER freq, t0, now;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&t0);
    const uint32_t first = g_renderBlocks.load();
    double elapsed = 0;
    while (elapsed < seconds) {
        Sleep(5);
        QueryPerformanceCounter(&now);
        elapsed = double(now.QuadPart - t0.QuadPart) / double(freq.QuadPart);
    }
    const uint32_t blocks = g_renderBlocks.load() - first;
    Stop();
    timeEndPeriod(1);
    const double expected = elapsed * kRate / kFrames;
    printf("seconds %.3f\ncallbacks %u\ncallbacksExpected %.1f\ncallbackDeficit %.1f\n", elapsed, blocks, expected,
           expected - blocks);
    printf("control.captureGlitches %d\ncontrol.ringOverflows %d\ncontrol.ringUnderruns %d\ncontrol.emptyCount %d\n"
           "control.errorCount %d\n",
           g_captureGlitches.load(), g_ringOverflows.load(), g_ringUnderruns.load(), g_renderEmpty.load(),
           g_errors.load());
    return 0;
}
