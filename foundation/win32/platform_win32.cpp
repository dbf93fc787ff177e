// The platform layer on Win32.
#include <windows.h>

#include <cstdlib>

#include "foundation/platform.h"

// ---- Threads --------------------------------------------------------------------------

struct PlatThread {
    HANDLE handle;
    PlatThreadProc proc;
    void* argument;
};

// Adapts PlatThreadProc to the Win32 signature. The exit code is 0 whatever proc does, so a result
// has to travel through argument.
static DWORD WINAPI ThreadMain(LPVOID p)
{
    PlatThread* t = static_cast<PlatThread*>(p);
    t->proc(t->argument);
    return 0;
}

// Returns -1 for a null thread or proc, -2 when memory runs out and -3 when Win32 creates no
// thread; in the last two cases *thread is null. Each started thread needs a successful
// PLAT_ThreadJoin to release its handle and block.
int32_t PLAT_ThreadStart(PlatThread** thread, PlatThreadProc proc, void* argument, int32_t priority)
{
    if (!thread || !proc) return -1;
    *thread = nullptr;
    PlatThread* t = static_cast<PlatThread*>(std::calloc(1, sizeof(PlatThread)));
    if (!t) return -2;
    t->proc = proc;
    t->argument = argument;
    // Started suspended so that the priority holds from the first instruction.
    t->handle = CreateThread(nullptr, 0, ThreadMain, t, CREATE_SUSPENDED, nullptr);
    if (!t->handle) {
        std::free(t);
        return -3;
    }
    // priority is handed over as a Win32 priority value, and a refusal is ignored: the thread then
    // runs at its default priority.
    SetThreadPriority(t->handle, priority);
    ResumeThread(t->handle);
    *thread = t;
    return 0;
}

int32_t PLAT_ThreadJoin(PlatThread** thread, uint32_t timeoutMs)
{
    if (!thread || !*thread) return -1;
    PlatThread* t = *thread;
    DWORD wait = WaitForSingleObject(t->handle, timeoutMs == PLAT_WAIT_FOREVER ? INFINITE : timeoutMs);
    // A timeout or failed wait keeps the handle, the block and *thread, because the thread may
    // still be using them; the caller can join again.
    if (wait != WAIT_OBJECT_0) return 1;
    CloseHandle(t->handle);
    std::free(t);
    *thread = nullptr;
    return 0;
}

int32_t PLAT_ThreadSetPriority(PlatThread* thread, int32_t priority)
{
    if (!thread) return -1;
    return SetThreadPriority(thread->handle, priority) ? 0 : 1;
}

int32_t PLAT_SetCurrentThreadPriority(int32_t priority)
{
    return SetThreadPriority(GetCurrentThread(), priority) ? 0 : 1;
}

void PLAT_Sleep(uint32_t milliseconds)
{
    Sleep(milliseconds);
}

// ---- Events ---------------------------------------------------------------------------

int32_t PLAT_EventCreate(PlatEvent** event, int32_t manualReset, int32_t initiallySet)
{
    if (!event) return -1;
    // The Win32 handle itself serves as the opaque PlatEvent pointer, so nothing is allocated. An
    // auto-reset event releases one waiter per set; a manual one stays set until PLAT_EventReset.
    HANDLE h = CreateEventW(nullptr, manualReset ? TRUE : FALSE, initiallySet ? TRUE : FALSE, nullptr);
    *event = reinterpret_cast<PlatEvent*>(h);
    return h ? 0 : -2;
}

void PLAT_EventDestroy(PlatEvent** event)
{
    if (!event || !*event) return;
    CloseHandle(reinterpret_cast<HANDLE>(*event));
    *event = nullptr;
}

int32_t PLAT_EventSet(PlatEvent* event)
{
    if (!event) return -1;
    return SetEvent(reinterpret_cast<HANDLE>(event)) ? 0 : -3;
}

int32_t PLAT_EventReset(PlatEvent* event)
{
    if (!event) return -1;
    return ResetEvent(reinterpret_cast<HANDLE>(event)) ? 0 : -3;
}

