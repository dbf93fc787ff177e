// The MME buffer ring of a stream: wave headers and data in locked, shareable global memory.
#include <windows.h>
#include <mmsystem.h>

#include <cstdlib>

#include "devices/kswa_stream.h"

namespace {

// Allocates and frees a stream's ring of wave headers and data blocks as zeroed global memory that
// stays locked, so the addresses hold until FreeLocked gets the handle back from the pointer.
void* AllocLocked(SIZE_T bytes)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, bytes);
    if (!h)
        return nullptr;
    void* p = GlobalLock(h);
    if (!p)
        GlobalFree(h);
    return p;
}

void FreeLocked(void* p)
{
    if (!p)
        return;
    HGLOBAL h = GlobalHandle(p);
    if (h) {
        GlobalUnlock(h);
        GlobalFree(h);
    }
}

}  // namespace

int KSWA_AllocWaveBuffers(KswaStream* stream)
{
    if (!stream)
        return -1;
    // An existing ring is kept as it is, even if the request's sizes have changed since.
    if (stream->waveBuffers)
        return 0;
    int32_t count = stream->request.bufferCount;
    int32_t bytes = stream->request.bytesPerBuffer;
    if (count <= 0)
        return -2;
    KswaWaveBuffer* ring = static_cast<KswaWaveBuffer*>(std::calloc((size_t)count, sizeof(KswaWaveBuffer)));
    if (!ring)
        return -2;
    // Attached before it is filled, so a failure halfway can go through KSWA_FreeWaveBuffers,
    // where the entries calloc left null are skipped.
    stream->waveBuffers = ring;
    for (int32_t i = 0; i < count; ++i) {
        ring[i].header = AllocLocked(sizeof(WAVEHDR));
        ring[i].data = bytes > 0 ? AllocLocked((SIZE_T)bytes) : nullptr;
        if (!ring[i].header || !ring[i].data) {
            KSWA_FreeWaveBuffers(stream);
            return -3;
        }
    }
    return 0;
}

void KSWA_FreeWaveBuffers(KswaStream* stream)
{
    if (!stream || !stream->waveBuffers)
        return;
    // bufferCount must still be the value used for the allocation: a smaller one would leak
    // entries, a larger one would read past the ring.
    for (int32_t i = 0; i < stream->request.bufferCount; ++i) {
        FreeLocked(stream->waveBuffers[i].header);
        FreeLocked(stream->waveBuffers[i].data);
    }
    std::free(stream->waveBuffers);
    stream->waveBuffers = nullptr;
}
