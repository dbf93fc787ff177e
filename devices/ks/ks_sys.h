// The one seam between the kernel-streaming code and the system: opening filters, device
// requests (properties, stream reads and writes) with overlapped completion, events and pin
// creation. The Windows tree installs the real implementation at platform start; tests
// install a simulated filter.
#pragma once

#include <cstdint>

#include "devices/ks/ks_defs.h"

enum : int {
    KSIO_OK = 0,                  // completed at once; *returned holds the byte count
    KSIO_PENDING = 1,             // will complete through the overlapped event
    KSIO_MORE_DATA = 2,           // ERROR_MORE_DATA; *returned holds the size needed
    KSIO_INSUFFICIENT_BUFFER = 3, // ERROR_INSUFFICIENT_BUFFER; likewise
    KSIO_ERROR = -1,              // any other error
};

// Negative for the two outcomes that are not an event, so that a wait on several events can
// answer the index of the one signalled.
enum : int { KSWAIT_SIGNALLED = 0, KSWAIT_TIMEOUT = -2, KSWAIT_FAILED = -1 };

struct KsSys {
    // CreateFileW(path, read|write, no sharing, existing, overlapped); null when it failed.
    void* (*openFilter)(const char16_t* path);
    void (*closeHandle)(void* handle);
    // DeviceIoControl with an OVERLAPPED whose hEvent may carry the low "no completion port"
    // bit. The buffers stay lent to the device until the request completed.
    int (*ioctl)(void* handle, uint32_t code, void* in, uint32_t inSize, void* out,
                 uint32_t outSize, uint32_t* returned, KsOverlapped* overlapped);
    // The outcome of a pending request: 1 completed (bytes written), 0 failed or not complete.
    int (*overlappedResult)(void* handle, KsOverlapped* overlapped, uint32_t* bytes);
    // Asks the device to give a pending request back (CancelIoEx).
    void (*cancelIo)(void* handle, KsOverlapped* overlapped);
    void* (*createEvent)(int manualReset);
    void (*closeEvent)(void* event);
    void (*setEvent)(void* event);
    void (*resetEvent)(void* event);
    int (*waitEvent)(void* event, uint32_t milliseconds);
    // KSWAIT_SIGNALLED + index of the first signalled event, KSWAIT_TIMEOUT or KSWAIT_FAILED.
    int (*waitAny)(void* const* events, int32_t count, uint32_t milliseconds);
    // KsCreatePin; null when "ksuser.dll" has none, which makes kernel streaming unavailable.
    int32_t (*createPin)(void* filter, const void* connect, uint32_t access, void** pin);
};

// Access rights given to the pin creation.
inline constexpr uint32_t KS_ACCESS_READ = 0x80000000u;   // GENERIC_READ
inline constexpr uint32_t KS_ACCESS_WRITE = 0x40000000u;  // GENERIC_WRITE

// The system's implementation (Windows; the pin creation set by KSSYS_LoadSystem) or null.
const KsSys* KSSYS_SystemSys();
// Windows: loads "ksuser.dll" and looks up KsCreatePin; 1 when found.
int KSSYS_LoadSystem();
void KSSYS_UnloadSystem();
// The seam in use; null when kernel streaming is not available at all.
const KsSys* KSSYS_Get();
// Installs a seam (tests); null goes back to the system's.
void KSSYS_Set(const KsSys* sys);
