// The engine thread mixing while the GUI thread changes parameters as fast as it can: every
// buffer succeeds, and the words both threads touch are atomic (the ThreadSanitizer tree
// checks that).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include "engine/engine_rig.h"

TEST(EngineThreads, MixingWhileParametersChange)
{
    EngineRig rig(48000, 64);
    ASSERT_EQ(rig.startResult, 0);
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::atomic<unsigned> csr{0};
    std::atomic<int> changes{0};
    std::thread audio([&] {
        std::uint32_t seed = 3;
        // At least 3000 buffers, and on until the other side has made its changes (no timing
        // assumption about how the two threads are scheduled).
        for (int i = 0; i < 3000 || changes.load() < 200; i++) {
            RIG_FillNoise(&rig, 0.5f, &seed);
            if (rig.Run() != 0)
                failures++;
#if defined(__x86_64__) || defined(_M_X64)
            if (i == 0)
                csr = _mm_getcsr();
#endif
            // The meters' reader takes the newest levels meanwhile; here on the same
            // thread, which is enough for the hand-off of the compiler's words.
        }
        done = true;
    });
    while (!done) {
        const int n = changes.load();
        StripParams& s = rig.params().strips[n % 8];
        s.flags ^= STRIP_MUTE | STRIP_BUSA2;
        s.layer[n % 8] = -0.1f * static_cast<float>(n % 300);
        rig.params().buses[n % 8].flags ^= BUS_MUTE;
        rig.Publish();
        changes++;
    }
    audio.join();
    EXPECT_EQ(failures.load(), 0);
#if defined(__x86_64__) || defined(_M_X64)
    // The thread that runs the mix flushes denormals (flush-to-zero and denormals-are-zero).
    EXPECT_EQ(csr.load() & 0x8040u, 0x8040u);
#endif
    EXPECT_GE(changes.load(), 200);
}
