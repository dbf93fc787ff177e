// The thin platform layer of the platform-neutral modules: threads with priorities, sleep,
// events, critical sections, the performance counter, local time, and files with UTF-16
// paths. One Win32 and one POSIX implementation. Objects are opaque and made by
// create/destroy pairs; results are int32: 0 ok, a negative number per failure point,
// positive = nothing done (a time-out).
#pragma once
#include <cstdint>

// ---- Threads --------------------------------------------------------------------------

// The Win32 priority levels. Off Windows they are applied where the system allows (the
// real-time levels need rights there) and otherwise ignored.
enum {
    PLAT_PRIORITY_IDLE = -15,
    PLAT_PRIORITY_LOWEST = -2,
    PLAT_PRIORITY_BELOW_NORMAL = -1,
    PLAT_PRIORITY_NORMAL = 0,
    PLAT_PRIORITY_ABOVE_NORMAL = 1,
    PLAT_PRIORITY_HIGHEST = 2,
    PLAT_PRIORITY_TIME_CRITICAL = 15,
};

struct PlatThread;
typedef void (*PlatThreadProc)(void* argument);

// Starts proc(argument) on a new thread at the given priority. 0 ok; -1 bad arguments;
// -2 no memory; -3 the thread could not be started.
int32_t PLAT_ThreadStart(PlatThread** thread, PlatThreadProc proc, void* argument, int32_t priority);
// Waits for the thread to end and releases it (then 0 and *thread = null). 1 when it is
// still running after timeoutMs (PLAT_WAIT_FOREVER waits without limit): the thread is
// kept, and so must be everything it uses. -1 no thread.
int32_t PLAT_ThreadJoin(PlatThread** thread, uint32_t timeoutMs);
// 0 applied; 1 not allowed here (the thread runs on at its old priority); -1 no thread.
int32_t PLAT_ThreadSetPriority(PlatThread* thread, int32_t priority);
int32_t PLAT_SetCurrentThreadPriority(int32_t priority);

void PLAT_Sleep(uint32_t milliseconds);

enum : uint32_t { PLAT_WAIT_FOREVER = 0xFFFFFFFFu };

// ---- Events ---------------------------------------------------------------------------

struct PlatEvent;

// An auto-reset event releases one wait and clears itself; a manual-reset one stays set.
// 0 ok; -1 bad arguments; -2 no memory or no system object.
int32_t PLAT_EventCreate(PlatEvent** event, int32_t manualReset, int32_t initiallySet);
void PLAT_EventDestroy(PlatEvent** event);
int32_t PLAT_EventSet(PlatEvent* event);
int32_t PLAT_EventReset(PlatEvent* event);
// 0 signalled; 1 timed out; -1 no event.
int32_t PLAT_EventWait(PlatEvent* event, uint32_t timeoutMs);

// ---- Critical sections (recursive, as on Windows) ---------------------------------------

struct PlatCritSec;

int32_t PLAT_CritSecCreate(PlatCritSec** section);
void PLAT_CritSecDestroy(PlatCritSec** section);
void PLAT_CritSecEnter(PlatCritSec* section);
void PLAT_CritSecLeave(PlatCritSec* section);

// ---- Time ------------------------------------------------------------------------------

// A monotonic counter and its ticks per second.
int64_t PLAT_PerfCounter();
int64_t PLAT_PerfFrequency();

struct PlatLocalTime {
    int32_t year;          // e.g. 2024
    int32_t month;         // 1..12
    int32_t dayOfWeek;     // 0 = Sunday
    int32_t day;           // 1..31
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t milliseconds;
};

void PLAT_GetLocalTime(PlatLocalTime* time);

// ---- Files -----------------------------------------------------------------------------

// Paths are UTF-16 with '\' separators; off Windows they are converted to UTF-8 and '\'
// becomes '/'.
struct PlatFile;

enum : uint32_t {
    PLAT_FILE_READ = 0x1,
    PLAT_FILE_WRITE = 0x2,
    PLAT_FILE_SHARE_READ = 0x10,   // others may read meanwhile (Windows only)
    PLAT_FILE_SHARE_WRITE = 0x20,  // others may write meanwhile (Windows only)
    PLAT_FILE_CREATE_ALWAYS = 0x100,  // create, or replace an existing file
    PLAT_FILE_OPEN_EXISTING = 0x200,
    PLAT_FILE_OPEN_ALWAYS = 0x400,    // open, or create when missing
    PLAT_FILE_WRITE_THROUGH = 0x1000,
};

enum { PLAT_SEEK_SET = 0, PLAT_SEEK_CURRENT = 1, PLAT_SEEK_END = 2 };

// 0 ok; -1 bad arguments; -2 path too long or not convertible; -3 the system refused.
int32_t PLAT_FileOpen(PlatFile** file, const char16_t* path, uint32_t flags);
// 0 ok (also for a null file); -3 the system reported a failure (e.g. delayed writes).
int32_t PLAT_FileClose(PlatFile** file);
// Transfers up to bytes; done = what was moved. 0 ok (a short read at the end too); -1 bad
// arguments; -3 failure.
int32_t PLAT_FileRead(PlatFile* file, void* buffer, uint32_t bytes, uint32_t* done);
int32_t PLAT_FileWrite(PlatFile* file, const void* buffer, uint32_t bytes, uint32_t* done);
// Moves the position; position (when given) receives the new one.
int32_t PLAT_FileSeek(PlatFile* file, int64_t distance, int32_t origin, int64_t* position);
int32_t PLAT_FileGetSize(PlatFile* file, int64_t* size);
int32_t PLAT_FileFlush(PlatFile* file);
// Deletes a file; -3 when it could not be deleted (or does not exist).
int32_t PLAT_FileDelete(const char16_t* path);
// Moves a file over another, replacing it (writing a temporary file and then moving it
// over the old one keeps the old file whole when a write fails).
int32_t PLAT_FileReplace(const char16_t* from, const char16_t* to);
// Creates one directory. 0 created; 1 it already exists; -3 failure.
int32_t PLAT_DirCreate(const char16_t* path);
// Bytes the caller may still write on the volume that holds path (a root such as C:\ or a
// folder). 0 ok; -1 bad arguments; -2 path not convertible; -3 the system could not tell.
int32_t PLAT_DiskFreeBytes(const char16_t* path, int64_t* bytes);
