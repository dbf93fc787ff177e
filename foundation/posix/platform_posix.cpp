// The platform layer on POSIX (the host tree).
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "foundation/platform.h"
#include "foundation/text.h"

// ---- Timed waits ------------------------------------------------------------------------

static void DeadlineAfter(uint32_t timeoutMs, timespec* deadline)
{
    // This must be the clock that InitMonotonicCondition gives the condition, or the wait would
    // compare unrelated times. A monotonic clock also keeps timeouts right when the wall clock is
    // set.
    clock_gettime(CLOCK_MONOTONIC, deadline);
    deadline->tv_sec += timeoutMs / 1000;
    deadline->tv_nsec += long(timeoutMs % 1000) * 1000000L;
    // pthread_cond_timedwait needs tv_nsec below one second. With 700,000,000 ns now and 2,500 ms
    // asked, the sum is 2 s and 1,200,000,000 ns, and the carry makes it 3 s and 200,000,000 ns.
    if (deadline->tv_nsec >= 1000000000L) {
        deadline->tv_sec += 1;
        deadline->tv_nsec -= 1000000000L;
    }
}

static void InitMonotonicCondition(pthread_cond_t* cond)
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
}

// ---- Events ---------------------------------------------------------------------------

struct PlatEvent {
    // Guards set; waiters sleep on cond and look at set again after each wake-up.
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    int32_t manualReset;
    // A flag, not a counter: two sets with no wait between them let one auto-reset waiter through.
    int32_t set;
};

int32_t PLAT_EventCreate(PlatEvent** event, int32_t manualReset, int32_t initiallySet)
{
    if (!event) return -1;
    PlatEvent* e = static_cast<PlatEvent*>(std::calloc(1, sizeof(PlatEvent)));
    *event = e;
    if (!e) return -2;
    pthread_mutex_init(&e->mutex, nullptr);
    InitMonotonicCondition(&e->cond);
    e->manualReset = manualReset ? 1 : 0;
    e->set = initiallySet ? 1 : 0;
    return 0;
}

// No thread may still be waiting on the event or setting it.
void PLAT_EventDestroy(PlatEvent** event)
{
    if (!event || !*event) return;
    pthread_cond_destroy(&(*event)->cond);
    pthread_mutex_destroy(&(*event)->mutex);
    std::free(*event);
    *event = nullptr;
}

int32_t PLAT_EventSet(PlatEvent* e)
{
    if (!e) return -1;
    pthread_mutex_lock(&e->mutex);
    e->set = 1;
    // A manual-reset event stays set, so all waiters may pass and all are woken. An auto-reset
    // event is cleared by the first waiter through, so waking one is enough.
    if (e->manualReset) pthread_cond_broadcast(&e->cond);
    else pthread_cond_signal(&e->cond);
    pthread_mutex_unlock(&e->mutex);
    return 0;
}

int32_t PLAT_EventReset(PlatEvent* e)
{
    if (!e) return -1;
    pthread_mutex_lock(&e->mutex);
    e->set = 0;
    pthread_mutex_unlock(&e->mutex);
    return 0;
}

// 0 when the event was set, 1 on timeout. A timeout of 0 polls: a set event skips the loop, an
// unset one has a deadline that is already due.
int32_t PLAT_EventWait(PlatEvent* e, uint32_t timeoutMs)
{
    if (!e) return -1;
    timespec deadline;
    if (timeoutMs != PLAT_WAIT_FOREVER) DeadlineAfter(timeoutMs, &deadline);
    pthread_mutex_lock(&e->mutex);
    int32_t result = 0;
    // The loop absorbs spurious wake-ups and the case where another waiter took an auto-reset
    // event first. The deadline is absolute, so going round again does not lengthen the wait.
    while (!e->set) {
        if (timeoutMs == PLAT_WAIT_FOREVER) {
            pthread_cond_wait(&e->cond, &e->mutex);
        } else if (pthread_cond_timedwait(&e->cond, &e->mutex, &deadline) == ETIMEDOUT) {
            // The mutex is held again after a timeout, and a set may have slipped in before that;
            // it counts as success.
            result = e->set ? 0 : 1;
            break;
        }
    }
    // Still under the mutex that saw set, so one auto-reset signal lets one waiter through.
    if (result == 0 && !e->manualReset) e->set = 0;
    pthread_mutex_unlock(&e->mutex);
    return result;
}

// ---- Threads --------------------------------------------------------------------------

