// Kernel-streaming replies through the seam: a filter whose every property request is
// answered from the input (any status, any byte count claimed, any reply bytes, late or never
// completed), read as the device list reads it: pins enumerated for one direction, then a
// format checked and adjusted against each pin's data ranges.
//
// Input: capture (1 byte), a wave format (40 bytes), then one answer per request:
// status (1 byte: OK, more data, insufficient buffer, error, pending), bytes claimed
// (4 bytes, 0xFFFFFFFF = the reply's length), reply length (2 bytes), the reply; a pending
// answer adds two bytes (completed in time, result of the completion).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "devices/ks/ks_filter.h"
#include "devices/ks/ks_sys.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at;
    bool Take(void* out, size_t n)
    {
        if (size - at < n)
            return false;
        std::memcpy(out, data + at, n);
        at += n;
        return true;
    }
    uint8_t Byte()
    {
        uint8_t b = 0;
        Take(&b, 1);
        return b;
    }
};

Input g_in;
int g_handle, g_event;
uint32_t g_lateBytes;

void* OpenFilter(const char16_t*) { return &g_handle; }
void CloseHandle(void*) {}
int Ioctl(void*, uint32_t, void*, uint32_t, void* out, uint32_t outSize, uint32_t* returned, KsOverlapped*)
{
    uint8_t status;
    uint32_t claimed;
    uint16_t length;
    if (!g_in.Take(&status, 1) || !g_in.Take(&claimed, 4) || !g_in.Take(&length, 2))
        return KSIO_ERROR;
    const size_t n = length < g_in.size - g_in.at ? length : g_in.size - g_in.at;
    // A device writes only into the buffer it was given, whatever it claims.
    if (out)
        std::memcpy(out, g_in.data + g_in.at, n < outSize ? n : outSize);
    g_in.at += n;
    *returned = claimed == 0xFFFFFFFFu ? static_cast<uint32_t>(n) : claimed;
    switch (status % 5) {
    case 0: return KSIO_OK;
    case 1: return KSIO_MORE_DATA;
    case 2: return KSIO_INSUFFICIENT_BUFFER;
    case 3: return KSIO_ERROR;
    default: g_lateBytes = *returned; return KSIO_PENDING;
    }
}
int OverlappedResult(void*, KsOverlapped*, uint32_t* bytes)
{
    *bytes = g_lateBytes;
    return g_in.Byte() & 1;
}
void CancelIo(void*, KsOverlapped*) {}
void* CreateEvent(int) { return &g_event; }
void CloseEvent(void*) {}
void SetEvent(void*) {}
void ResetEvent(void*) {}
int WaitEvent(void*, uint32_t) { return (g_in.Byte() & 1) ? KSWAIT_SIGNALLED : KSWAIT_TIMEOUT; }
int WaitAny(void* const*, int32_t, uint32_t) { return KSWAIT_FAILED; }
int32_t CreatePin(void*, const void*, uint32_t, void**) { return -1; }

const KsSys kSeam = {OpenFilter, CloseHandle, Ioctl, OverlappedResult, CancelIo, CreateEvent, CloseEvent,
                     SetEvent, ResetEvent, WaitEvent, WaitAny, CreatePin};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_in = Input{data, size, 0};
    const int capture = g_in.Byte() & 1;
    KswaWaveFormatExtensible format;
    std::memset(&format, 0, sizeof format);
    g_in.Take(&format, sizeof format);
    KSSYS_Set(&kSeam);
    KsFilter* filter = KSFilter_Open(u"\\\\?\\ks#fuzz", u"Fuzz");
    if (filter && KSFilter_EnumPins(filter, capture) == 0) {
        if (filter->pinCount < 0 || filter->pinCount > KS_MAX_PINS)
            std::abort();
        for (int32_t i = 0; i < filter->pinCount; ++i) {
            const KsPinInfo& pin = filter->pins[i];
            KSFilter_PinSupportsFormat(&pin, &format);
            KswaWaveFormatExtensible adjusted = format;
            uint32_t maximumRate = 0;
            KSFilter_PinAdjustFormat(&pin, &adjusted, &maximumRate);
            if (std::memchr(pin.name, 0, sizeof pin.name) == nullptr)
                std::abort();
        }
    }
    KSFilter_Close(filter);
    KSSYS_Set(nullptr);
    return 0;
}
