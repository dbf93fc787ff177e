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
    const BYTE* end = base + nt->OptionalHeader.SizeOfImage;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE || !query) return -1;
    THREADENTRY32 te{};
    te.dwSize = sizeof(te);
    int32_t n = 0;
    DWORD pid = GetCurrentProcessId();
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te)) {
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

std::string TEST_HostDir() {
    const char* d = getenv("SDX_TESTBED_DIR");
    return d ? d : "";
}

std::string TEST_HostPathForWindows(const std::string& unixPath) {
    std::string p = "Z:" + unixPath;
    for (char& c : p) {
        if (c == '/') c = '\\';
    }
    return p;
}

static bool writeHostFile(const std::string& unixPath, const std::string& text) {
    FILE* f = fopen(TEST_HostPathForWindows(unixPath).c_str(), "wb");
    if (!f) return false;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    return true;
}

bool TEST_StartHostScript(const std::string& name, const std::string& body) {
    std::string path = TEST_HostDir() + "/" + name + ".sh";
    if (TEST_HostDir().empty() || !writeHostFile(path, body)) return false;
    std::string cmd = "start /unix /bin/bash " + path;
    return system(cmd.c_str()) == 0;
}

bool TEST_WaitForHostFile(const std::string& unixPath, int timeoutMs) {
    std::string w = TEST_HostPathForWindows(unixPath);
    for (int t = 0; t < timeoutMs; t += 50) {
        if (GetFileAttributesA(w.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        Sleep(50);
    }
    return false;
}

std::string TEST_ReadHostFile(const std::string& unixPath) {
    std::string out;
    FILE* f = fopen(TEST_HostPathForWindows(unixPath).c_str(), "rb");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

int64_t TEST_HostFileSize(const std::string& unixPath) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExA(TEST_HostPathForWindows(unixPath).c_str(), GetFileExInfoStandard, &a)) return -1;
    return ((int64_t)a.nFileSizeHigh << 32) | a.nFileSizeLow;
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
            allowed = c->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, mix, nullptr) != AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED;
            CoTaskMemFree(mix);
        }
        c->Release();
    }
    d->Release();
    return allowed;
}
