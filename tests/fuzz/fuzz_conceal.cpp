// One concealment state driven by both halves in any order: interleaved writes and reads of
// any format, width and size through a small ring, planar holds and cross-fades of any
// width, and planar reads with any status. Buffers are exactly as large as the sizes passed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/fifo/fifo_conceal.h"

namespace {

struct Planar {
    std::vector<std::vector<float>> channels;
    PlanarBufferSet set{};
    Planar(int n, int frames, float value) : channels(n, std::vector<float>(frames > 0 ? frames : 1, value))
    {
        set.channels = n;
        set.frames = frames;
        for (int c = 0; c < n && c < 8; ++c)
            set.channel[c] = channels[c].data();
    }
};

const int32_t kFormats[] = {0, 1, 2, 3, 4, 5, 8, 16, 24, 32, 33, 12, 7};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int32_t channels = in.ConsumeIntegralInRange<int32_t>(1, 8);
    const int32_t frames = in.ConsumeIntegralInRange<int32_t>(48, 400);
    AudioFifoConceal* rec = AFIFO_ConcealCreate(frames, channels, 48000);
    if (!rec)
        return 0;
    AudioFifoConcealState* st = &rec->state;
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0:
        case 1: {  // interleaved write or read
            const int32_t ch = in.ConsumeIntegralInRange<int32_t>(1, 12);
            const int32_t format = in.PickValueInArray(kFormats);
            const int32_t bytes = in.ConsumeIntegralInRange<int32_t>(1, 4000);
            const int32_t rate = in.ConsumeBool() ? 48000 : 44100;
            std::vector<uint8_t> packet(bytes, in.ConsumeIntegral<uint8_t>());
            if (in.ConsumeBool())
                AFIFO_WriteConceal(st, rec->ring, packet.data(), bytes, rate, ch, format, in.ConsumeBool());
            else
                AFIFO_ReadConceal(st, rec->ring, packet.data(), bytes, rate, ch, format);
            break;
        }
        case 2: {  // planar hold
            Planar p(in.ConsumeIntegralInRange<int>(0, 8), in.ConsumeIntegralInRange<int>(0, 600), 0.5f);
            AFIFO_SaveBlockPlanar(st, &p.set);
            break;
        }
        case 3: {  // planar cross-fade: the result is the set or a buffer of heldFrames frames
            Planar p(in.ConsumeIntegralInRange<int>(0, 8), in.ConsumeIntegralInRange<int>(0, 600), -0.5f);
            const void* q = AFIFO_CrossfadeBlockPlanar(st, &p.set);
            if (q == st->held && static_cast<int64_t>(st->heldFrames) * p.set.channels * 4 > st->heldBufferBytes)
                std::abort();
            break;
        }
        case 4: {  // planar read into the state's block, then out
            const int status = in.ConsumeBool() ? 0 : -10;
            for (int c = 0; c < st->block.channels; ++c)
                std::memset(st->block.channel[c], 0, sizeof(float) * st->block.frames);
            if (status == 0) {
                Planar good(channels, st->block.frames, 0.25f);
                for (int c = 0; c < channels; ++c)
                    std::memcpy(st->block.channel[c], good.set.channel[c], sizeof(float) * st->block.frames);
            }
            Planar out(in.ConsumeIntegralInRange<int>(0, 8), in.ConsumeIntegralInRange<int>(0, 600), 0.0f);
            AFIFO_ReadPlanarConceal(st, &out.set, status, in.ConsumeBool());
            break;
        }
        }
    }
    AFIFO_ConcealDestroy(rec);
    return 0;
}