// Returns 0 once signalled and 1 for a timeout or a failed wait alike; a timeout of 0 polls. On an
// auto-reset event a successful wait also consumes the signal.
int32_t PLAT_EventWait(PlatEvent* event, uint32_t timeoutMs)
{
    if (!event) return -1;
    DWORD wait = WaitForSingleObject(reinterpret_cast<HANDLE>(event),
                                     timeoutMs == PLAT_WAIT_FOREVER ? INFINITE : timeoutMs);
    return wait == WAIT_OBJECT_0 ? 0 : 1;
}

// ---- Critical sections ----------------------------------------------------------------

struct PlatCritSec {
    // Must not be moved or copied once initialised; the heap block keeps its address fixed.
    CRITICAL_SECTION section;
};

int32_t PLAT_CritSecCreate(PlatCritSec** section)
{
    if (!section) return -1;
    PlatCritSec* s = static_cast<PlatCritSec*>(std::calloc(1, sizeof(PlatCritSec)));
    *section = s;
    if (!s) return -2;
    InitializeCriticalSection(&s->section);
    return 0;
}

void PLAT_CritSecDestroy(PlatCritSec** section)
{
    if (!section || !*section) return;
    DeleteCriticalSection(&(*section)->section);
    std::free(*section);
    *section = nullptr;
}

// The owning thread may enter again, and has to leave as many times. A null section is skipped, so
// no exclusion takes place then.
void PLAT_CritSecEnter(PlatCritSec* section)
{
    if (section) EnterCriticalSection(&section->section);
}

void PLAT_CritSecLeave(PlatCritSec* section)
{
    if (section) LeaveCriticalSection(&section->section);
}

// ---- Time -----------------------------------------------------------------------------

int64_t PLAT_PerfCounter()
{
    // Ticks have no unit of their own: divide a difference by PLAT_PerfFrequency for seconds, so
    // 30,000 ticks at 10,000,000 per second are 3 ms.
    LARGE_INTEGER v;
    QueryPerformanceCounter(&v);
    return v.QuadPart;
}

int64_t PLAT_PerfFrequency()
{
    LARGE_INTEGER v;
    QueryPerformanceFrequency(&v);
    return v.QuadPart;
}

void PLAT_GetLocalTime(PlatLocalTime* time)
{
    if (!time) return;
    SYSTEMTIME st;
    GetLocalTime(&st);
    time->year = st.wYear;
    time->month = st.wMonth;
    time->dayOfWeek = st.wDayOfWeek;
    time->day = st.wDay;
    time->hour = st.wHour;
    time->minute = st.wMinute;
    time->second = st.wSecond;
    time->milliseconds = st.wMilliseconds;
}

// ---- Files ----------------------------------------------------------------------------

static const wchar_t* WidePath(const char16_t* path)
{
    // wchar_t is 16 bits wide on Win32, as char16_t is, so the text needs no conversion.
    return reinterpret_cast<const wchar_t*>(path);
}

int32_t PLAT_FileOpen(PlatFile** file, const char16_t* path, uint32_t flags)
{
    if (!file) return -1;
    *file = nullptr;
    if (!path || !path[0]) return -1;
    DWORD access = 0, share = 0, disposition;
    if (flags & PLAT_FILE_READ) access |= GENERIC_READ;
    if (flags & PLAT_FILE_WRITE) access |= GENERIC_WRITE;
    if (flags & PLAT_FILE_SHARE_READ) share |= FILE_SHARE_READ;
    if (flags & PLAT_FILE_SHARE_WRITE) share |= FILE_SHARE_WRITE;
    // The first match wins, so CREATE_ALWAYS, which empties an existing file, beats the two open
    // modes; with none of the three flags the call fails with -1.
    if (flags & PLAT_FILE_CREATE_ALWAYS) disposition = CREATE_ALWAYS;
    else if (flags & PLAT_FILE_OPEN_ALWAYS) disposition = OPEN_ALWAYS;
    else if (flags & PLAT_FILE_OPEN_EXISTING) disposition = OPEN_EXISTING;
    else return -1;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (flags & PLAT_FILE_WRITE_THROUGH) attributes |= FILE_FLAG_WRITE_THROUGH;
    HANDLE h = CreateFileW(WidePath(path), access, share, nullptr, disposition, attributes, nullptr);
    // CreateFileW signals failure with INVALID_HANDLE_VALUE, not null; returning here leaves *file
    // null.
    if (h == INVALID_HANDLE_VALUE) return -3;
    *file = reinterpret_cast<PlatFile*>(h);
    return 0;
}

