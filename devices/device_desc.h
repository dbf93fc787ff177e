// One entry of the device lists: an MME device, a WASAPI endpoint or a kernel-streaming
// filter, with the names the user sees and the hardware id that identifies it.
#pragma once

#include <cstddef>
#include <cstdint>

// Device types, as the settings file stores them next to the wide name.
enum : int32_t {
    AUDDEV_TYPE_MME = 1,
    AUDDEV_TYPE_WDM = 4,
    AUDDEV_TYPE_KS = 8,
    // In the kernel-streaming interface list only: a capture interface (render is 0).
    AUDDEV_TYPE_KS_CAPTURE_IFACE = 0x10000,
};

struct AudioDeviceDesc {
    // MME: device index, -1 for the wave mapper; WASAPI: index among the active endpoints
    // of its direction (hidden ones counted); kernel streaming: 0.
    int32_t id;
    char name[256];                // ANSI copy of wideName
    char16_t wideName[256];        // the name shown and stored in the settings
    int32_t channels;              // MME: capability channels; WASAPI: 2; KS: 0
    int32_t type;                  // AUDDEV_TYPE_*
    char longName[256];            // ANSI copy of longWideName
    char16_t longWideName[256];    // MME/WASAPI: adapter name; KS: device interface path
    char hardwareId[128];          // first hardware id (MME: tail of an endpoint property)
    uint8_t reserved[24];
};

static_assert(sizeof(AudioDeviceDesc) == 1700);
static_assert(offsetof(AudioDeviceDesc, id) == 0);
static_assert(offsetof(AudioDeviceDesc, name) == 4);
static_assert(offsetof(AudioDeviceDesc, wideName) == 260);
static_assert(offsetof(AudioDeviceDesc, channels) == 772);
static_assert(offsetof(AudioDeviceDesc, type) == 776);
static_assert(offsetof(AudioDeviceDesc, longName) == 780);
static_assert(offsetof(AudioDeviceDesc, longWideName) == 1036);
static_assert(offsetof(AudioDeviceDesc, hardwareId) == 1548);