struct PlatThread {
    pthread_t id;
    PlatThreadProc proc;
    void* argument;
    // A priority change may come from any thread while the thread starts: the thread
    // publishes its kernel id, then applies the level asked for; a changer stores the level,
    // then applies it itself when the id is known. Either way the last level wins.
    std::atomic<int32_t> priority;
    // 0 until the thread has published its id, and again after proc has returned.
    std::atomic<int32_t> tid;
    PlatEvent* finished;  // manual-reset, set when proc has returned
};

// The Win32 levels as nice values. Raising a thread needs rights here; without them the
// thread keeps its priority.
static int NiceOf(int32_t priority)
{
    // Levels beyond either end clamp to 19 or -15; a level between them without its own case gets
    // 0.
    if (priority <= PLAT_PRIORITY_IDLE) return 19;
    if (priority >= PLAT_PRIORITY_TIME_CRITICAL) return -15;
    switch (priority) {
    case PLAT_PRIORITY_LOWEST: return 10;
    case PLAT_PRIORITY_BELOW_NORMAL: return 5;
    case PLAT_PRIORITY_ABOVE_NORMAL: return -5;
    case PLAT_PRIORITY_HIGHEST: return -10;
    default: return 0;
    }
}

static int32_t SetNice(pid_t tid, int32_t priority)
{
    // On Linux PRIO_PROCESS with a thread id changes that thread alone, hence kernel ids and not
    // pthread_t. 1 means the call was refused.
    return setpriority(PRIO_PROCESS, id_t(tid), NiceOf(priority)) == 0 ? 0 : 1;
}

static pid_t CurrentTid()
{
    return pid_t(syscall(SYS_gettid));
}

static void* ThreadMain(void* p)
{
    PlatThread* t = static_cast<PlatThread*>(p);
    pid_t tid = CurrentTid();
    // This store has to precede the load below. The other way round, a level stored in between
    // could be applied by neither side.
    t->tid.store(int32_t(tid));
    int32_t priority = t->priority.load();
    if (priority != PLAT_PRIORITY_NORMAL) SetNice(tid, priority);
    t->proc(t->argument);
    // The kernel may hand the id to a new thread once this one ends.
    t->tid.store(0);
    PLAT_EventSet(t->finished);
    return nullptr;
}

int32_t PLAT_ThreadStart(PlatThread** thread, PlatThreadProc proc, void* argument, int32_t priority)
{
    if (!thread || !proc) return -1;
    *thread = nullptr;
    PlatThread* t = new (std::nothrow) PlatThread();
    if (!t) return -2;
    t->proc = proc;
    t->argument = argument;
    t->priority.store(priority);
    t->tid.store(0);
    if (PLAT_EventCreate(&t->finished, 1, 0) != 0) {
        delete t;
        return -2;
    }
    // The thread may run before pthread_create returns, so the fields it uses are filled in above.
    // proc may also run before *thread is set and must not rely on the caller's handle.
    if (pthread_create(&t->id, nullptr, ThreadMain, t) != 0) {
        PLAT_EventDestroy(&t->finished);
        delete t;
        return -3;
    }
    *thread = t;
    return 0;
}

int32_t PLAT_ThreadJoin(PlatThread** thread, uint32_t timeoutMs)
{
    if (!thread || !*thread) return -1;
    PlatThread* t = *thread;
    // A timeout leaves the handle valid, so the join can be tried again. A thread cannot join
    // itself: its event is set only after proc returns.
    if (PLAT_EventWait(t->finished, timeoutMs) != 0) return 1;
    // The event is set from inside ThreadMain, which may still be leaving PLAT_EventSet. Only
    // after pthread_join is it gone, so that the event and the record can be freed.
    pthread_join(t->id, nullptr);
    PLAT_EventDestroy(&t->finished);
    delete t;
    *thread = nullptr;
    return 0;
}

int32_t PLAT_ThreadSetPriority(PlatThread* thread, int32_t priority)
{
    if (!thread) return -1;
    thread->priority.store(priority);
    int32_t tid = thread->tid.load();
    // Without an id there is nothing to change: a starting thread picks up the stored level
    // itself, and for a finished one it has no effect.
    return tid ? SetNice(pid_t(tid), priority) : 0;
}

int32_t PLAT_SetCurrentThreadPriority(int32_t priority)
{
    return SetNice(CurrentTid(), priority);
}

