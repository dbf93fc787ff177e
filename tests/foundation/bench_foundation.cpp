// Speed of the block routines and of the hand-off containers on their hot paths.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "foundation/mem.h"
#include "foundation/packet_queue.h"
#include "foundation/snapshot.h"

// Times each routine or container inside a Google Benchmark loop, with the storage allocated
// before the loop so that setup stays out of the figures. The two move benchmarks use the same
// sizes and the same 3-byte forward overlap, so their throughputs compare directly. The queue and
// snapshot benchmarks pair one write with one read per pass on a single thread, so they measure
// the cost of the calls without contention.
static void BM_MemMove(benchmark::State& state)
{
    // The 8 spare bytes take the shifted end: for 64 the move writes bytes 3 to 66 of 72.
    std::vector<uint8_t> block(size_t(state.range(0)) + 8);
    for (auto _ : state) {
        MEM_Move(block.data() + 3, block.data(), uint32_t(state.range(0)));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MemMove)->Arg(64)->Arg(4096)->Arg(65536);

static void BM_Memmove(benchmark::State& state)
{
    std::vector<uint8_t> block(size_t(state.range(0)) + 8);
    for (auto _ : state) {
        std::memmove(block.data() + 3, block.data(), size_t(state.range(0)));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Memmove)->Arg(64)->Arg(4096)->Arg(65536);

static void BM_AddFloats(benchmark::State& state)
{
    std::vector<float> a(size_t(state.range(0)), 1.0f), b(size_t(state.range(0)), 0.5f);
    for (auto _ : state) {
        MEM_AddFloats(a.data(), b.data(), uint32_t(state.range(0)));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AddFloats)->Arg(512)->Arg(4096);

static void BM_PacketWriteRead(benchmark::State& state)
{
    PacketQueue q{};
    PKTQ_Init(&q, 1 << 16, 256);
    std::vector<uint8_t> packet(size_t(state.range(0)), 7), out(size_t(state.range(0)));
    for (auto _ : state) {
        PKTQ_Write(&q, packet.data(), int32_t(packet.size()));
        // Set again on each pass, because the read gets it by address and may leave another value.
        int32_t room = int32_t(out.size());
        PKTQ_Read(&q, out.data(), &room, 1, 1);
        benchmark::DoNotOptimize(room);
    }
    PKTQ_Free(&q);
}
BENCHMARK(BM_PacketWriteRead)->Arg(64)->Arg(1500);

static void BM_SnapshotTriplePublishRead(benchmark::State& state)
{
    SnapshotBuffer3 b{};
    SNAP_AllocTriple(&b, 848);
    for (auto _ : state) {
        void* slot = SNAP_BeginWriteTriple(&b);
        // The fill is timed too, and its 848 bytes must not exceed the size given at allocation.
        std::memset(slot, 1, 848);
        SNAP_EndWriteTriple(&b);
        benchmark::DoNotOptimize(SNAP_ReadTriple(&b));
    }
    SNAP_FreeTriple(&b);
}
BENCHMARK(BM_SnapshotTriplePublishRead);
