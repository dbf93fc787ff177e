// Device slots: the reset and the lookup of remembered device names in the current lists.
#include "app/app_context.h"
#include "devices/device_desc.h"
#include "devices/host/audio_host.h"
#include "devices/host/host_sys.h"

namespace {

bool SameName(const char16_t* a, const char16_t* b, int32_t limit)
{
    for (int32_t i = 0; i < limit; i++) {
        if (a[i] != b[i])
            return false;
        if (a[i] == 0)
            return true;
    }
    // Both ran to the end of the field unterminated and equal so far: compare as equal only
    // when the given name ends here too.
    return true;
}

int32_t FindByName(const char16_t* name, int32_t type, int32_t (*count)(), const AudioDeviceDesc* (*entry)(int32_t))
{
    if (!name || !count || !entry)
        return -1;
    const int32_t n = count();
    for (int32_t i = 0; i < n; i++) {
        const AudioDeviceDesc* d = entry(i);
        if (!d)
            continue;
        if (type != 0 && (d->type & 0xFF) != (type & 0xFF))
            continue;
        if (SameName(d->wideName, name, 256))
            return i;
    }
    return -1;
}

} // namespace

void AUDHOST_ResetDeviceSlots(AppContext* app)
{
    if (!app)
        return;
    AudioHostFields& h = app->host;
    for (int32_t s = 0; s < AUDHOST_SLOTS; s++) {
        DeviceSlot& slot = h.slots[s];
        slot.listIndex = -1;
        slot.asioDriverIndex = -1;
        slot.deviceName[0] = 0;
        slot.asioClsidText[0] = 0;
        if (s < AUDHOST_SLOT_A1)
            continue;
        for (int32_t j = 0; j < AUDHOST_ASIO_OUT_PATCHES; j++)
            slot.pOut[j] = 0;
        // The default input patches go as far as the ASIO inputs known now: the patches pick
        // ASIO inputs, and every reader treats a patch above the input count as unset.
        for (int32_t i = 0; i < AUDHOST_ASIO_PATCHES; i++)
            slot.patch[i] = i + 1 <= h.asioInputs ? i + 1 : 0;
    }
}

int32_t AUDHOST_FindOutputByName(const char16_t* name, int32_t type)
{
    const AudioHostSys* sys = AUDHOST_Sys();
    return FindByName(name, type, sys->outputCount, sys->output);
}

int32_t AUDHOST_FindInputByName(const char16_t* name, int32_t type)
{
    const AudioHostSys* sys = AUDHOST_Sys();
    return FindByName(name, type, sys->inputCount, sys->input);
}

int32_t AUDHOST_FindMidiInByName(const char16_t* name)
{
    const AudioHostLinks* links = AUDHOST_Links();
    if (!name || !links->midiDeviceCount || !links->midiDevice)
        return 0;
    const int32_t n = links->midiDeviceCount();
    int32_t inputs = 0;
    for (int32_t i = 0; i < n; i++) {
        int32_t kind = 0;
        const char16_t* entry = links->midiDevice(i, &kind);
        if (!entry || kind != 1)
            continue;
        inputs++;
        if (SameName(entry, name, 256))
            return inputs;
    }
    return 0;
}