void PLAT_Sleep(uint32_t milliseconds)
{
    timespec d{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    // A signal ends nanosleep early and leaves the rest in d, so the next round sleeps only what
    // remains.
    while (nanosleep(&d, &d) != 0 && errno == EINTR) {
    }
}

// ---- Critical sections ----------------------------------------------------------------

struct PlatCritSec {
    pthread_mutex_t mutex;
};

int32_t PLAT_CritSecCreate(PlatCritSec** section)
{
    if (!section) return -1;
    PlatCritSec* s = static_cast<PlatCritSec*>(std::calloc(1, sizeof(PlatCritSec)));
    *section = s;
    if (!s) return -2;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // The owning thread can enter again without blocking itself; it must leave as often as it
    // entered before another thread gets in.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&s->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return 0;
}

void PLAT_CritSecDestroy(PlatCritSec** section)
{
    if (!section || !*section) return;
    pthread_mutex_destroy(&(*section)->mutex);
    std::free(*section);
    *section = nullptr;
}

void PLAT_CritSecEnter(PlatCritSec* section)
{
    if (section) pthread_mutex_lock(&section->mutex);
}

void PLAT_CritSecLeave(PlatCritSec* section)
{
    if (section) pthread_mutex_unlock(&section->mutex);
}

// ---- Time -----------------------------------------------------------------------------

int64_t PLAT_PerfCounter()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Nanoseconds, to match PLAT_PerfFrequency: a difference of 3,000,000 over 1,000,000,000 is 3
    // ms.
    return int64_t(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int64_t PLAT_PerfFrequency()
{
    return 1000000000LL;
}

void PLAT_GetLocalTime(PlatLocalTime* time)
{
    if (!time) return;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm parts;
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &parts);
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 0 become 2025 and 1.
    time->year = parts.tm_year + 1900;
    time->month = parts.tm_mon + 1;
    time->dayOfWeek = parts.tm_wday;
    time->day = parts.tm_mday;
    time->hour = parts.tm_hour;
    time->minute = parts.tm_min;
    time->second = parts.tm_sec;
    time->milliseconds = int32_t(now.tv_nsec / 1000000L);
}

// ---- Files ----------------------------------------------------------------------------

static const int32_t kPathBytes = 4096;

// UTF-16 to UTF-8 with '\' as '/'; false for a path that does not fit or holds a lone
// surrogate.
static bool NativePath(const char16_t* path, char* out)
{
    int32_t n = 0;
    for (const char16_t* p = path; *p; ++p) {
        uint32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF) {
            // If a high surrogate ends the string, p[1] is the terminator, so it is rejected
            // without reading further.
            if (p[1] < 0xDC00 || p[1] > 0xDFFF) return false;
            // The pair 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c == '\\') c = '/';
        unsigned char bytes[4];
        int32_t len = STR_EncodeUtf8(c, bytes);
        // One byte stays free for the terminator, so at most 4,095 bytes of UTF-8 fit.
        if (n + len >= kPathBytes) return false;
        for (int32_t i = 0; i < len; ++i) out[n++] = static_cast<char>(bytes[i]);
    }
    out[n] = 0;
    return n > 0;
}

struct PlatFile {
    int fd;
};

int32_t PLAT_FileOpen(PlatFile** file, const char16_t* path, uint32_t flags)
{
    if (!file) return -1;
    *file = nullptr;
    if (!path || !path[0]) return -1;
    int mode;
    if ((flags & PLAT_FILE_READ) && (flags & PLAT_FILE_WRITE)) mode = O_RDWR;
    else if (flags & PLAT_FILE_WRITE) mode = O_WRONLY;
    else mode = O_RDONLY;
    // Creating with truncation wins when several of these flags are given; with none of the three
    // the call is refused.
    if (flags & PLAT_FILE_CREATE_ALWAYS) mode |= O_CREAT | O_TRUNC;
    else if (flags & PLAT_FILE_OPEN_ALWAYS) mode |= O_CREAT;
    else if (!(flags & PLAT_FILE_OPEN_EXISTING)) return -1;
    if (flags & PLAT_FILE_WRITE_THROUGH) mode |= O_DSYNC;
    char native[kPathBytes];
    if (!NativePath(path, native)) return -2;
    int fd = open(native, mode | O_CLOEXEC, 0666);
    if (fd < 0) return -3;
    struct stat st;
    // open accepts a directory for reading, so directories are turned away here.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return -3;
    }
    PlatFile* f = static_cast<PlatFile*>(std::calloc(1, sizeof(PlatFile)));
    if (!f) {
        close(fd);
        return -3;
    }
    f->fd = fd;
    *file = f;
    return 0;
}

