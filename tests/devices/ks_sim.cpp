// The simulated kernel-streaming driver (see ks_sim.h).
#include "ks_sim.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Answers the calls of the KsSys table from filters and pins that a test has scripted, in place of
// a real kernel-streaming driver. The entry points receive no simulator argument and find it
// through this pointer, so Install has to run before them. Property requests are settled inside
// Ioctl, while stream packets enter a 16-slot ring that a clock thread, started by the first
// accepted packet, empties one per period. That thread shares the ring and the streaming state
// with the callers under lock_; each event has a mutex of its own.
KsSim* g_current = nullptr;
// Both are non-zero marks for an overlapped's internal field. OverlappedResult succeeds only at 0,
// so a cancelled request reads as failed, just like one still pending.
constexpr uintptr_t kStatusPending = 0x103;
constexpr uintptr_t kStatusCancelled = 0xC0000120;
constexpr int32_t kErrorNoMatch = 1169;

// The heap object behind an event handle. m guards signalled; manual is set before the handle is
// given out and decides whether a successful wait uses the signal up.
struct SimEvent {
    std::mutex m;
    std::condition_variable cv;
    bool signalled = false;
    bool manual = false;
};

// Clears the lowest bit, which a caller may have set as a tag on the handle: 0x1001 and 0x1000
// both lead to the object at 0x1000. Object addresses are aligned, so a real one has that bit
// clear.
SimEvent* Ev(void* e) { return reinterpret_cast<SimEvent*>(reinterpret_cast<uintptr_t>(e) & ~uintptr_t(1)); }

// The flag changes under the mutex, so a waiter cannot miss it between its check and its sleep.
// All waiters wake, but with an auto-reset event the first one clears the flag and the others
// sleep on.
void Signal(void* e)
{
    SimEvent* ev = Ev(e);
    {
        std::lock_guard<std::mutex> l(ev->m);
        ev->signalled = true;
    }
    ev->cv.notify_all();
}

template <class T>
void Put(std::vector<uint8_t>& v, const T& x)
{
    size_t at = v.size();
    v.resize(at + sizeof x);
    std::memcpy(v.data() + at, &x, sizeof x);
}

// Builds a multiple-item reply. The size in the head counts the head too: one 88-byte range behind
// the 8-byte head gives 96. The count is the caller's word and is not checked against the bytes.
std::vector<uint8_t> Multi(uint32_t count, const std::vector<uint8_t>& items)
{
    KsMultipleItem head = {(uint32_t)(sizeof head + items.size()), count};
    std::vector<uint8_t> v(sizeof head + items.size());
    std::memcpy(v.data(), &head, sizeof head);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!items.empty())
        std::memcpy(v.data() + sizeof head, items.data(), items.size());
    return v;
}

// A range with the null subformat takes every subformat; otherwise it must match exactly. All
// bounds are inclusive, so the default range takes one or two channels of 16 bits at 44100 and
// nothing else.
bool RangeTakes(const SimRange& r, const KswaGuid& sub, uint32_t ch, uint32_t bits, uint32_t rate)
{
    return KSWA_GuidEqual(r.majorFormat, KSGUID_DATAFORMAT_TYPE_AUDIO) &&
           (KSWA_GuidEqual(r.subFormat, KSGUID_NULL) || KSWA_GuidEqual(r.subFormat, sub)) && ch >= 1 &&
           ch <= r.maxChannels && bits >= r.minBits && bits <= r.maxBits && rate >= r.minRate && rate <= r.maxRate;
}

}  // namespace

// Serves for filters (pin is -1) and pins alike. Close does not free it: handles_ owns it until
// the simulator is destroyed, so the address of a closed handle is not given to a new one in the
// meantime.
struct KsSim::Handle {
    bool isPin;
    int filter;
    int pin;
};

KsSim::KsSim() {}

// The clock thread uses the ring and the streaming state, so it has to end before any member goes
// away.
KsSim::~KsSim()
{
    StopClock();
    // If another simulator has been installed since, its table must stay in use.
    if (g_current == this) {
        KSSYS_Set(nullptr);
        g_current = nullptr;
    }
    for (Handle* h : handles_)
        delete h;
}

