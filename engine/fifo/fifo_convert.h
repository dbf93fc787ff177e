// Rate-converting halves of the FIFO's interleaved operations (not used outside engine/fifo).
#pragma once

#include <cstdint>

#include "engine/fifo/fifo_ring.h"

// Each side resets its converter state when the pair (input rate, output rate) of its calls
// changes, so a phase of the old pair is never used with the new one.
void FCONV_TrackWritePair(AudioFifo* fifo, int32_t packetRate, int32_t fifoRate);
void FCONV_TrackReadPair(AudioFifo* fifo, int32_t fifoRate, int32_t requestRate);

// Called after the argument checks and the entry refresh of the caller.
int FCONV_WriteConvert(AudioFifo* fifo, const FifoView* v, const void* data, int32_t bytes, int32_t rate,
                       int32_t channels, int32_t code, int32_t zeroFill);
int FCONV_ReadConvert(AudioFifo* fifo, const FifoView* v, void* data, int32_t bytes, int32_t rate,
                      int32_t channels, int32_t code, int32_t flags);