static HANDLE HandleOf(PlatFile* file)
{
    return reinterpret_cast<HANDLE>(file);
}

// Closing nothing counts as success. The caller's pointer is cleared even when CloseHandle fails,
// so a second call does not touch the old handle.
int32_t PLAT_FileClose(PlatFile** file)
{
    if (!file || !*file) return 0;
    BOOL ok = CloseHandle(HandleOf(*file));
    *file = nullptr;
    return ok ? 0 : -3;
}

// End of file is success with *done at 0, and a short read is success too, so the caller has to
// compare *done with bytes.
int32_t PLAT_FileRead(PlatFile* file, void* buffer, uint32_t bytes, uint32_t* done)
{
    if (done) *done = 0;
    if (!file || (!buffer && bytes)) return -1;
    DWORD got = 0;
    BOOL ok = ReadFile(HandleOf(file), buffer, bytes, &got, nullptr);
    if (done) *done = got;
    return ok ? 0 : -3;
}

int32_t PLAT_FileWrite(PlatFile* file, const void* buffer, uint32_t bytes, uint32_t* done)
{
    if (done) *done = 0;
    if (!file || (!buffer && bytes)) return -1;
    DWORD put = 0;
    BOOL ok = WriteFile(HandleOf(file), buffer, bytes, &put, nullptr);
    if (done) *done = put;
    return ok ? 0 : -3;
}

int32_t PLAT_FileSeek(PlatFile* file, int64_t distance, int32_t origin, int64_t* position)
{
    if (!file) return -1;
    DWORD method = origin == PLAT_SEEK_CURRENT ? FILE_CURRENT : origin == PLAT_SEEK_END ? FILE_END : FILE_BEGIN;
    LARGE_INTEGER d, now;
    d.QuadPart = distance;
    if (!SetFilePointerEx(HandleOf(file), d, &now, method)) return -3;
    if (position) *position = now.QuadPart;
    return 0;
}

int32_t PLAT_FileGetSize(PlatFile* file, int64_t* size)
{
    if (size) *size = 0;
    if (!file || !size) return -1;
    LARGE_INTEGER v;
    if (!GetFileSizeEx(HandleOf(file), &v)) return -3;
    *size = v.QuadPart;
    return 0;
}

int32_t PLAT_FileFlush(PlatFile* file)
{
    if (!file) return -1;
    // FlushFileBuffers needs a handle opened with PLAT_FILE_WRITE.
    return FlushFileBuffers(HandleOf(file)) ? 0 : -3;
}

int32_t PLAT_FileDelete(const char16_t* path)
{
    if (!path) return -1;
    return DeleteFileW(WidePath(path)) ? 0 : -3;
}

int32_t PLAT_FileReplace(const char16_t* from, const char16_t* to)
{
    if (!from || !to) return -1;
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails with -3; write-through holds
    // the return until the move has reached the disk.
    return MoveFileExW(WidePath(from), WidePath(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : -3;
}

int32_t PLAT_DiskFreeBytes(const char16_t* path, int64_t* bytes)
{
    if (!path || !path[0] || !bytes) return -1;
    *bytes = 0;
    ULARGE_INTEGER available;
    // This size is what the calling user may still use, which a quota can make smaller than the
    // free space of the volume.
    if (!GetDiskFreeSpaceExW(WidePath(path), &available, nullptr, nullptr)) return -3;
    *bytes = available.QuadPart > static_cast<ULONGLONG>(INT64_MAX) ? INT64_MAX
                                                                     : static_cast<int64_t>(available.QuadPart);
    return 0;
}

int32_t PLAT_DirCreate(const char16_t* path)
{
    if (!path || !path[0]) return -1;
    if (CreateDirectoryW(WidePath(path), nullptr)) return 0;
    // An existing directory yields 1, but a file of that name yields -3. Missing parent
    // directories are not created.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        DWORD a = GetFileAttributesW(WidePath(path));
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) return 1;
    }
    return -3;
}
