// The engine side of the network streams takes no lock and allocates nothing: every allocation
// made on the calling thread is counted while it reads and writes streams with both network
// threads running and packets arriving, and so is every entry into the engine's one lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "cvan_test_support.h"
#include "foundation/platform.h"

namespace {
thread_local bool t_counting = false;
std::atomic<long> g_allocations{0};

void Count()
{
    if (t_counting)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

// The replaced operator new takes its memory from malloc, so free is the matching release.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n)
{
    Count();
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    Count();
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    Count();
    return std::malloc(n ? n : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#if defined(SDX_POSIX) && !defined(SDX_SANITIZER) && defined(__GLIBC__)
#define SDX_COUNT_MALLOC 1
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* malloc(size_t n)
{
    Count();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t s)
{
    Count();
    return __libc_calloc(n, s);
}
void* realloc(void* p, size_t n)
{
    Count();
    return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
}
#endif

namespace {

TEST(CvanEngineSide, ReadsAndWritesTakeNoLockAndAllocateNothing)
{
    const CvanNetOps* net = CVAN_SystemNetOps();
    ASSERT_EQ(net->startup(), 0);
    ASSERT_EQ(CVAN_Init(), 0);
    g_cvan.bindAddress = TEST_Loopback();
    intptr_t probe = -1;
    uint16_t port = static_cast<uint16_t>(40000 + PLAT_PerfCounter() % 5000);
    while (net->open(&probe, 1, port, TEST_Loopback()) != 0 && port < 65000)
        port++;
    net->close(&probe);
    for (int i = 0; i < 2; i++) {
        CvanStreamSettings& in = g_cvan.in[i].settings;
        in.on = 1;
        in.port = port;
        CVAN_SetStreamName(&in, i ? "Beta" : "Alpha");
        CVAN_SetStreamIp(&in, "127.0.0.1");
        CvanStreamSettings& out = g_cvan.out[i].settings;
        out.on = 1;
        out.port = port; // back to our own receive socket
        CVAN_SetStreamName(&out, i ? "Beta" : "Alpha");
        CVAN_SetStreamIp(&out, "127.0.0.1");
    }
    ASSERT_EQ(CVAN_Start(48000, 128), 0);
    // The start clears the activity words; failures are counted only while they are set.
    for (int i = 0; i < 2; i++) {
        g_cvan.in[i].activity = 1;
        g_cvan.out[i].activity = 1;
    }
    std::vector<float> bus(8 * 128, 0.1f), strip(8 * 128);
    const uint32_t locks = CVAN_LockEntriesOnThisThread();
    g_allocations = 0;
    t_counting = true;
    // Streams that loop back into the incoming slots, a stream off, a wrong rate, a full ring
    // (several writes per read) and an empty one (several reads per write). The loop goes on
    // past its 3000 blocks until the network thread has delivered a packet, however late a
    // loaded machine schedules it.
    for (int block = 0; block < 3000 || (__atomic_load_n(&g_cvan.packetsIn, __ATOMIC_ACQUIRE) == 0 && block < 600000); block++) {
        CVAN_EngineWriteOut(0, bus.data(), 128, 48000);
        if (block % 500 < 250)
            for (int k = 0; k < 3; k++)
                CVAN_EngineWriteOut(1, bus.data(), 128, 48000);
        CVAN_EngineWriteOut(2, bus.data(), 128, 48000);
        CVAN_EngineReadIn(0, strip.data(), 2, 128, 48000);
        CVAN_EngineReadIn(1, strip.data(), 8, 128, block % 7 ? 48000 : 44100);
        for (int k = 0; k < 2; k++)
            CVAN_EngineReadIn(0, strip.data(), 8, 100, 48000);
        CVAN_EngineReadIn(3, strip.data(), 2, 128, 48000);
        CVAN_DetectedCount();
        if (block % 50 == 0)
            PLAT_Sleep(1);
    }
    t_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
    EXPECT_EQ(CVAN_LockEntriesOnThisThread(), locks);
    // The loop really ran against live streams.
    EXPECT_GT(g_cvan.packetsIn, 0u);
    EXPECT_GT(g_cvan.in[1].counters.failedReads + g_cvan.out[1].overflows, 0u);
    CVAN_Stop();
    CVAN_Cleanup();
    net->cleanup();
}

} // namespace
