// Audio boards on POSIX systems: shm_open mappings and named semaphores standing in for the
// events (posted when a buffer is ready, taken by the client's wait). There is no per-user
// registry: the defaults hold. Names get a prefix, "/sdx." unless SDX_BOARD_NAMESPACE gives
// another, so that programs that are not a pair never meet.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/board/board_sys.h"

namespace {

void SystemName(const char* name, char* out, size_t size)
{
    const char* ns = std::getenv("SDX_BOARD_NAMESPACE");
    std::snprintf(out, size, "/%s%s", ns && *ns ? ns : "sdx.", name);
}

uint8_t* MapShared(const char* name, int64_t bytes, int32_t* created, void** mapping, int64_t* viewBytes)
{
    *created = 0;
    *mapping = nullptr;
    *viewBytes = 0;
    char path[256];
    SystemName(name, path, sizeof path);
    int fd = shm_open(path, O_RDWR, 0600);
    bool made = false;
    if (fd < 0) {
        fd = shm_open(path, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            fd = shm_open(path, O_RDWR, 0600);
        else
            made = true;
        if (fd < 0)
            return nullptr;
        if (made && ftruncate(fd, (off_t)bytes) != 0) {
            close(fd);
            shm_unlink(path);
            return nullptr;
        }
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size <= 0) {
        close(fd);
        return nullptr;
    }
    void* view = mmap(nullptr, (size_t)st.st_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (view == MAP_FAILED)
        return nullptr;
    *viewBytes = (int64_t)st.st_size;
    *created = made ? 1 : 0;
    return static_cast<uint8_t*>(view);
}

void Unmap(uint8_t* view, void*, int64_t viewBytes, const char* name, int32_t created)
{
    if (view)
        munmap(view, (size_t)viewBytes);
    // The name goes with the server that made it; a client that holds the mapping keeps it.
    if (created) {
        char path[256];
        SystemName(name, path, sizeof path);
        shm_unlink(path);
    }
}

void* OpenEvent(const char* name)
{
    char path[256];
    SystemName(name, path, sizeof path);
    sem_t* s = sem_open(path, O_CREAT, 0600, 0);
    return s == SEM_FAILED ? nullptr : s;
}

void SetEventSys(void* e)
{
    int v = 0;
    sem_t* s = static_cast<sem_t*>(e);
    if (sem_getvalue(s, &v) == 0 && v == 0)
        sem_post(s);
}

void CloseEvent(void* e, const char* name, int32_t created)
{
    sem_close(static_cast<sem_t*>(e));
    if (created) {
        char path[256];
        SystemName(name, path, sizeof path);
        sem_unlink(path);
    }
}

int32_t ReadDword(const char*, const char*, uint32_t*) { return 0; }
void WriteDword(const char*, const char*, uint32_t) {}
void SleepMs(int32_t ms)
{
    struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

const AudioBoardSys kSys = {MapShared, Unmap, OpenEvent, SetEventSys, CloseEvent, ReadDword, WriteDword, SleepMs};

}  // namespace

const AudioBoardSys* ABOARD_SystemSys()
{
    return &kSys;
}
