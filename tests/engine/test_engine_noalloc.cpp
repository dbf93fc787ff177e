// The audio path allocates nothing: every allocation of this program is counted while buffers
// run with every feature on. The same counter makes allocations fail on purpose, so a start
// that cannot get its delay lines or work buffers is seen to fail cleanly.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/engine_rig.h"
#include "engine/recorder_rig.h"
#include "foundation/scratch_dir.h"

namespace {
std::atomic<long> g_allocations{0};
std::atomic<long> g_failCountdown{0}; // > 0: the allocation that brings it to 0 fails
// Only the thread that counts is counted: the recorder's writer thread allocates when it opens
// files, which is not the audio path.
thread_local bool g_counting = false;
bool g_failIgnored = false;  // the allocation chosen to fail was a new, which went through

bool CountAndMaybeFail()
{
    if (!g_counting)
        return true;
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    long left = g_failCountdown.load(std::memory_order_relaxed);
    if (left > 0) {
        g_failCountdown.store(left - 1, std::memory_order_relaxed);
        if (left == 1)
            return false;
    }
    return true;
}
} // namespace

// The replaced operator new takes its memory from malloc, so free is the matching release.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n)
{
    // The failure is not passed on here (the engine's own code allocates with malloc); the
    // test is told that this one went through.
    if (!CountAndMaybeFail())
        g_failIgnored = true;
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
// The nothrow forms answer null for the allocation chosen to fail.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    return CountAndMaybeFail() ? std::malloc(n ? n : 1) : nullptr;
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

// The C allocator is replaced too where that is possible (glibc, no sanitizer runtime that
// owns it).
#if defined(SDX_POSIX) && !defined(SDX_SANITIZER) && defined(__GLIBC__)
#define SDX_COUNT_MALLOC 1
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* malloc(size_t n) { return CountAndMaybeFail() ? __libc_malloc(n) : nullptr; }
void* calloc(size_t n, size_t s) { return CountAndMaybeFail() ? __libc_calloc(n, s) : nullptr; }
void* realloc(void* p, size_t n) { return CountAndMaybeFail() ? __libc_realloc(p, n) : nullptr; }
void free(void* p) { __libc_free(p); }
}
#endif

TEST(EngineAudioPath, BuffersAllocateNothing)
{
    for (int block : {512, 64, 37}) {
        EngineRig rig(48000, block);
        ASSERT_EQ(rig.startResult, 0);
        RIG_FullLoadParams(&rig.params());
        rig.Publish();
        std::uint32_t seed = 7;
        g_allocations = 0;
        g_counting = true;
        for (int i = 0; i < 300; i++) {
            RIG_FillNoise(&rig, i % 50 < 25 ? 0.9f : 0.0f, &seed);
            if (rig.Run() != 0)
                break;
        }
        g_counting = false;
        EXPECT_EQ(g_allocations.load(), 0) << "block " << block;
        // A publication (GUI side) between buffers is not on the audio path: it may do anything.
    }
}

// The recorder feeds its ring from the audio path while its writer drains, converts and writes
// files on its own thread.
TEST(EngineAudioPath, RecordingAllocatesNothingOnTheAudioThread)
{
    ScratchDir dir("noalloc");
    RIG_RecorderOptions(dir.path, AUDFILE_TYPE_BWF, 3, 8, RECMODE_BUS | RECMODE_MULTITRACK, 0x10000, 44100);
    EngineRig rig(48000, 480);
    ASSERT_EQ(rig.startResult, 0);
    ASSERT_NE(nullptr, rig.engine->recorder);
    RIG_A1OnlyParams(&rig.params());
    rig.Publish();
    RECORDER_RecordButton(rig.engine->recorder);
    ASSERT_TRUE(RIG_WaitFor([](TapeRecorder* r) { return RECORDER_FilesOpen(r) == 1; }, rig.engine->recorder, 10000));
    std::uint32_t seed = 3;
    g_allocations = 0;
    g_counting = true;
    for (int i = 0; i < 1000; i++) {
        RIG_FillNoise(&rig, 0.5f, &seed);
        if (rig.Run() != 0)
            break;
        if (i % 10 == 0)
            PLAT_Sleep(1);
    }
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
    EXPECT_GT(rig.engine->recorder->framesRecorded, 0);
    RECORDER_StopButton(rig.engine->recorder);
    ASSERT_TRUE(RIG_WaitFor([](TapeRecorder* r) { return RECORDER_FilesOpen(r) == 0; }, rig.engine->recorder, 20000));
    EXPECT_EQ(0u, RECORDER_GetState(rig.engine->recorder) & RECSTATE_ERROR) << rig.engine->recorder->errorText;
}

#ifdef SDX_COUNT_MALLOC
TEST(EngineAudioPath, AStartWithoutMemoryFailsAndLeavesTheEngineStopped)
{
    auto engine = std::make_unique<MixEngine>();
    ENGINE_Init(engine.get());
    // Count what a start allocates, then fail each of those allocations in turn.
    g_allocations = 0;
    g_counting = true;
    ASSERT_EQ(ENGINE_Start(engine.get(), 48000, 256), 0);
    g_counting = false;
    const long perStart = g_allocations.load();
    ENGINE_Stop(engine.get());
    ASSERT_GE(perStart, 21); // 15 pad lines and 6 work buffers
    for (long k = 1; k <= perStart; k++) {
        g_failCountdown = k;
        g_failIgnored = false;
        g_counting = true;
        const int result = ENGINE_Start(engine.get(), 48000, 256);
        g_counting = false;
        // A start may allocate less than the first one did (a thread's first-time set-up):
        // then nothing failed.
        const bool nothingFailed = g_failCountdown.load() > 0;
        g_failCountdown = 0;
        PlanarBufferSet io{};
        ASSERT_EQ(AUDHOST_AllocChannelBuffers(&io, ENGINE_IO_CHANNELS, 256), 0);
        if (result == 0) {
            // The send effects' lines come last: an effect without them stays inert and the
            // engine runs on without it.
            // So does the recorder: without it the engine runs on and records nothing.
            EXPECT_TRUE(engine->reverb->state == 0 || engine->delay->state == 0 || !engine->recorder ||
                        g_failIgnored || nothingFailed)
                << "allocation " << k;
            EXPECT_EQ(ENGINE_ProcessBuffer(engine.get(), &io), 0);
        } else {
            EXPECT_EQ(result, -4) << "allocation " << k;
            EXPECT_EQ(engine->running, 0);
            EXPECT_EQ(ENGINE_ProcessBuffer(engine.get(), &io), -1);
        }
        AUDHOST_FreeChannelBuffers(&io);
        ENGINE_Stop(engine.get());
    }
    ASSERT_EQ(ENGINE_Start(engine.get(), 48000, 256), 0);
    ENGINE_Stop(engine.get());
    ENGINE_Free(engine.get());
}
#endif
