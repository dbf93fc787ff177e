// The kernel-streaming stream threads: one per stream, moving the ring of three packets
// between the device and the stream's callbacks until the stop flag is set.
#pragma once

#include <cstdint>

#include "devices/ks/ks_defs.h"

struct KswaStream;

// Submit one packet: 0 (done or pending), -1 no pin, -2 no pin handle, else KSR_FAIL; a
// failure puts its text into the stream's error text and sets the stop flag.
KsResult KSFilter_WriteData(KswaStream* stream, int32_t packet);
KsResult KSFilter_ReadData(KswaStream* stream, int32_t packet);

// Thread procedures: 0, or -1 when the stream has no filter record.
uint32_t KSWA_KSRenderThread(void* stream);
uint32_t KSWA_KSCaptureThread(void* stream);

// The calling thread at time-critical priority in the platform's MMCSS task (or "Audio");
// the task handle, null when there is none.
void* KSTHREAD_Enter();
void KSTHREAD_Leave(void* task);
