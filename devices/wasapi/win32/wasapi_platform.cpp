// What the WASAPI back-end takes from the rest of the program: the engine mode, the device
// lists' endpoints and the platform's MMCSS task.
#include <windows.h>
#include <mmdeviceapi.h>

#include "devices/device_desc.h"
#include "devices/device_list.h"
#include "devices/wasapi/win32/wasapi_internal.h"
#include "settings/engine_options.h"

int32_t WASAPI_EngineMode() {
    return g_engineOptions.EngineMode;
}

int WASAPI_DefaultEndpoint(const AudioDeviceDesc* entry, int capture, IMMDevice** endpoint) {
    void* found = nullptr;
    int ok = AUDDEV_EnumEndpoints(entry->id, &found, capture);
    *endpoint = static_cast<IMMDevice*>(found);
    return ok;
}

HANDLE WASAPI_JoinTask() {
    const AudDevPlatform* p = AUDDEV_GetPlatform();
    if (!p || !p->avSetMmThreadCharacteristics) return nullptr;
    uint32_t index = 0;
    void* task = nullptr;
    if (p->mmcssTaskName[0]) task = p->avSetMmThreadCharacteristics(p->mmcssTaskName, &index);
    if (!task) {
        index = 0;
        task = p->avSetMmThreadCharacteristics("Audio", &index);
    }
    return static_cast<HANDLE>(task);
}

void WASAPI_LeaveTask(HANDLE task) {
    const AudDevPlatform* p = AUDDEV_GetPlatform();
    if (task && p && p->avRevertMmThreadCharacteristics) p->avRevertMmThreadCharacteristics(task);
}
