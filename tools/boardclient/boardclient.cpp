// A client of the audio boards, written from what the server expects of one: it marks itself
// present (with its name) in its slot, waits for the slot's event, reads the half the server
// filled, clears filled for that half, writes its output into the same half of its output
// area (here: input channel c inverted into output channel c) and sets done for that half.
//
//   boardclient <mapping name> <slot 1..4> [--buffers N] [--stall-after N] [--seconds S]
//
// --stall-after N stops answering after N buffers (it stays present and counts the wake-ups
// it still gets). At the end it prints "processed <n> wakeups-after-stall <m>" and leaves the
// slot. Exit code 0, 2 for bad arguments, 3 when the board cannot be attached.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/board/audio_board.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

uint32_t Load(uint32_t& w) { return std::atomic_ref<uint32_t>(w).load(std::memory_order_acquire); }
void Store(uint32_t& w, uint32_t v) { std::atomic_ref<uint32_t>(w).store(v, std::memory_order_release); }

struct Attachment {
    uint8_t* view = nullptr;
    int64_t bytes = 0;
#ifdef _WIN32
    HANDLE mapping = nullptr;
    HANDLE event = nullptr;
#else
    sem_t* event = nullptr;
#endif
};

// The names as the server makes them (tests give both a private prefix).
void SystemName(const char* name, char* out, size_t size)
{
    const char* ns = std::getenv("SDX_BOARD_NAMESPACE");
#ifdef _WIN32
    std::snprintf(out, size, "%s%s", ns ? ns : "", name);
#else
    std::snprintf(out, size, "/%s%s", ns && *ns ? ns : "sdx.", name);
#endif
}

// Attaches to an existing board only: a client never makes one.
bool Attach(const char* name, int slot, Attachment* a)
{
    char eventName[160];
    ABOARD_EventName(name, slot - 1, eventName, sizeof eventName);
#ifdef _WIN32
    char mappingName[256], fullEvent[256];
    SystemName(name, mappingName, sizeof mappingName);
    SystemName(eventName, fullEvent, sizeof fullEvent);
    a->mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, mappingName);
    if (!a->mapping)
        return false;
    a->view = static_cast<uint8_t*>(MapViewOfFile(a->mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!a->view)
        return false;
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(a->view, &info, sizeof info) != sizeof info)
        return false;
    a->bytes = (int64_t)info.RegionSize;
    a->event = OpenEventA(EVENT_ALL_ACCESS, FALSE, fullEvent);
    return a->event != nullptr;
#else
    char path[256];
    SystemName(name, path, sizeof path);
    int fd = shm_open(path, O_RDWR, 0600);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size <= 0) {
        close(fd);
        return false;
    }
    void* v = mmap(nullptr, (size_t)st.st_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (v == MAP_FAILED)
        return false;
    a->view = static_cast<uint8_t*>(v);
    a->bytes = (int64_t)st.st_size;
    SystemName(eventName, path, sizeof path);
    a->event = sem_open(path, 0);
    return a->event != SEM_FAILED && a->event;
#endif
}

// 1 woken, 0 timed out.
int Wait(Attachment* a, int ms)
{
#ifdef _WIN32
    return WaitForSingleObject(a->event, (DWORD)ms) == WAIT_OBJECT_0;
#else
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    t.tv_nsec += (long)(ms % 1000) * 1000000L;
    t.tv_sec += ms / 1000 + t.tv_nsec / 1000000000L;
    t.tv_nsec %= 1000000000L;
    return sem_timedwait(a->event, &t) == 0;
#endif
}

void Reset(Attachment* a)
{
#ifdef _WIN32
    ResetEvent(a->event);
#else
    while (sem_trywait(a->event) == 0) {
    }
#endif
}

int32_t Invert24(int32_t v)
{
    // -(-2^31) does not exist: the most negative sample becomes the most positive one.
    return v == INT32_MIN ? 0x7FFFFF00 : -v;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const char* name = argv[1];
    const int slot = std::atoi(argv[2]);
    long buffers = -1, stallAfter = -1;
    double seconds = 30;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--buffers"))
            buffers = std::atol(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--stall-after"))
            stallAfter = std::atol(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atof(argv[i + 1]);
        else
            return 2;
    }
    if (slot < 1 || slot > ABOARD_MAX_SLOTS)
        return 2;
    Attachment a;
    const auto start = std::chrono::steady_clock::now();
    // The server may still be making the board: try for a few seconds.
    while (!Attach(name, slot, &a)) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) {
            std::fprintf(stderr, "boardclient: cannot attach to %s slot %d\n", name, slot);
            return 3;
        }
#ifdef _WIN32
        Sleep(20);
#else
        usleep(20000);
#endif
    }
    // The geometry comes from the header, checked against the view before any access.
    AudioBoardHeader* h = reinterpret_cast<AudioBoardHeader*>(a.view);
    const int32_t inputs = (int32_t)(Load(h->channels) >> 16), outputs = (int32_t)(Load(h->channels) & 0xFFFF);
    const int64_t perSlot = (int64_t)(inputs + outputs) * ABOARD_CHANNEL_BYTES;
    if (Load(h->magic) != ABOARD_MAGIC || perSlot <= 0 || a.bytes < ABOARD_HEADER_BYTES + slot * perSlot) {
        std::fprintf(stderr, "boardclient: %s is not a board this client can use\n", name);
        return 3;
    }
    AudioBoardClient* c = reinterpret_cast<AudioBoardClient*>(a.view + sizeof(AudioBoardHeader)) + (slot - 1);
    uint8_t* in = a.view + ABOARD_HEADER_BYTES + (slot - 1) * perSlot;
    uint8_t* out = in + (int64_t)inputs * ABOARD_CHANNEL_BYTES;
    std::snprintf(c->name, sizeof c->name, "boardclient %d", slot);
    Store(c->present, 1);
    std::printf("attached\n");
    std::fflush(stdout);

    long processed = 0, afterStall = 0;
    const int channels = inputs < outputs ? inputs : outputs;
    while (buffers < 0 || processed < buffers) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds)
            break;
        if (!Wait(&a, 100))
            continue;
        if (stallAfter >= 0 && processed >= stallAfter) {
            afterStall++;
            Reset(&a);
            continue;
        }
        Reset(&a);
        for (int half = 0; half < 2; half++) {
            if (!Load(c->filled[half]))
                continue;
            uint32_t frames = Load(c->frames[half]);
            if (frames > (uint32_t)ABOARD_HALF_FRAMES)
                frames = ABOARD_HALF_FRAMES;
            const uint32_t format = Load(c->format);
            for (int ch = 0; ch < channels; ch++) {
                const size_t at = (size_t)ch * ABOARD_CHANNEL_BYTES + (size_t)half * (ABOARD_CHANNEL_BYTES / 2);
                if (format == ABOARD_FORMAT_INT24) {
                    const int32_t* x = reinterpret_cast<const int32_t*>(in + at);
                    int32_t* y = reinterpret_cast<int32_t*>(out + at);
                    for (uint32_t f = 0; f < frames; f++)
                        y[f] = Invert24(x[f]);
                } else {
                    const float* x = reinterpret_cast<const float*>(in + at);
                    float* y = reinterpret_cast<float*>(out + at);
                    for (uint32_t f = 0; f < frames; f++)
                        y[f] = -x[f];
                }
            }
            Store(c->filled[half], 0);
            Store(c->done[half], 1);
            processed++;
        }
    }
    Store(c->present, 0);
    std::printf("processed %ld wakeups-after-stall %ld\n", processed, afterStall);
    return 0;
}