KsSim* KsSim::Current() { return g_current; }

void KsSim::Install(bool withCreatePin)
{
    // Static because KSSYS_Set is handed only an address, which must stay valid after this call.
    // The second table differs in its last slot alone: a null CreatePin plays a system without
    // that function.
    static const KsSys kWith = {Open, Close, Ioctl, OverlappedResult, CancelIo, CreateEvent, CloseEvent,
                                SetEvent, ResetEvent, WaitEvent, WaitAny, CreatePin};
    static const KsSys kWithout = {Open, Close, Ioctl, OverlappedResult, CancelIo, CreateEvent, CloseEvent,
                                   SetEvent, ResetEvent, WaitEvent, WaitAny, nullptr};
    g_current = this;
    KSSYS_Set(withCreatePin ? &kWith : &kWithout);
}

// The reference points into a vector, so the next AddFilter may invalidate it. Finish scripting
// one filter before adding another.
SimFilter& KsSim::AddFilter(const std::u16string& path)
{
    filters.push_back(SimFilter());
    filters.back().path = path;
    return filters.back();
}

// Fills each held buffer over its full length, then marks the request done, then signals, so a
// woken waiter finds both in place. The buffer, the overlapped and the event of every held request
// must therefore still exist.
void KsSim::CompleteHeldLate()
{
    for (Held& h : held) {
        if (h.out && h.outSize)
            std::memset(h.out, 0x5A, h.outSize);
        h.overlapped->internal = 0;
        Signal(h.overlapped->hEvent);
    }
    held.clear();
}

// The first filter with exactly this path decides; if it is set to fail, later ones of the same
// path are not tried.
void* KsSim::Open(const char16_t* path)
{
    KsSim* s = g_current;
    for (size_t i = 0; i < s->filters.size(); ++i) {
        if (s->filters[i].path == path) {
            if (s->filters[i].openFails)
                return nullptr;
            // Keeps the index rather than a pointer, since filters may move when more are added.
            Handle* h = new Handle{false, (int)i, -1};
            s->handles_.push_back(h);
            ++s->openHandles;
            return h;
        }
    }
    return nullptr;
}

void KsSim::Close(void* handle)
{
    if (!handle)
        return;
    KsSim* s = g_current;
    --s->openHandles;
    // A closed pin gives back what it still held.
    std::lock_guard<std::mutex> l(s->lock_);
    // Closes the gaps in the ring in place and in order. kept never passes i, so a slot is read
    // before it is overwritten. With head 14 and three requests in slots 14, 15 and 0, dropping
    // the middle one moves slot 0 to slot 15 and leaves a count of 2. The dropped requests are
    // neither completed nor signalled.
    int kept = 0;
    for (int i = 0; i < s->pendingCount_; i++) {
        const StreamRequest r = s->streamPending_[(s->pendingHead_ + i) % 16];
        if (r.pin != handle)
            s->streamPending_[(s->pendingHead_ + kept++) % 16] = r;
    }
    s->pendingCount_ = kept;
}

int KsSim::Completions()
{
    std::lock_guard<std::mutex> l(lock_);
    return streaming.completions;
}

int KsSim::Outstanding()
{
    std::lock_guard<std::mutex> l(lock_);
    return pendingCount_;
}

// The lock is released before the join, because the clock thread needs it to see the flag; holding
// it would deadlock. The join can last as long as the sleep in progress. Calling this twice, or
// with no clock running, does nothing more.
void KsSim::StopClock()
{
    {
        std::lock_guard<std::mutex> l(lock_);
        clockStop_ = true;
    }
    if (clock_.joinable())
        clock_.join();
}

