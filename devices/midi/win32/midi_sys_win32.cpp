// The system's MIDI calls (winmm).
#include <windows.h>
#include <mmsystem.h>

#include <cstring>

#include "devices/midi/midi_dev.h"

namespace {

uint32_t InCount() { return midiInGetNumDevs(); }
uint32_t OutCount() { return midiOutGetNumDevs(); }

// Expects a zeroed entry: the copy stops at 127 characters and writes no terminator itself. An
// empty product name leaves all four names empty.
void Names(const WCHAR* product, MidiDeviceEntry* e)
{
    for (int i = 0; i < 127 && product[i]; i++)
        e->name[i] = e->altName[i] = (char16_t)product[i];
    if (e->name[0]) {
        WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const WCHAR*>(e->name), -1, e->nameA, 128, nullptr, nullptr);
        // A conversion that does not fit 128 bytes can leave the text unterminated.
        e->nameA[127] = 0;
        std::memcpy(e->altNameA, e->nameA, sizeof e->altNameA);
    }
}

int32_t InCaps(uint32_t id, MidiDeviceEntry* e)
{
    MIDIINCAPSW caps;
    if (midiInGetDevCapsW(id, &caps, sizeof caps) != MMSYSERR_NOERROR)
        return 0;
    // Names() scans up to 127 characters, more than szPname holds, so the terminator is what ends
    // its loop inside the array.
    caps.szPname[MAXPNAMELEN - 1] = 0;
    Names(caps.szPname, e);
    e->driverVersion = caps.vDriverVersion;
    e->support = caps.dwSupport;
    e->manufacturerId = caps.wMid;
    e->productId = caps.wPid;
    return 1;
}

// Unlike the input query, this also fills technology, voices, notes and channel mask, which exist
// for outputs only.
int32_t OutCaps(uint32_t id, MidiDeviceEntry* e)
{
    MIDIOUTCAPSW caps;
    if (midiOutGetDevCapsW(id, &caps, sizeof caps) != MMSYSERR_NOERROR)
        return 0;
    caps.szPname[MAXPNAMELEN - 1] = 0;
    Names(caps.szPname, e);
    e->driverVersion = caps.vDriverVersion;
    e->support = caps.dwSupport;
    e->manufacturerId = caps.wMid;
    e->productId = caps.wPid;
    e->technology = caps.wTechnology;
    e->voices = caps.wVoices;
    e->notes = caps.wNotes;
    e->channelMask = caps.wChannelMask;
    return 1;
}

uint32_t InOpen(void** handle, uint32_t id, void (*callback)(void*, uint32_t, uintptr_t, uintptr_t, uintptr_t),
                uintptr_t instance)
{
    HMIDIIN h = nullptr;
    // The instance value comes back as the callback's third argument, which is how
    // MIDIDEV_MidiInProc finds its port.
    MMRESULT r = midiInOpen(&h, id, reinterpret_cast<DWORD_PTR>(callback), instance, CALLBACK_FUNCTION);
    *handle = r == MMSYSERR_NOERROR ? h : nullptr;
    return r;
}
uint32_t InStart(void* h) { return midiInStart(static_cast<HMIDIIN>(h)); }
uint32_t InReset(void* h) { return midiInReset(static_cast<HMIDIIN>(h)); }
uint32_t InClose(void* h) { return midiInClose(static_cast<HMIDIIN>(h)); }
void ErrorText(uint32_t code, char* text, int32_t size)
{
    // An unknown code gives an empty string.
    if (midiInGetErrorTextA(code, text, (UINT)size) != MMSYSERR_NOERROR)
        text[0] = 0;
}

// Filled by position, so the order must follow MidiSys. The start, reset and close slots share one
// type, and a swap among them would still compile.
const MidiSys kSys = {InCount, OutCount, InCaps, OutCaps, InOpen, InStart, InReset, InClose, ErrorText};

}  // namespace

const MidiSys* MIDIDEV_SystemSys()
{
    return &kSys;
}
