// The engine host on Windows: the device layer's lists and stream entry points, commands
// posted to the main window, and the system's clocks.
#include "devices/host/host_sys.h"

#include <windows.h>

#include "devices/device_list.h"
#include "devices/stream_entry.h"

namespace {

void Post(void* window, int32_t id, intptr_t lParam)
{
    if (window)
        PostMessageW(static_cast<HWND>(window), WM_COMMAND, static_cast<WPARAM>(id), static_cast<LPARAM>(lParam));
}

void Invalidate(void* window, int32_t erase)
{
    if (window)
        InvalidateRect(static_cast<HWND>(window), nullptr, erase ? TRUE : FALSE);
}

void SleepMs(int32_t ms) { Sleep(static_cast<DWORD>(ms)); }
uint32_t TickMs() { return GetTickCount(); }
int64_t Counter()
{
    LARGE_INTEGER v;
    QueryPerformanceCounter(&v);
    return v.QuadPart;
}

const AudioHostSys kWin32Sys = {
    AUDDEV_BuildLists, AUDDEV_OutputCount, AUDDEV_Output, AUDDEV_InputCount, AUDDEV_Input,
    KSWA_ProbeOutput, KSWA_ProbeInput, KSWA_OpenOutput, KSWA_OpenInput, KSWA_CloseOutput,
    KSWA_CloseInput, Post, Invalidate, SleepMs, TickMs, Counter,
};

} // namespace

const AudioHostSys* AUDHOST_SystemSys()
{
    return &kWin32Sys;
}