int32_t PLAT_FileClose(PlatFile** file)
{
    if (!file || !*file) return 0;
    int rc = close((*file)->fd);
    std::free(*file);
    *file = nullptr;
    return rc == 0 ? 0 : -3;
}

int32_t PLAT_FileRead(PlatFile* file, void* buffer, uint32_t bytes, uint32_t* done)
{
    if (done) *done = 0;
    if (!file || (!buffer && bytes)) return -1;
    uint32_t total = 0;
    while (total < bytes) {
        // read may deliver less than asked, so the loop goes on until the buffer is full or the
        // file ends.
        ssize_t got = read(file->fd, static_cast<char*>(buffer) + total, bytes - total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            if (done) *done = total;
            return -3;
        }
        // End of file is still a success; the caller sees it by done being less than bytes.
        if (got == 0) break;
        total += uint32_t(got);
    }
    if (done) *done = total;
    return 0;
}

int32_t PLAT_FileWrite(PlatFile* file, const void* buffer, uint32_t bytes, uint32_t* done)
{
    if (done) *done = 0;
    if (!file || (!buffer && bytes)) return -1;
    uint32_t total = 0;
    while (total < bytes) {
        ssize_t put = write(file->fd, static_cast<const char*>(buffer) + total, bytes - total);
        if (put < 0 && errno == EINTR) continue;
        // Bytes written before the failure stay in the file, and done tells how many.
        if (put <= 0) {
            if (done) *done = total;
            return -3;
        }
        total += uint32_t(put);
    }
    if (done) *done = total;
    return 0;
}

int32_t PLAT_FileSeek(PlatFile* file, int64_t distance, int32_t origin, int64_t* position)
{
    if (!file) return -1;
    // An unknown origin counts from the start of the file.
    int whence = origin == PLAT_SEEK_CURRENT ? SEEK_CUR : origin == PLAT_SEEK_END ? SEEK_END : SEEK_SET;
    off_t now = lseek(file->fd, off_t(distance), whence);
    if (now < 0) return -3;
    if (position) *position = int64_t(now);
    return 0;
}

int32_t PLAT_FileGetSize(PlatFile* file, int64_t* size)
{
    if (size) *size = 0;
    if (!file || !size) return -1;
    struct stat st;
    if (fstat(file->fd, &st) != 0) return -3;
    *size = int64_t(st.st_size);
    return 0;
}

int32_t PLAT_FileFlush(PlatFile* file)
{
    if (!file) return -1;
    return fsync(file->fd) == 0 ? 0 : -3;
}

int32_t PLAT_FileDelete(const char16_t* path)
{
    if (!path) return -1;
    char native[kPathBytes];
    if (!NativePath(path, native)) return -2;
    return unlink(native) == 0 ? 0 : -3;
}

int32_t PLAT_FileReplace(const char16_t* from, const char16_t* to)
{
    if (!from || !to) return -1;
    char a[kPathBytes], b[kPathBytes];
    if (!NativePath(from, a) || !NativePath(to, b)) return -2;
    // rename replaces an existing target in one step, so others see either the old file or the new
    // one. It fails across file systems.
    return rename(a, b) == 0 ? 0 : -3;
}

int32_t PLAT_DiskFreeBytes(const char16_t* path, int64_t* bytes)
{
    if (!path || !path[0] || !bytes) return -1;
    *bytes = 0;
    char native[kPathBytes];
    if (!NativePath(path, native)) return -2;
    struct statvfs vs;
    // f_bavail counts the blocks open to unprivileged users in units of f_frsize: 1,000 blocks of
    // 4,096 bytes give 4,096,000.
    if (statvfs(native, &vs) != 0) return -3;
    *bytes = static_cast<int64_t>(vs.f_bavail) * static_cast<int64_t>(vs.f_frsize);
    return 0;
}

int32_t PLAT_DirCreate(const char16_t* path)
{
    if (!path || !path[0]) return -1;
    char native[kPathBytes];
    if (!NativePath(path, native)) return -2;
    if (mkdir(native, 0777) == 0) return 0;
    struct stat st;
    // errno is tested first because stat may overwrite it. An existing directory gives 1; a file
    // of that name or a missing parent gives -3.
    if (errno == EEXIST && stat(native, &st) == 0 && S_ISDIR(st.st_mode)) return 1;
    return -3;
}
