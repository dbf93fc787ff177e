// The system side of kernel streaming: filter handles opened for overlapped I/O,
// DeviceIoControl, events and KsCreatePin from "ksuser.dll".
#include <windows.h>

#include "devices/ks/ks_sys.h"

// Fills the KsSys table with Win32 calls and turns their outcomes into the KSIO and KSWAIT codes.
// Two tables differ only in their last entry, and the loaded KsCreatePin pointer decides which one
// is handed out, so the library must be loaded before a pin can be created. KsOverlapped pointers
// are cast straight to OVERLAPPED, which is why size and event offset are checked here.
static_assert(sizeof(OVERLAPPED) == sizeof(KsOverlapped));
static_assert(offsetof(OVERLAPPED, hEvent) == offsetof(KsOverlapped, hEvent));

namespace {

typedef DWORD(WINAPI* KsCreatePinFn)(HANDLE filter, void* connect, ACCESS_MASK access, HANDLE* pin);

HMODULE g_ksuser = nullptr;
KsCreatePinFn g_ksCreatePin = nullptr;

void* OpenFilter(const char16_t* path)
{
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, which is not null, while callers test
    // for null.
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// Serves as both closeHandle and closeEvent in the tables, as events are closed with CloseHandle
// too.
void Close(void* h)
{
    if (h)
        CloseHandle(h);
}

int Ioctl(void* h, uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize,
          uint32_t* returned, KsOverlapped* ov)
{
    DWORD got = 0;
    BOOL ok = DeviceIoControl(h, code, in, inSize, out, outSize, &got, reinterpret_cast<OVERLAPPED*>(ov));
    *returned = got;
    if (ok)
        return KSIO_OK;
    // The error must be read before any other system call can overwrite it.
    switch (GetLastError()) {
    case ERROR_IO_PENDING: return KSIO_PENDING;
    case ERROR_MORE_DATA: return KSIO_MORE_DATA;
    case ERROR_INSUFFICIENT_BUFFER: return KSIO_INSUFFICIENT_BUFFER;
    default: return KSIO_ERROR;
    }
}

int OverlappedResult(void* h, KsOverlapped* ov, uint32_t* bytes)
{
    DWORD got = 0;
    // FALSE means no waiting, so a request still in progress gives 0, just like a failed one.
    BOOL ok = GetOverlappedResult(h, reinterpret_cast<OVERLAPPED*>(ov), &got, FALSE);
    *bytes = got;
    return ok ? 1 : 0;
}

void CancelIo(void* h, KsOverlapped* ov) { CancelIoEx(h, reinterpret_cast<OVERLAPPED*>(ov)); }

void* CreateEvent_(int manualReset) { return CreateEventW(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr); }
void SetEvent_(void* e) { SetEvent(e); }
void ResetEvent_(void* e) { ResetEvent(e); }

int WaitEvent(void* e, uint32_t ms)
{
    DWORD r = WaitForSingleObject(e, ms);
    return r == WAIT_OBJECT_0 ? KSWAIT_SIGNALLED : (r == WAIT_TIMEOUT ? KSWAIT_TIMEOUT : KSWAIT_FAILED);
}

int WaitAny(void* const* events, int32_t count, uint32_t ms)
{
    // WaitForMultipleObjects takes at most MAXIMUM_WAIT_OBJECTS handles and needs at least one.
    if (count <= 0 || count > MAXIMUM_WAIT_OBJECTS)
        return KSWAIT_FAILED;
    DWORD r = WaitForMultipleObjects((DWORD)count, const_cast<HANDLE*>(events), FALSE, ms);
    // A result of WAIT_OBJECT_0 + 2 becomes 2. If several events are signalled, the lowest index
    // is answered.
    if (r < WAIT_OBJECT_0 + (DWORD)count)
        return KSWAIT_SIGNALLED + (int)(r - WAIT_OBJECT_0);
    return r == WAIT_TIMEOUT ? KSWAIT_TIMEOUT : KSWAIT_FAILED;
}

// Calls the loaded pointer untested: it is reachable only through kWithPins, so a table obtained
// earlier must not be used after KSSYS_UnloadSystem.
int32_t CreatePin(void* filter, const void* connect, uint32_t access, void** pin)
{
    HANDLE h = nullptr;
    DWORD r = g_ksCreatePin(filter, const_cast<void*>(connect), access, &h);
    *pin = h;
    return (int32_t)r;
}

// The entries are positional and must follow the member order of KsSys.
const KsSys kWithPins = {OpenFilter, Close, Ioctl, OverlappedResult, CancelIo, CreateEvent_, Close,
                         SetEvent_, ResetEvent_, WaitEvent, WaitAny, CreatePin};
const KsSys kWithoutPins = {OpenFilter, Close, Ioctl, OverlappedResult, CancelIo, CreateEvent_, Close,
                            SetEvent_, ResetEvent_, WaitEvent, WaitAny, nullptr};

}  // namespace

const KsSys* KSSYS_SystemSys() { return g_ksCreatePin ? &kWithPins : &kWithoutPins; }

// Can be called again: what is already loaded is kept, and a step that failed before is retried.
int KSSYS_LoadSystem()
{
    if (!g_ksuser)
        g_ksuser = LoadLibraryW(L"ksuser.dll");
    if (g_ksuser && !g_ksCreatePin)
        g_ksCreatePin = reinterpret_cast<KsCreatePinFn>(
            reinterpret_cast<void*>(GetProcAddress(g_ksuser, "KsCreatePin")));
    return g_ksCreatePin ? 1 : 0;
}

void KSSYS_UnloadSystem()
{
    // Cleared before the library goes, so KSSYS_SystemSys falls back to the table without pin
    // creation.
    g_ksCreatePin = nullptr;
    if (g_ksuser)
        FreeLibrary(g_ksuser);
    g_ksuser = nullptr;
}
