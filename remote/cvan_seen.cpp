// The list of audio senders heard on the receive port, kept by a thread of its own from the
// queue of headers the UDP thread posts, so that the UDP thread never waits for the lock.
#include <atomic>
#include <cstring>

#include "foundation/platform.h"
#include "remote/cvan_engine.h"

namespace {

thread_local uint32_t t_lockEntries = 0;

void Lock(CvanState* state)
{
    // Counted before the wait, and per thread, so one thread's entries never show in another's
    // count.
    t_lockEntries++;
    PLAT_CritSecEnter(state->detectedLock);
}

void Unlock(CvanState* state)
{
    PLAT_CritSecLeave(state->detectedLock);
}

CvanDetectedStream* Entry(CvanState* state, int32_t i)
{
    // The pointer goes into the list's own storage, so callers hold the lock while they use it.
    return static_cast<CvanDetectedStream*>(state->detected.data) + i;
}

bool SameSender(const CvanDetectedStream& a, const CvanDetectedStream& b)
{
    // The comparison is bounded because a name that uses all 16 bytes has no terminator.
    return a.address == b.address && std::strncmp(a.name, b.name, CVAN_NAME_BYTES) == 0;
}

} // namespace

uint32_t CVAN_LockEntriesOnThisThread()
{
    return t_lockEntries;
}

void CVAN_SeenStreamsPass(CvanState* state, uint32_t now, int32_t purge)
{
    CvanDetectedStream previous;
    std::memset(&previous, 0, sizeof previous);
    CvanDetectedStream record;
    // At most one queue's worth per pass: the producer may go on posting meanwhile.
    for (int32_t taken = 0; taken < CVAN_HEADER_QUEUE && RECQ_Take(&state->headerQueue, &record) == 0; taken++) {
        // A run of headers from one sender costs one lock and one search. The skipped ones would
        // have stored the same time, but their header bytes are not taken over.
        if (SameSender(record, previous))
            continue;
        previous = record;
        // Locking per record, not per pass, lets a reader in between two records.
        Lock(state);
        const int32_t count = state->detected.count;
        int32_t i = 0;
        for (; i < count; i++)
            if (SameSender(*Entry(state, i), record))
                break;
        if (i < count) {
            CvanDetectedStream* e = Entry(state, i);
            // A sender may change its rate or format while listed, so the newest header bytes
            // replace the old.
            std::memcpy(e->headerBytes, record.headerBytes, 4);
            e->word = now;
        } else if (count < CVAN_MAX_DETECTED) {
            // Senders are spoofable: the list is bounded, a sender beyond it waits for a purge.
            record.word = now;
            RECLIST_Add(&state->detected, &record);
        } else {
            state->detectedDropped++;
        }
        std::atomic_ref<int32_t>(state->detectedCount).store(state->detected.count, std::memory_order_relaxed);
        Unlock(state);
    }
    if (purge) {
        Lock(state);
        const int32_t count = state->detected.count;
        int32_t kept = 0;
        for (int32_t i = 0; i < count; i++) {
            const CvanDetectedStream e = *Entry(state, i);
            // Unsigned subtraction survives the clock's wrap: heard at 0xFFFFFFF0 and checked at
            // 0x10 gives an age of 32.
            if (now - e.word >= CVAN_PURGE_MS)
                continue;
            *Entry(state, kept++) = e;
        }
        state->detected.count = kept;
        // The byte totals must follow the count, since they describe the same storage.
        state->detected.usedBytes = kept * state->detected.recordSize;
        state->detected.freeBytes = state->detected.capacityBytes - state->detected.usedBytes;
        std::atomic_ref<int32_t>(state->detectedCount).store(kept, std::memory_order_relaxed);
        Unlock(state);
    }
}

void CVAN_SeenStreamsThread(void* argument)
{
    CvanState* state = static_cast<CvanState*>(argument);
    PLAT_SetCurrentThreadPriority(PLAT_PRIORITY_BELOW_NORMAL);
    int32_t passes = 0;
    while (std::atomic_ref<int32_t>(state->seenRun).load(std::memory_order_acquire) == 1) {
        // Every 102nd pass purges, roughly each two seconds with the 20 ms sleep, so a silent
        // sender can outstay CVAN_PURGE_MS by about that long.
        const int32_t purge = passes > 100;
        CVAN_SeenStreamsPass(state, state->tickMs(), purge);
        passes = purge ? 0 : passes + 1;
        PLAT_Sleep(20);
    }
}

int32_t CVAN_CopyDetected(CvanDetectedStream* out, int32_t max)
{
    if (!g_cvan.detectedLock || !out)
        return 0;
    // A call copies at most 128 entries, whatever the caller asks for, which limits the time the
    // lock is held.
    if (max > 128)
        max = 128;
    Lock(&g_cvan);
    int32_t n = g_cvan.detected.count < max ? g_cvan.detected.count : max;
    if (n > 0)
        std::memcpy(out, g_cvan.detected.data, static_cast<size_t>(n) * sizeof(CvanDetectedStream));
    Unlock(&g_cvan);
    // A negative max copies nothing and reports 0.
    return n < 0 ? 0 : n;
}

int32_t CVAN_DetectedCount()
{
    return std::atomic_ref<int32_t>(g_cvan.detectedCount).load(std::memory_order_relaxed);
}
