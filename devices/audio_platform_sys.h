// The one seam between the device lists and the system: library lookups, MME capabilities,
// WASAPI endpoint names, machine registry reads and the kernel-streaming device interfaces.
// The Windows tree installs the real implementation at platform start; tests install fakes.
#pragma once

#include <cstdint>

struct AudDevPlatform;

// One present KSCATEGORY_AUDIO device interface with an alias in the capture or render category.
struct AudDevKsInterface {
    char16_t path[260];            // device interface path
    char16_t interfaceName[256];   // "FriendlyName" of the interface's registry key
    char16_t deviceName[256];      // SPDRP_FRIENDLYNAME, empty when the device has none
    char16_t driverKey[256];       // SPDRP_DRIVER (class key below ...\Control\Class)
    char hardwareId[128];          // first string of SPDRP_HARDWAREID, empty when none
};

struct AudDevSys {
    // Library lookups, COM and the timer; fills the availability flags and functions.
    void (*start)(AudDevPlatform* state);
    void (*end)(AudDevPlatform* state);

    // MME: devices of a direction; caps of one (id -1 = wave mapper): 1 when readable.
    int32_t (*mmeCount)(int capture);
    int (*mmeCaps)(int capture, int32_t id, char16_t* name /*256*/, int32_t* channels);

    // WASAPI: active endpoints of a direction (-1 when they cannot be enumerated), the names of
    // one (0, or -1 endpoint, -3 property store, -4/-5 a name unreadable) and the endpoint
    // itself (IMMDevice* with a reference for the caller, or null).
    int32_t (*endpointCount)(int capture);
    int (*endpointNames)(int capture, int32_t index, char16_t* friendlyName /*256*/,
                         char16_t* interfaceName /*256*/);
    void* (*endpointGet)(int capture, int32_t index);

    // HKEY_LOCAL_MACHINE, native view first, then the 64-bit view.
    // Text value: 1 read (terminated), 0 not there.
    int (*regReadText)(const char16_t* key, const char16_t* value, char16_t* out,
                       int32_t outChars);
    // Subkey names: 1 with the name, 0 past the end, -1 when the key cannot be opened.
    int (*regSubkey)(const char16_t* key, int32_t index, char16_t* name, int32_t nameChars);

    // Kernel-streaming device interfaces with an alias of the direction: the first max are
    // written, and the number found is returned (more than max when there was no room).
    int32_t (*ksInterfaces)(int capture, AudDevKsInterface* out, int32_t max);
};

// The system's implementation (Windows) or an empty platform (host).
const AudDevSys* AUDDEV_SystemSys();
// Installs the seam used from the next AUDDEV_Init on; null restores the system's.
void AUDDEV_SetSys(const AudDevSys* sys);
const AudDevSys* AUDDEV_GetSys();
