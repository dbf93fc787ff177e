// Runs the engine host for a given time: A1 on "Speakers1" (WDM, 48 kHz, 512-frame blocks),
// hardware input 1 on "Monitor of LineIn1", strip 1 to A1 only. While it runs, the main thread
// watches the callback count every millisecond for the longest gap between callbacks; at the
// end it prints the callback deficit against the wall clock and every counter of the engine
// host, the input's FIFO and concealment state and the streams, one "name value" per line.
//
//   soak.exe <seconds> [output device] [input device]
#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app_context.h"
#include "devices/device_list.h"
#include "devices/host/audio_host.h"
#include "devices/kswa_stream.h"
#include "engine/dsp_params.h"
#include "engine/fifo/fifo_conceal.h"
#include "settings/engine_options.h"

namespace {

// Shared by the whole run: the setup fills it before the host starts, then the main thread polls
// it while callbacks advance its counter.
AppContext g_app;

// Widens each byte to one UTF-16 unit, so it suits ASCII or Latin-1 names, not multi-byte text.
// The field must hold AUDHOST_NAME_CHARS units; longer names are cut to leave room for the
// terminator.
void SetName(char16_t* field, const char* text)
{
    int i = 0;
    // The unsigned cast stops sign extension: byte 0xE9 becomes 0x00E9 rather than 0xFFE9.
    for (; text[i] && i < AUDHOST_NAME_CHARS - 1; i++)
        field[i] = static_cast<unsigned char>(text[i]);
    field[i] = 0;
}

// Needs an initialised engine, and is called before the host starts so the first block already
// uses this routing.
void Route()
{
    MixerParams& p = g_app.params;
    DSPP_DefaultParams(&g_app.engine, &p);
    // Whatever buses the defaults enabled are cleared on every strip, so the flag set below is the
    // only bus assignment left.
    for (StripParams& s : p.strips)
        s.flags &= ~(STRIP_BUSA | STRIP_BUSA2 | STRIP_BUSA3 | STRIP_BUSA4 | STRIP_BUSA5 | STRIP_BUSB | STRIP_BUSB2 |
                     STRIP_BUSB3);
    StripParams& s = p.strips[0];
    s.flags |= STRIP_BUSA;
    s.dblevel = 0.0f;
    for (float& l : s.layer)
        l = 0.0f;
    p.K7BUSRoute = 0;
    // Comes after the last edit, so the engine is told about the finished parameter set.
    DSPP_OnParamsChanged(&g_app.engine, &p);
}

// The counter is a plain integer that changes during the run; the atomic load makes each poll read
// it afresh.
uint32_t Callbacks()
{
    return std::atomic_ref<uint32_t>(g_app.host.callbackCount).load();
}

void PrintState(const char* prefix, const AudioFifoConcealState& st)
{
    const AudioFifoConcealState* s = &st;
    printf("%s.holdCount %d\n%s.gapCount %d\n%s.holdLost %d\n%s.sizeMismatch %d\n%s.formatMismatch %d\n"
           "%s.dropCount %d\n%s.zeroBlocks %d\n%s.saveFrames %d\n",
           prefix, s->holdCount, prefix, s->gapCount, prefix, s->holdLost, prefix, s->sizeMismatch, prefix,
           s->formatMismatch, prefix, s->dropCount, prefix, s->zeroBlocks, prefix, s->saveFrames);
}

// A null stream prints nothing, so its names are simply absent from the output.
void PrintStream(const char* prefix, KswaStream* s)
{
    if (!s)
        return;
    printf("%s.errorCount %d\n%s.emptyCount %d\n%s.glitchCount %d\n%s.streamFrames %d\n%s.running %d\n", prefix,
           s->errorCount.load(), prefix, s->emptyCount.load(), prefix, s->glitchCount.load(), prefix,
           s->request.streamFrames, prefix, s->running.load());
}

} // namespace

