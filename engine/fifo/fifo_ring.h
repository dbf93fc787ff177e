// Ring bookkeeping shared by the FIFO's operations (not used outside engine/fifo).
//
// Every word that both sides touch goes through atomic_ref with release/acquire: each side
// publishes its own index after the samples it covers, and reads the other side's index once.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/fifo/audio_fifo.h"

inline int32_t FIFO_Load(const int32_t& word)
{
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(word)).load(std::memory_order_acquire);
}

inline void FIFO_Store(int32_t& word, int32_t value)
{
    std::atomic_ref<int32_t>(word).store(value, std::memory_order_release);
}

// Counters have one writer each; the statistics window reads them. After 2^31 events a
// count wraps (the sum is taken unsigned) instead of overflowing.
inline void FIFO_Count(int32_t& word)
{
    FIFO_Store(word, static_cast<int32_t>(static_cast<uint32_t>(FIFO_Load(word)) + 1u));
}

inline int32_t FIFO_Min(int32_t a, int32_t b)
{
    return a < b ? a : b;
}

// Channels of a set that may be addressed (its pointer array holds eight).
inline int32_t FIFO_SetChannels(const PlanarBufferSet* set)
{
    int32_t c = set->channels;
    if (c < 0)
        return 0;
    return c > kPlanarSetChannels ? kPlanarSetChannels : c;
}

// The parts of the header an operation works with, read once and checked so that every
// access stays inside the sample area even when the header was filled by another party.
struct FifoView
{
    uint8_t* data;      // sample area
    int32_t channels;   // 1..8
    int32_t maxFrames;  // >= 1
    int32_t length;     // 1..maxFrames after FIFO_Refresh
    float* work;        // work area of the converting writer, null when there is none
    int64_t workFrames; // frames of `channels` samples it holds
};

// Geometry of a ring attached with AFIFO_AttachShared, as checked then.
struct FifoGeometry
{
    int32_t dataOffset;
    int32_t channels;
    int32_t maxFrames;
    int32_t workOffset; // 0 = none
    int64_t workFrames;
};

// True with the kept geometry when the FIFO is an attached shared ring.
bool FIFO_SharedGeometry(const AudioFifo* fifo, FifoGeometry* g);

// False when the FIFO has no usable sample area. An attached shared ring is seen through the
// geometry checked when it was attached, whatever its header says now.
inline bool FIFO_View(AudioFifo* fifo, FifoView* v)
{
    FifoGeometry g;
    if (!FIFO_SharedGeometry(fifo, &g))
    {
        g.dataOffset = fifo->dataOffset;
        g.channels = fifo->channels;
        g.maxFrames = fifo->maxFrames;
        if (g.dataOffset <= 0 || g.dataOffset % 4 != 0 || g.channels < 1 || g.channels > kFifoMaxChannels ||
            g.maxFrames < 1)
            return false;
        if (static_cast<int64_t>(g.maxFrames) * g.channels * 4 > fifo->dataBytes)
            return false;
        g.workOffset = fifo->workOffset > 0 && fifo->workOffset % 4 == 0 ? fifo->workOffset : 0;
        g.workFrames = g.workOffset ? static_cast<int64_t>(fifo->workBytes) / (static_cast<int64_t>(g.channels) * 4) : 0;
    }
    uint8_t* base = reinterpret_cast<uint8_t*>(fifo);
    v->data = base + g.dataOffset;
    v->channels = g.channels;
    v->maxFrames = g.maxFrames;
    v->length = 0;
    v->work = g.workOffset ? reinterpret_cast<float*>(base + g.workOffset) : nullptr;
    v->workFrames = g.workOffset ? g.workFrames : 0;
    return true;
}

// Entry refresh: length follows wantedFrames (48..maxFrames), rate follows wantedRate, and
// the caller's own index restarts at 0 when it lies outside the ring.
inline void FIFO_Refresh(AudioFifo* fifo, FifoView* v, bool writer)
{
    int32_t wanted = FIFO_Load(fifo->wantedFrames);
    int32_t stored = FIFO_Load(fifo->length);
    int32_t length = stored;
    if (wanted > length)
        length = wanted < v->maxFrames ? wanted : v->maxFrames;
    else if (wanted < length)
        length = wanted > kFifoMinLength ? wanted : kFifoMinLength;
    // A ring smaller than 48 frames (or a length word gone wrong) still stays in its area.
    if (length > v->maxFrames)
        length = v->maxFrames;
    if (length < 1)
        length = 1;
    if (length != stored)
        FIFO_Store(fifo->length, length);
    v->length = length;

    int32_t wantedRate = FIFO_Load(fifo->wantedRate);
    if (FIFO_Load(fifo->rate) != wantedRate)
        FIFO_Store(fifo->rate, wantedRate);

    int32_t& own = writer ? fifo->writeIndex : fifo->readIndex;
    int32_t index = FIFO_Load(own);
    if (index >= length || index < 0)
        FIFO_Store(own, 0);
}

// Frames a write may add: the distance to the read position less 3. The read position comes
// from the other side (on a shared ring, from another party): one outside the ring (a header
// spoiled later, or a reader that has not yet seen a shorter length) leaves no room, so a write
// can never run past the sample area.
inline int32_t FIFO_Free(int32_t length, int32_t writeIndex, int32_t readIndex)
{
    if (readIndex < 0 || readIndex >= length)
        return -3;
    int32_t d = readIndex - writeIndex;
    if (d <= 0)
        d += length;
    return d - 3;
}

// Frames a read may take: the frames held less the newest one. A write position outside the
// ring (see FIFO_Free) holds nothing.
inline int32_t FIFO_Available(int32_t length, int32_t writeIndex, int32_t readIndex)
{
    if (writeIndex < 0 || writeIndex >= length)
        return -1;
    int32_t e = writeIndex - readIndex;
    if (e < 0)
        e += length;
    return e - 1;
}

// Argument checks shared by AFIFO_Write and AFIFO_Read: 0, or the failure code.
inline int FIFO_CheckInterleaved(AudioFifo* fifo, FifoView* v, const void* data, int32_t bytes, int32_t rate,
                                 int32_t channels)
{
    if (!fifo || !FIFO_View(fifo, v))
        return -1;
    if (bytes <= 0 || !data)
        return -2;
    if (channels < 1)
        return -3;
    if (rate < 1000)
        return -4;
    if (rate > 1000000)
        return -5;
    return 0;
}

// The underrun / overflow code of an interleaved operation by format.
inline int FIFO_NoDataCode(int32_t code)
{
    if (code == 8)
        return -5;
    if (code == 24)
        return -7;
    return -6;
}
