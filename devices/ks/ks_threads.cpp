// Render and capture threads of kernel-streaming streams.
#include "devices/ks/ks_threads.h"

#include "devices/ks/ks_filter.h"
#include "devices/ks/ks_sys.h"
#include "devices/kswa_stream.h"

namespace {

// Keeps a ring of packets moving between a pin and the stream's callbacks. Each thread sets the
// pin running, queues the first packets, then loops on the packet events until the stop flag is
// set, and stops the pin on its way out. Rendering fills a packet and submits it; capture hands
// out a finished packet and submits the idle one. Filter, ring and pin must be in place before a
// thread starts and must stay until it has returned.
constexpr uint32_t kWaitMs = 1000;

// The packet header goes as the output buffer in both directions, and the transfer code tells them
// apart. A pending request counts as success, because its completion arrives later through the
// packet's event.
KsResult Submit(KswaStream* s, int32_t i, bool capture)
{
    if (!s->ksPin)
        return -1;
    if (!s->ksPin->pinHandle)
        return -2;
    const KsSys* sys = KSSYS_Get();
    KsStreamPacket& p = s->ksFilter->packets[i];
    uint32_t returned = 0;
    const int r = sys ? sys->ioctl(s->ksPin->pinHandle, capture ? KSIOCTL_READ_STREAM : KSIOCTL_WRITE_STREAM, nullptr,
                                   0, &p.header, p.header.size, &returned, &p.overlapped)
                      : KSIO_ERROR;
    if (r == KSIO_OK || r == KSIO_PENDING)
        return KSR_OK;
    const KsResult code = KSR_FAIL;
    KSWA_SetErrorText(s, capture ? "KSWA_KSCaptureThread: KSFilter_ReadData returns error %i (0x%08X)"
                                 : "KSWA_KSRenderThread: KSFilter_WriteData returns error %i (0x%08X)",
                      (int)code, (unsigned)code);
    // Ends the thread's loop even when the refusal came while the first packets were queued, where
    // the result is not looked at.
    s->stop.store(1, std::memory_order_release);
    return code;
}

// Common start: priority, task, pin running.
void* Begin(KswaStream* s)
{
    void* task = KSTHREAD_Enter();
    KSWA_KS_SetPinState(s, KSV_STATE_RUN);
    return task;
}

// Must run on the thread that called Begin, since the task belongs to that thread.
void End(KswaStream* s, void* task)
{
    KSWA_KS_SetPinState(s, KSV_STATE_STOP);
    KSTHREAD_Leave(task);
}

}  // namespace

KsResult KSFilter_WriteData(KswaStream* s, int32_t packet) { return Submit(s, packet, false); }
KsResult KSFilter_ReadData(KswaStream* s, int32_t packet) { return Submit(s, packet, true); }

uint32_t KSWA_KSRenderThread(void* arg)
{
    KswaStream* s = static_cast<KswaStream*>(arg);
    KsFilter* f = s ? s->ksFilter : nullptr;
    if (!f || !f->packets || f->packetCount < 1)
        return (uint32_t)-1;
    const KsSys* sys = KSSYS_Get();
    void* task = Begin(s);
    const int32_t bytes = s->request.bytesPerBuffer, count = f->packetCount;
    const AudioStreamRequest& r = s->request;
    int32_t q = 0;
    // Queues silence, made by converting cleared float channels so that it suits the device
    // format. With preQueued 2 and three packets, 0 and 1 are sent and q ends at 2.
    for (int32_t n = 0; n < r.preQueued && n < count && s->stop.load(std::memory_order_acquire) == 0; n++) {
        KSWA_ClearFloatChannels(&s->floatChannels);
        KSWA_FloatToDevice(&s->floatChannels, static_cast<uint8_t*>(f->packets[q].header.data), bytes,
                           &s->deviceFormat);
        sys->resetEvent(f->packetEvents[q]);
        KSFilter_WriteData(s, q);
        q = (q + 1) % count;
    }
    // Starts true so that the remaining packet is filled at once, without waiting for the device.
    bool answered = true;
    while (s->stop.load(std::memory_order_acquire) == 0) {
        if (answered) {
            uint8_t* data = static_cast<uint8_t*>(f->packets[q].header.data);
            if (r.floatCallback) {
                KSWA_ClearFloatChannels(&s->floatChannels);
                r.floatCallback(r.userData, &s->floatChannels);
                KSWA_FloatToDevice(&s->floatChannels, data, bytes, &s->deviceFormat);
            }
            // Runs after the conversion, so with both callbacks set it sees the converted samples
            // and can alter them.
            if (r.rawCallback)
                r.rawCallback(r.userData, data, bytes);
            // The reset comes before the submit; afterwards it could wipe out a completion that
            // had already been signalled.
            sys->resetEvent(f->packetEvents[q]);
            if (KSFilter_WriteData(s, q) != KSR_OK)
                break;
            q = (q + 1) % count;
        }
        // The index is not used: the ring relies on packets completing in the order they were
        // sent. A time-out leaves answered false, so no packet is refilled, but the stop flag is
        // looked at again.
        answered = sys->waitAny(f->packetEvents, count, kWaitMs) >= KSWAIT_SIGNALLED;
    }
    End(s, task);
    return 0;
}

uint32_t KSWA_KSCaptureThread(void* arg)
{
    KswaStream* s = static_cast<KswaStream*>(arg);
    KsFilter* f = s ? s->ksFilter : nullptr;
    if (!f || !f->packets || f->packetCount < 1)
        return (uint32_t)-1;
    const KsSys* sys = KSSYS_Get();
    void* task = Begin(s);
    const int32_t bytes = s->request.bytesPerBuffer, count = f->packetCount;
    const AudioStreamRequest& r = s->request;
    // q is the next packet to submit and done the oldest one to read. After two packets are queued
    // they are 2 and 0; the first wake reads packet 0, submits packet 2 and moves on to q = 0,
    // done = 1.
    int32_t q = 0, done = 0;
    for (int32_t n = 0; n < r.preQueued && n < count && s->stop.load(std::memory_order_acquire) == 0; n++) {
        sys->resetEvent(f->packetEvents[q]);
        f->packets[q].header.dataUsed = 0;
        KSFilter_ReadData(s, q);
        q = (q + 1) % count;
    }
    while (s->stop.load(std::memory_order_acquire) == 0) {
        if (sys->waitAny(f->packetEvents, count, kWaitMs) < KSWAIT_SIGNALLED)
            continue;
        KsStreamHeader& h = f->packets[done].header;
        const uint8_t* data = static_cast<const uint8_t*>(h.data);
        // The float callback is skipped when the conversion fails; the raw callback still gets the
        // packet.
        if (r.floatCallback &&
            KSWA_DeviceToFloat(&s->floatChannels, r.streamFrames, data, bytes, &s->deviceFormat) == 0)
            r.floatCallback(r.userData, &s->floatChannels);
        if (r.rawCallback)
            r.rawCallback(r.userData, h.data, bytes);
        h.dataUsed = 0;
        // The packet just read now lies idle for a turn, and its event would end every wait at
        // once if it stayed signalled.
        sys->resetEvent(f->packetEvents[done]);
        if (KSFilter_ReadData(s, q) != KSR_OK)
            break;
        q = (q + 1) % count;
        done = (done + 1) % count;
    }
    End(s, task);
    return 0;
}