int main(int argc, char** argv)
{
    // atof gives 0 for text that is not a number, in which case the measuring loop is skipped.
    const double seconds = argc > 1 ? atof(argv[1]) : 60.0;
    const char* outName = argc > 2 ? argv[2] : "Speakers1";
    const char* inName = argc > 3 ? argv[3] : "Monitor of LineIn1";
    // Unbuffered output keeps the lines already printed if the process dies later.
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (ENGINE_Init(&g_app.engine) != 0) {
        printf("error engine init\n");
        return 2;
    }
    // Defaults go first, since they would overwrite the rate and block size set next.
    EOPT_SetDefaults(&g_engineOptions);
    g_engineOptions.preferredSR = 48000;
    g_engineOptions.BufferingWDM = 512;
    AUDDEV_Init(nullptr, AUDDEV_OPT_APPLICATION);
    AUDHOST_ResetDeviceSlots(&g_app);
    // A message-only window gives the shell a real handle without showing anything on screen.
    g_app.shell.mainWindow =
        CreateWindowExW(0, L"STATIC", L"soak", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    DeviceSlot& a1 = g_app.host.slots[AUDHOST_SLOT_A1];
    DeviceSlot& in1 = g_app.host.slots[0];
    SetName(a1.deviceName, outName);
    a1.deviceType = AUDDEV_TYPE_WDM;
    SetName(in1.deviceName, inName);
    in1.deviceType = AUDDEV_TYPE_WDM;
    Route();

    int rc = AUDHOST_Start(&g_app, 0);
    if (rc != 0) {
        printf("error start %d %s\n", rc, g_app.host.a1ErrorText);
        return 3;
    }
    LARGE_INTEGER freq, t0, now;
    QueryPerformanceFrequency(&freq);
    // The clock starts at the first callback.
    for (int t = 0; t < 20000 && Callbacks() == 0; t++)
        Sleep(1);
    // Raises the timer resolution so that Sleep(1) lasts about a millisecond; with the usual
    // coarser tick the gap figures would be blurred.
    timeBeginPeriod(1);
    QueryPerformanceCounter(&t0);
    const uint32_t first = Callbacks();
    uint32_t last = first;
    LARGE_INTEGER lastChange = t0;
    double longestGap = 0, elapsed = 0;
    int gapsOver20 = 0;
    while (elapsed < seconds) {
        Sleep(1);
        QueryPerformanceCounter(&now);
        elapsed = double(now.QuadPart - t0.QuadPart) / double(freq.QuadPart);
        uint32_t c = Callbacks();
        // Gaps run between polls that saw the count move, so several callbacks within one poll
        // count as one change.
        if (c != last) {
            double gap = double(now.QuadPart - lastChange.QuadPart) * 1000.0 / double(freq.QuadPart);
            if (gap > longestGap)
                longestGap = gap;
            // At 48 kHz a 512-frame block lasts about 10.7 ms, so 20 ms is nearly two blocks.
            gapsOver20 += gap > 20.0;
            last = c;
            lastChange = now;
        }
    }
    // Unsigned subtraction stays right even if the counter wraps.
    const uint32_t callbacks = Callbacks() - first;
    const int32_t F = g_app.host.engineFrames, R = g_app.host.engineRate;
    // Uses the rate and block size the host reports: 60 s at 48000 Hz with 512 frames expects 5625
    // callbacks, so 5620 counted give a deficit of 5. A block size of zero is replaced by 1 to
    // avoid dividing by zero.
    const double expected = elapsed * R / (F > 0 ? F : 1);
    printf("seconds %.3f\nengineRate %d\nengineFrames %d\n", elapsed, R, F);
    printf("callbacks %u\ncallbacksExpected %.1f\ncallbackDeficit %.1f\nlongestGapMs %.2f\ngapsOver20Ms %d\n",
           callbacks, expected, expected - callbacks, longestGap, gapsOver20);
    printf("host.callbackCount %u\nhost.callbacksAfterFirst %d\nhost.engineRunning %d\n", g_app.host.callbackCount,
           g_app.host.callbacksAfterFirst, g_app.host.engineRunning);
    if (in1.fifo && in1.fifo->ring) {
        AudioFifo* ring = in1.fifo->ring;
        printf("in1.fifoLength %d\nin1.overflowCount %d\nin1.underrunCount %d\n", ring->length,
               AFIFO_OverflowCount(ring), AFIFO_UnderrunCount(ring));
        PrintState("in1", in1.fifo->state);
    }
    PrintStream("in1", in1.stream);
    PrintStream("a1", a1.stream);
    timeEndPeriod(1);
    // Teardown reverses the setup order, and follows the printing because the lines above still
    // read the streams and the FIFO.
    AUDHOST_Stop(&g_app);
    ENGINE_Free(&g_app.engine);
    AUDDEV_Exit();
    return 0;
}
