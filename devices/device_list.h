// The audio platform of the device layer and its two device lists (inputs and outputs), each
// mixing WASAPI endpoints (WDM), kernel-streaming filters and MME devices, sorted WDM first,
// then kernel streaming, then MME. The maker's own Ostra virtual devices are left out: the
// engine reaches them through their own driver interface.
//
// Everything here runs on the GUI thread. The lists are rebuilt at platform start and at
// every engine start while no stream is open; in between they are only read.
#pragma once

#include <cstdint>

#include "devices/device_desc.h"

// Options word given at start.
enum : uint32_t {
    AUDDEV_OPT_MME = 0x1,
    AUDDEV_OPT_WASAPI = 0x4,
    AUDDEV_OPT_KS = 0x8,
    AUDDEV_OPT_FIRST_BACKEND_ONLY = 0x100,  // per direction: stop after the first that listed
    AUDDEV_OPT_NO_WAVE_MAPPER = 0x200,
    AUDDEV_OPT_NO_KS_WITH_WASAPI = 0x800,
    AUDDEV_OPT_TIMER_1MS = 0x100000,
    AUDDEV_OPT_APPLICATION = 0x10020D,      // what the application starts with
};

typedef void* (*AudDevAvSetMmThreadCharacteristicsFn)(const char* task, uint32_t* taskIndex);
typedef int (*AudDevAvRevertMmThreadCharacteristicsFn)(void* handle);

// Process-wide platform state.
struct AudDevPlatform {
    uint32_t options;
    void* moduleInstance;
    char mmcssTaskName[128];          // "Pro Audio" after start; the application may replace it
    int32_t ksAvailable;              // KsCreatePin was found
    int32_t wasapiAvailable;          // CreateEventExA was found
    int32_t timerBegun;
    int32_t comResult;                // HRESULT of the start's CoInitialize
    AudDevAvSetMmThreadCharacteristicsFn avSetMmThreadCharacteristics;  // null when missing
    AudDevAvRevertMmThreadCharacteristicsFn avRevertMmThreadCharacteristics;
    void* enumProcessModules;         // Kernel32, else psapi (application sessions)
    void* getModuleBaseNameW;
    void* getModuleFileNameExW;
    void* createEventExA;
    char ostraIds[3][32];             // hardware ids of the three Ostra devices
};

inline constexpr const char* AUDDEV_OSTRA_IDS[3] = {"CorvaneSXOstra", "CorvaneSXAUXOstra",
                                                    "Corvane100SXOstra3"};

int AUDDEV_Init(void* moduleInstance, uint32_t options);
void AUDDEV_Exit();
void AUDDEV_BuildLists();
const AudDevPlatform* AUDDEV_GetPlatform();
void AUDDEV_SetMmcssTaskName(const char* name);

// The public lists (valid until the next build).
int32_t AUDDEV_InputCount();
const AudioDeviceDesc* AUDDEV_Input(int32_t index);
int32_t AUDDEV_OutputCount();
const AudioDeviceDesc* AUDDEV_Output(int32_t index);
// The internal kernel-streaming interface list, used to find hardware ids.
int32_t AUDDEV_KsInterfaceCount();
const AudioDeviceDesc* AUDDEV_KsInterface(int32_t index);

// Sort order of the lists: 1 when a must come after b, else 0.
int32_t AUDDEV_CompareDevices(void* context, const void* a, const void* b);

const AudioDeviceDesc* AUDDEV_FindKsInterface(const char16_t* text, int capture);
const AudioDeviceDesc* AUDDEV_FindKsInterfaceByName(const char* hardwareId);
// The WASAPI twin of an MME device: the first WDM entry with the same wide name.
const AudioDeviceDesc* AUDDEV_FindWdmInput(const AudioDeviceDesc* entry);
const AudioDeviceDesc* AUDDEV_FindWdmOutput(const AudioDeviceDesc* entry);

// With a null endpoint pointer: appends every listed endpoint of the direction to the input
// (capture) or output list and returns 0. Otherwise: 1 and the endpoint (an IMMDevice*, with
// a reference for the caller) at that index when it is listed and can be fetched, else 0.
int AUDDEV_EnumEndpoints(int32_t index, void** endpoint, int capture);
// Fills a WASAPI entry for the active endpoint at index: 0 when it is to be listed, -10 or -11
// for an Ostra endpoint, -1, -3, -4 or -5 when the endpoint, its property store or a name
// cannot be read.
int AUDDEV_ReadEndpoint(int32_t index, AudioDeviceDesc* entry, int capture);
// The hardware id of the kernel-streaming render interface named like the render endpoint's
// adapter (empty when none matches): 0, or negative when the endpoint cannot be read.
int AUDDEV_GetEndpointHardwareId(int32_t index, char* hardwareId /*128*/);
// 1 and the first active render endpoint whose hardware id equals the text, else 0.
int AUDDEV_FindEndpointByHardwareId(const char* hardwareId, void** endpoint);

// 1 when a text value under HKEY_LOCAL_MACHINE was read (native view, then 64-bit view).
int AUDDEV_ReadMachineText(const char16_t* keyPath, const char16_t* valueName,
                           char16_t* out, int32_t outChars);
// Zeroes out, converts with the ANSI code page and terminates at size - 1.
void AUDDEV_WideToAnsi(char* out, const char16_t* wide, int32_t size);
// Appends name + " [A]".."[Z]" until the wide name is unique among the type-8 entries of the
// list; 0 when it is unique (possibly changed), -1 when even the Z form is taken.
int AUDDEV_MakeKsNameUnique(char16_t* wideName /*256*/, const char16_t* filterName,
                            const AudioDeviceDesc* list, int32_t count);
