/*
 * Takes process-wide counts and looks up audio endpoints for the WASAPI tests. The counts are
 * taken at the moment of the call. The two endpoint helpers work as a pair: the entry found by
 * name carries the id with which the exclusive-mode check opens the endpoint, so both need the
 * same capture flag. A failed count gives -1, and a failed lookup gives an entry with id -1.
 */
#include "wasapi_test_support.h"

#include <windows.h>
#include <tlhelp32.h>
#include <mmdeviceapi.h>
#include <audioclient.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/device_list.h"

int32_t TEST_ProcessHandleCount() {
    DWORD n = 0;
    if (!GetProcessHandleCount(GetCurrentProcess(), &n)) return -1;
    return (int32_t)n;
}

// Threads that started in this program's own code (the system's helper threads start in its
// libraries and come and go on their own).
int32_t TEST_ProcessThreadCount() {
    typedef LONG(WINAPI * QueryThread)(HANDLE, int, void*, ULONG, ULONG*);
    static QueryThread query =
        reinterpret_cast<QueryThread>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread"));
    HMODULE exe = GetModuleHandleA(nullptr);
    const BYTE* base = reinterpret_cast<const BYTE*>(exe);
    const IMAGE_NT_HEADERS* nt =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    // The loaded image covers base up to but not including end; a thread counts when its start
    // address lies in that range.
    const BYTE* end = base + nt->OptionalHeader.SizeOfImage;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE || !query) return -1;
    THREADENTRY32 te{};
    te.dwSize = sizeof(te);
    int32_t n = 0;
    DWORD pid = GetCurrentProcessId();
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te)) {
        // The snapshot holds the threads of the whole system, so those of other processes are
        // skipped here.
        if (te.th32OwnerProcessID != pid) continue;
        HANDLE t = OpenThread(THREAD_QUERY_INFORMATION, FALSE, te.th32ThreadID);
        if (!t) continue;
        void* start = nullptr;
        if (query(t, 9 /* ThreadQuerySetWin32StartAddress */, &start, sizeof(start), nullptr) == 0 &&
            static_cast<const BYTE*>(start) >= base && static_cast<const BYTE*>(start) < end)
            ++n;
        CloseHandle(t);
    }
    CloseHandle(snap);
    return n;
}

AudioDeviceDesc TEST_WdmEntryByName(const char* name, int capture) {
    int32_t n = capture ? AUDDEV_InputCount() : AUDDEV_OutputCount();
    for (int32_t i = 0; i < n; ++i) {
        const AudioDeviceDesc* d = capture ? AUDDEV_Input(i) : AUDDEV_Output(i);
        if (d && d->type == AUDDEV_TYPE_WDM && strcmp(d->name, name) == 0) return *d;
    }
    AudioDeviceDesc none{};
    none.id = -1;
    return none;
}

bool TEST_ExclusiveAllowed(const AudioDeviceDesc& entry, int capture) {
    void* found = nullptr;
    if (!AUDDEV_EnumEndpoints(entry.id, &found, capture) || !found) return false;
    IMMDevice* d = static_cast<IMMDevice*>(found);
    IAudioClient* c = nullptr;
    bool allowed = false;
    if (SUCCEEDED(d->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, (void**)&c)) && c) {
        WAVEFORMATEX* mix = nullptr;
        if (SUCCEEDED(c->GetMixFormat(&mix)) && mix) {
            // Only this one error code means no. Any other answer, such as a mix format the device
            // cannot take in exclusive mode, still counts as allowed, because the mode itself was
            // not refused.
            allowed = c->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, mix, nullptr) != AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED;
            CoTaskMemFree(mix);
        }
        c->Release();
    }
    d->Release();
    return allowed;
}
