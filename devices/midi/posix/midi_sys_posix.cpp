// No MIDI devices on this platform: an empty list, and every open refused.
#include <cstdio>

#include "devices/midi/midi_dev.h"

namespace {

uint32_t None() { return 0; }
int32_t NoCaps(uint32_t, MidiDeviceEntry*) { return 0; }
uint32_t NoOpen(void** handle, uint32_t, void (*)(void*, uint32_t, uintptr_t, uintptr_t, uintptr_t), uintptr_t)
{
    *handle = nullptr;
    return 2;  // bad device id
}
uint32_t NoCall(void*) { return 5; }  // invalid handle
void ErrorText(uint32_t code, char* text, int32_t size) { std::snprintf(text, (size_t)size, "no MIDI device (%u)", code); }

const MidiSys kSys = {None, None, NoCaps, NoCaps, NoOpen, NoCall, NoCall, NoCall, ErrorText};

}  // namespace

const MidiSys* MIDIDEV_SystemSys()
{
    return &kSys;
}