void KsSim::ClockLoop()
{
    for (;;) {
        int wait;
        {
            std::lock_guard<std::mutex> l(lock_);
            if (clockStop_)
                return;
            // The delay is chosen under the lock but slept without it, so callers can submit
            // meanwhile. With periodMs 5, lateAt 2 and lateMs 40 the third completion comes after
            // 45 ms instead of 5.
            wait = streaming.periodMs + (streaming.completions == streaming.lateAt ? streaming.lateMs : 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        std::lock_guard<std::mutex> l(lock_);
        // Checked again because the stop may have been asked for during the sleep.
        if (clockStop_)
            return;
        // An idle or holding device just waits another period; completions does not advance, so
        // lateAt and shortAt still refer to real packets.
        if (pendingCount_ == 0 || streaming.hold)
            continue;
        StreamRequest r = streamPending_[pendingHead_];
        pendingHead_ = (pendingHead_ + 1) % 16;
        pendingCount_--;
        KsStreamHeader* h = r.header;
        uint8_t* data = static_cast<uint8_t*>(h->data);
        if (r.read) {
            uint32_t n = h->frameExtent;
            // A short read can only lower the count: a shortBytes at or above the packet's extent
            // has no effect.
            if (streaming.completions == streaming.shortAt && streaming.shortBytes < n)
                n = streaming.shortBytes;
            for (uint32_t i = 0; i < n; i++)
                data[i] = streaming.sourceAt < streaming.source.size() ? streaming.source[streaming.sourceAt++] : 0;
            h->dataUsed = n;
        } else {
            // Render takes dataUsed bytes, not the whole extent. The header and its data belong to
            // the submitter and must stay valid until the request's event is signalled.
            streaming.sink.insert(streaming.sink.end(), data, data + h->dataUsed);
        }
        streaming.completions++;
        // The result is written before the signal, so whoever wakes can read it at once. The event
        // mutex is taken inside lock_ here; code that took them the other way round could
        // deadlock.
        r.overlapped->internal = 0;
        r.overlapped->internalHigh = h->dataUsed;
        Signal(r.event);
    }
}

// Writes a 44-byte head and then the sink. The RIFF size is 36 plus the data, as it leaves out the
// first 8 bytes. Stereo at 16 bits gives a block of 4 and, at 48000, 192000 bytes per second.
bool KsSim::WriteSinkWav(const std::string& path, int rate, int channels, int bits)
{
    std::lock_guard<std::mutex> l(lock_);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const uint32_t data = (uint32_t)streaming.sink.size(), block = (uint32_t)(channels * bits / 8);
    std::vector<uint8_t> head;
    auto text = [&](const char* t) { head.insert(head.end(), t, t + 4); };
    text("RIFF");
    Put(head, (uint32_t)(36 + data));
    text("WAVE");
    text("fmt ");
    Put(head, (uint32_t)16);
    // Format tag 3 is IEEE float and 1 is PCM, so 32-bit sinks are labelled as float.
    Put(head, (uint16_t)(bits == 32 ? 3 : 1));
    Put(head, (uint16_t)channels);
    Put(head, (uint32_t)rate);
    Put(head, (uint32_t)(rate * block));
    Put(head, (uint16_t)block);
    Put(head, (uint16_t)bits);
    text("data");
    Put(head, data);
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
              std::fwrite(streaming.sink.data(), 1, data, f) == data;
    // fclose comes first in the condition so that the file is closed even after a failed write,
    // and a failed flush counts as failure.
    return std::fclose(f) == 0 && ok;
}

// Takes the first data chunk and rewinds the source to its start. The format chunk is passed over,
// so the bytes are later handed out just as they stand. On false the previous source is kept.
bool KsSim::LoadSourceWav(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::vector<uint8_t> all;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        all.insert(all.end(), buf, buf + n);
    std::fclose(f);
    // Chunks after the RIFF head, each size checked against the file.
    for (size_t at = 12; at + 8 <= all.size();) {
        uint32_t size;
        std::memcpy(&size, &all[at + 4], 4);
        // The loop condition guarantees at + 8 bytes, so the subtraction cannot wrap, and
        // comparing with the remainder avoids a sum that could.
        if (size > all.size() - at - 8)
            return false;
        if (std::memcmp(&all[at], "data", 4) == 0) {
            std::lock_guard<std::mutex> l(lock_);
            streaming.source.assign(all.begin() + (long)at + 8, all.begin() + (long)(at + 8 + size));
            streaming.sourceAt = 0;
            return true;
        }
        // Chunks are padded to even length: one of 5 bytes at 12 puts the next at 12 + 8 + 5 + 1 =
        // 26.
        at += 8 + size + (size & 1);
    }
    return false;
}

// Sorts requests into stream packets, state changes on a pin handle and pin property reads on a
// filter handle; the rest fail. The returned count starts at 0 and stays 0 for failed and pending
// requests.
int KsSim::Ioctl(void* handle, uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize,
                 uint32_t* returned, KsOverlapped* ov)
{
    KsSim* s = g_current;
    ++s->ioctls;
    *returned = 0;
    Handle* h = static_cast<Handle*>(handle);
    if (code == KSIOCTL_WRITE_STREAM || code == KSIOCTL_READ_STREAM) {
        if (!h || !h->isPin || !out || outSize < sizeof(KsStreamHeader) || !ov)
            return KSIO_ERROR;
        std::lock_guard<std::mutex> l(s->lock_);
        // Refused packets count as submissions too. With refuseFrom 2, numbers 0 and 1 can pass
        // and all from the third call on fail.
        const int n = s->streaming.submissions++;
        if (s->streaming.refuseFrom >= 0 && n >= s->streaming.refuseFrom)
            return KSIO_ERROR;
        if (s->pendingCount_ == 16)
            return KSIO_ERROR;
        // Must be set while the lock is held: once it is free the clock may complete the packet,
        // and a later write here would undo that.
        ov->internal = kStatusPending;
        s->streamPending_[(s->pendingHead_ + s->pendingCount_++) % 16] = {
            handle, static_cast<KsStreamHeader*>(out), ov, ov->hEvent, code == KSIOCTL_READ_STREAM};
        if (s->pendingCount_ > s->streaming.maxOutstanding)
            s->streaming.maxOutstanding = s->pendingCount_;
        // Also true after StopClock, so a new packet starts a fresh clock. The new thread first
        // waits for lock_, which this call still holds.
        if (!s->clock_.joinable()) {
            s->clockStop_ = false;
            s->clock_ = std::thread([s] { s->ClockLoop(); });
        }
        return KSIO_PENDING;
    }
    if (code != KSIOCTL_PROPERTY || inSize < sizeof(KsIdentifier))
        return KSIO_ERROR;
    KsIdentifier prop;
    std::memcpy(&prop, in, sizeof prop);

    // The new state arrives in the out buffer although this is a set. It is recorded in order of
    // arrival, with no check that one state may follow another.
    if (KSWA_GuidEqual(prop.set, KSGUID_PROPSETID_CONNECTION)) {
        if (!h->isPin || prop.id != KSPROP_CONNECTION_STATE || prop.flags != KSPROP_TYPE_SET || outSize < 4)
            return KSIO_ERROR;
        int32_t state;
        std::memcpy(&state, out, 4);
        s->pinStates.push_back(state);
        return KSIO_OK;
    }
    if (!KSWA_GuidEqual(prop.set, KSGUID_PROPSETID_PIN) || h->isPin || inSize < sizeof(KsPinProperty) ||
        prop.flags != KSPROP_TYPE_GET)
        return KSIO_ERROR;
    KsPinProperty pp;
    std::memcpy(&pp, in, sizeof pp);
    SimFilter& f = s->filters[h->filter];

    std::vector<uint8_t> reply;
    bool multi = false;
    SimReply mode = SimReply::Normal;
    // The pin count concerns the filter as a whole, so it is answered before the pin id is checked
    // and no scripted fault applies to it.
    if (prop.id == KSPROP_PIN_CTYPES) {
        Put(reply, (int32_t)f.pins.size());
    } else {
        if (pp.pinId >= f.pins.size())
            return KSIO_ERROR;
        const SimPin& pin = f.pins[pp.pinId];
        auto it = pin.replies.find(prop.id);
        if (it != pin.replies.end())
            mode = it->second;
        switch (prop.id) {
        case KSPROP_PIN_COMMUNICATION: Put(reply, pin.communication); break;
        case KSPROP_PIN_DATAFLOW: Put(reply, pin.dataFlow); break;
        case KSPROP_PIN_INTERFACES: {
            std::vector<uint8_t> items;
            Put(items, KsIdentifier{KSGUID_INTERFACESETID_STANDARD, pin.streamingInterface ? 0u : 1u, 0});
            reply = Multi(1, items);
            multi = true;
            break;
        }
        case KSPROP_PIN_MEDIUMS: {
            std::vector<uint8_t> items;
            Put(items, KsIdentifier{KSGUID_PROPSETID_PIN, 7, 0});  // some other medium first
            // The wanted medium is the second item, so a caller that looks only at the first will
            // not find it.
            Put(items, KsIdentifier{KSGUID_MEDIUMSETID_STANDARD, pin.standardMedium ? 0u : 3u, 0});
            reply = Multi(2, items);
            multi = true;
            break;
        }
        case KSPROP_PIN_DATARANGES: {
            std::vector<uint8_t> items;
            for (const SimRange& r : pin.ranges) {
                KsDataRangeAudio a;
                std::memset(&a, 0, sizeof a);
                a.range.formatSize = r.formatSize;
                a.range.majorFormat = r.majorFormat;
                a.range.subFormat = r.subFormat;
                a.range.specifier = r.specifier;
                a.maximumChannels = r.maxChannels;
                a.minimumBitsPerSample = r.minBits;
                a.maximumBitsPerSample = r.maxBits;
                a.minimumSampleFrequency = r.minRate;
                a.maximumSampleFrequency = r.maxRate;
                // Each range takes exactly formatSize bytes, zero-filled past the structure or cut
                // short within it, and the next follows directly. With two ranges of 88 the second
                // starts at 96, after the head.
                std::vector<uint8_t> one(r.formatSize, 0);
                std::memcpy(one.data(), &a, std::min<size_t>(r.formatSize, sizeof a));
                items.insert(items.end(), one.begin(), one.end());
            }
            reply = Multi((uint32_t)pin.ranges.size(), items);
            multi = true;
            // Overwrites only the size field that opens the first range; the head and the true
            // length stay right, so a caller must check each range's own size.
            if (mode == SimReply::RangeSizeZero || mode == SimReply::RangeSizeHuge) {
                uint32_t bad = mode == SimReply::RangeSizeZero ? 0 : 100000;
                std::memcpy(reply.data() + sizeof(KsMultipleItem), &bad, 4);
            }
            break;
        }
        case KSPROP_PIN_CINSTANCES:
        case KSPROP_PIN_GLOBALCINSTANCES: Put(reply, KsPinCInstances{1, 0}); break;
        case KSPROP_PIN_CATEGORY: Put(reply, KSGUID_CATEGORY_AUDIO); break;
        case KSPROP_PIN_NAME:
            for (char16_t c : pin.name)
                Put(reply, c);
            Put(reply, (char16_t)0);
            break;
        default: return KSIO_ERROR;
        }
    }
    switch (mode) {
    case SimReply::Fail: return KSIO_ERROR;
    // Half of the 8-byte head for multiple-item replies, or two bytes for a plain value.
    case SimReply::ShortReply: reply.resize(multi ? 4 : 2); break;
    case SimReply::CountTooBig:
        if (multi)
            reinterpret_cast<KsMultipleItem*>(reply.data())->count = 1000;
        break;
    case SimReply::SizeTooBig:
        if (multi)
            reinterpret_cast<KsMultipleItem*>(reply.data())->size = (uint32_t)reply.size() + 100;
        break;
    default: break;
    }

    // Neither mode touches the caller's buffer now. A request in pending_ can be ended by
    // CancelIo, while one in held is beyond its reach and waits for CompleteHeldLate.
    if (mode == SimReply::NeverComplete || mode == SimReply::IgnoresCancel) {
        ov->internal = kStatusPending;
        std::lock_guard<std::mutex> l(s->lock_);
        if (mode == SimReply::NeverComplete)
            s->pending_[ov] = {ov->hEvent, 0};
        else
            s->held.push_back({out, outSize, ov});
        return KSIO_PENDING;
    }
    // An empty buffer asks for the size: the answer is the length needed, so the caller can
    // allocate and ask again.
    if (outSize == 0) {
        *returned = (uint32_t)reply.size();
        return KSIO_MORE_DATA;
    }
    if (outSize < reply.size() && mode == SimReply::Truncates) {
        std::memcpy(out, reply.data(), outSize);
        *returned = outSize;
        return KSIO_OK;
    }
    // Nothing is copied when the buffer is too small; the needed length is returned, and the error
    // code depends on the kind of reply.
    if (outSize < reply.size()) {
        *returned = (uint32_t)reply.size();
        return multi ? KSIO_MORE_DATA : KSIO_INSUFFICIENT_BUFFER;
    }
    std::memcpy(out, reply.data(), reply.size());
    if (mode == SimReply::Pending) {
        // Completed on the device's side already; the caller learns it through the event.
        ov->internal = 0;
        // The returned count stays 0 on this path, so the caller must fetch the length through
        // OverlappedResult.
        ov->internalHigh = reply.size();
        Signal(ov->hEvent);
        return KSIO_PENDING;
    }
    *returned = (uint32_t)reply.size();
    return KSIO_OK;
}

int KsSim::OverlappedResult(void*, KsOverlapped* ov, uint32_t* bytes)
{
    *bytes = 0;
    if (ov->internal != 0)
        return 0;
    *bytes = (uint32_t)ov->internalHigh;
    return 1;
}

// Counts every call, but ends only requests in pending_; stream packets in the ring are not
// affected. Erasing the entry makes a second cancel of the same request a no-op.
void KsSim::CancelIo(void*, KsOverlapped* ov)
{
    KsSim* s = g_current;
    std::lock_guard<std::mutex> l(s->lock_);
    ++s->cancels;
    auto it = s->pending_.find(ov);
    if (it == s->pending_.end())
        return;
    ov->internal = kStatusCancelled;
    Signal(it->second.first);
    s->pending_.erase(it);
}

void* KsSim::CreateEvent(int manualReset)
{
    SimEvent* e = new SimEvent;
    e->manual = manualReset != 0;
    ++g_current->liveEvents;
    return e;
}

void KsSim::CloseEvent(void* e)
{
    KsSim* s = g_current;
    {
        // Looks through the ring before the event is deleted, counting once per request that uses
        // it. Both sides go through Ev so that a tagged handle still matches.
        std::lock_guard<std::mutex> l(s->lock_);
        for (int i = 0; i < s->pendingCount_; i++)
            if (Ev(s->streamPending_[(s->pendingHead_ + i) % 16].event) == Ev(e))
                s->streaming.eventsClosedWhileLent++;
    }
    delete Ev(e);
    --g_current->liveEvents;
}

void KsSim::SetEvent(void* e) { Signal(e); }

void KsSim::ResetEvent(void* e)
{
    SimEvent* ev = Ev(e);
    std::lock_guard<std::mutex> l(ev->m);
    ev->signalled = false;
}

// The condition is tested before any sleep, so ms 0 is a plain poll. An auto-reset signal is
// cleared under the same lock, so it releases one waiter only.
int KsSim::WaitEvent(void* e, uint32_t ms)
{
    SimEvent* ev = Ev(e);
    std::unique_lock<std::mutex> l(ev->m);
    if (!ev->cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return ev->signalled; }))
        return KSWAIT_TIMEOUT;
    if (!ev->manual)
        ev->signalled = false;
    return KSWAIT_SIGNALLED;
}

