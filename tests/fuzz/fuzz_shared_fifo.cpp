// A FIFO ring in a region shared with another party: the header is laid out from the input,
// attached, and then used by every operation while the other party rewrites any header word
// or sample bytes between calls. The region is allocated at exactly its size, so any access
// past it is caught.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/fifo/audio_fifo.h"

namespace {

struct Planar {
    std::vector<float> samples;
    PlanarBufferSet set{};
    Planar(int channels, int frames, float value) : samples(static_cast<size_t>(channels) * frames + 1, value)
    {
        set.channels = channels;
        set.frames = frames;
        for (int c = 0; c < channels; ++c)
            set.channel[c] = samples.data() + static_cast<size_t>(c) * frames;
    }
};

const int32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 192000, 12345};
const int32_t kFormats[] = {8, 16, 24, 32, 33, 12, 0, 7};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int32_t channels = in.ConsumeIntegralInRange<int32_t>(1, 9);
    const int32_t frames = in.ConsumeIntegralInRange<int32_t>(40, 600);
    const bool work = in.ConsumeBool();
    const int32_t dataBytes = frames * (channels > 8 ? 8 : channels) * 4;
    const size_t region = kFifoHeaderBytes + static_cast<size_t>(dataBytes) * (work ? 3 : 1) -
                          in.ConsumeIntegralInRange<size_t>(0, 8);
    auto* memory = static_cast<uint8_t*>(std::calloc(1, region));
    auto* f = reinterpret_cast<AudioFifo*>(memory);
    f->wantedFrames = f->maxFrames = f->length = frames;
    f->channels = channels;
    f->dataOffset = kFifoHeaderBytes;
    f->dataBytes = dataBytes;
    if (work) {
        f->workOffset = kFifoHeaderBytes + dataBytes;
        f->workBytes = 2 * dataBytes;
    }
    f->rate = f->wantedRate = kRates[in.ConsumeIntegralInRange<size_t>(0, 6)];
    // Any header word may hold anything when we attach, too.
    if (in.ConsumeBool())
        f->writePhase = in.ConsumeIntegral<int32_t>();
    if (in.ConsumeBool())
        f->readPhase = in.ConsumeIntegral<int32_t>();
    if (AFIFO_AttachShared(f, region) != 0) {
        std::free(memory);
        return 0;
    }
    while (in.remaining_bytes() > 0) {
        const int op = in.ConsumeIntegralInRange<int>(0, 9);
        const int32_t rate = in.PickValueInArray(kRates);
        switch (op) {
        case 0: {  // the other party rewrites a header word
            const int32_t value = in.ConsumeIntegral<int32_t>();
            std::memcpy(memory + 4 * in.ConsumeIntegralInRange<size_t>(0, kFifoHeaderBytes / 4 - 1), &value, 4);
            break;
        }
        case 1: {  // or sample bytes (floats of any bit pattern)
            const size_t at = in.ConsumeIntegralInRange<size_t>(kFifoHeaderBytes, region - 1);
            std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 32));
            const size_t n = bytes.size() < region - at ? bytes.size() : region - at;
            if (n)
                std::memcpy(memory + at, bytes.data(), n);
            break;
        }
        case 2:
        case 3: {  // planar and fixed-point blocks
            Planar p(in.ConsumeIntegralInRange<int>(0, 8), in.ConsumeIntegralInRange<int>(0, 700), 0.5f);
            const int32_t r = in.ConsumeBool() ? f->rate : rate;
            if (op == 2)
                in.ConsumeBool() ? AFIFO_WriteFixed(f, &p.set, r) : AFIFO_WritePlanar(f, &p.set, r);
            else
                in.ConsumeBool() ? AFIFO_ReadFixed(f, &p.set, r)
                                 : AFIFO_ReadPlanar(f, &p.set, r, in.ConsumeIntegral<int32_t>());
            break;
        }
        case 4: {
            const int32_t ch = in.ConsumeIntegralInRange<int32_t>(1, 10), n = in.ConsumeIntegralInRange<int32_t>(0, 700);
            std::vector<float> packet(static_cast<size_t>(ch) * n + 1, 0.25f);
            AFIFO_WriteFixedInterleaved(f, packet.data(), in.ConsumeBool() ? f->rate : rate, ch, n);
            break;
        }
        case 5:
        case 6: {  // interleaved bytes, converted when the rates differ
            const int32_t ch = in.ConsumeIntegralInRange<int32_t>(1, 10);
            const int32_t format = in.PickValueInArray(kFormats);
            const int32_t bytes = in.ConsumeIntegralInRange<int32_t>(1, 6000);
            std::vector<uint8_t> buffer(bytes, 0x40);
            if (op == 5)
                AFIFO_Write(f, buffer.data(), bytes, rate, ch, format, in.ConsumeBool());
            else
                AFIFO_Read(f, buffer.data(), bytes, rate, ch, format, in.ConsumeIntegral<int32_t>());
            break;
        }
        case 7:
            AFIFO_HasRoom(f);
            break;
        case 8:
            AFIFO_DropBacklog(f);
            break;
        case 9:
            if (in.ConsumeBool())
                AFIFO_Reset(f);
            else
                AFIFO_AttachShared(f, region);  // a second attach keeps one slot
            break;
        }
    }
    AFIFO_DetachShared(f);
    std::free(memory);
    return 0;
}