// Polls every millisecond, at least once even with ms 0. The lowest signalled index wins, and only
// that event's auto-reset signal is used up.
int KsSim::WaitAny(void* const* events, int32_t count, uint32_t ms)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        for (int32_t i = 0; i < count; ++i)
            if (WaitEvent(events[i], 0) == KSWAIT_SIGNALLED)
                return KSWAIT_SIGNALLED + i;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < until);
    return KSWAIT_TIMEOUT;
}

int32_t KsSim::CreatePin(void* filter, const void* connect, uint32_t access, void** pin)
{
    KsSim* s = g_current;
    *pin = nullptr;
    Handle* h = static_cast<Handle*>(filter);
    if (!h || h->isPin)
        return kErrorNoMatch;
    const uint8_t* b = static_cast<const uint8_t*>(connect);
    KsPinConnect c;
    std::memcpy(&c, b, sizeof c);
    KsDataRange df;
    std::memcpy(&df, b + sizeof c, sizeof df);
    KswaWaveFormatExtensible w;
    std::memset(&w, 0, sizeof w);
    // The first 18 bytes hold the tag and cbSize, which tell whether more follows. Plain PCM stops
    // there; other formats add at most 22 bytes, so a large cbSize cannot overrun w.
    std::memcpy(&w, b + KS_PIN_CONNECT_WAVE_OFFSET, 18);
    if (w.format.wFormatTag != KSWA_WAVE_FORMAT_PCM)
        std::memcpy(&w, b + KS_PIN_CONNECT_WAVE_OFFSET, 18 + std::min<uint16_t>(w.format.cbSize, 22));
    KswaGuid sub = KSWA_FormatSubtype(w);
    SimFilter& f = s->filters[h->filter];
    // The block must agree with itself: its subformat and sample size have to match the wave
    // format, and its size is 82 for plain PCM or 104 with a cbSize of 22.
    bool ok = c.pinId < f.pins.size() && KSWA_GuidEqual(c.interface_.set, KSGUID_INTERFACESETID_STANDARD) &&
              c.interface_.id == 0 && KSWA_GuidEqual(c.medium.set, KSGUID_MEDIUMSETID_STANDARD) &&
              c.priorityClass == KSV_PRIORITY_NORMAL && KSWA_GuidEqual(df.majorFormat, KSGUID_DATAFORMAT_TYPE_AUDIO) &&
              KSWA_GuidEqual(df.specifier, KSGUID_SPECIFIER_WAVEFORMATEX) && KSWA_GuidEqual(df.subFormat, sub) &&
              df.formatSize == 82u + (w.format.wFormatTag == KSWA_WAVE_FORMAT_PCM ? 0u : w.format.cbSize) &&
              df.sampleSize == w.format.nBlockAlign;
    // Null for a pin id out of range. ok is false in that case, so the blocks below that use p
    // without a test are not entered.
    const SimPin* p = c.pinId < f.pins.size() ? &f.pins[c.pinId] : nullptr;
    if (ok) {
        ok = false;
        for (const SimRange& r : p->ranges)
            ok = ok || RangeTakes(r, sub, w.format.nChannels, w.format.wBitsPerSample, w.format.nSamplesPerSec);
    }
    if (ok && p->accepts)
        ok = p->accepts(w.format.nSamplesPerSec, w.format.nChannels, w.format.wBitsPerSample);
    int32_t result = ok ? 0 : kErrorNoMatch;
    // A scripted error replaces success only; a format that does not fit still answers no match.
    if (ok && p->createError)
        result = p->createError;
    s->attempts.push_back({(int32_t)c.pinId, w.format.nSamplesPerSec, w.format.nChannels, w.format.wBitsPerSample,
                           w.wValidBitsPerSample, w.dwChannelMask, sub, access, result == 0});
    // With handleOnError a failed call hands out a handle as well, and openHandles returns to its
    // old value only if the caller closes it.
    if (result == 0 || (p && p->handleOnError)) {
        Handle* ph = new Handle{true, h->filter, (int)c.pinId};
        s->handles_.push_back(ph);
        ++s->openHandles;
        *pin = ph;
    }
    return result;
}
