/*
 * Answers the engine host's platform calls from one global world object, which the table's
 * functions reach through a bare pointer. Constructing a world sets that pointer and installs the
 * table; destroying it undoes both, so one world lives at a time. Probes rewrite the host's
 * request, opens copy the outcome into a stream record, and closes release it, each logged in call
 * order.
 */
#include "host_fakes.h"

#include <cstring>

#include "devices/kswa_stream.h"

HostFakeWorld* g_hostWorld = nullptr;

namespace {

// A null descriptor gives an empty string; the cast keeps plain ASCII names only.
std::string Narrow(const AudioDeviceDesc* d)
{
    std::string s;
    for (int i = 0; d && d->wideName[i]; i++)
        s += static_cast<char>(d->wideName[i]);
    return s;
}

void Build() { g_hostWorld->log.push_back("build"); }
int32_t OutCount() { return static_cast<int32_t>(g_hostWorld->outputs.size()); }
// The pointer goes into the vector, so adding a device later can leave it dangling.
const AudioDeviceDesc* Out(int32_t i)
{
    return i >= 0 && i < OutCount() ? &g_hostWorld->outputs[i] : nullptr;
}
int32_t InCount() { return static_cast<int32_t>(g_hostWorld->inputs.size()); }
const AudioDeviceDesc* In(int32_t i)
{
    return i >= 0 && i < InCount() ? &g_hostWorld->inputs[i] : nullptr;
}

int Probe(const HostFakeProbe& p, AudioStreamRequest* r)
{
    // A negative result leaves the request untouched.
    if (p.result < 0)
        return p.result;
    if (p.rate)
        r->sampleRate = p.rate;
    if (p.frames) {
        r->deviceFrames = p.frames;
        r->streamFrames = p.frames;
    } else {
        // Without a scripted size the stream block follows the device block: a request with
        // deviceFrames 1024 gets streamFrames 1024.
        r->streamFrames = r->deviceFrames;
    }
    if (p.channels)
        r->channels = p.channels;
    if (p.bits)
        r->bitsPerSample = p.bits;
    // Derived after the bits override: 16 stays 16, while 20 or 24 bits give 32.
    r->sampleFormat = r->bitsPerSample == 16 ? 16 : 32;
    return p.result;
}

int ProbeOut(const AudioDeviceDesc* d, AudioStreamRequest* r, int32_t*)
{
    g_hostWorld->log.push_back("probeOut " + Narrow(d));
    return Probe(g_hostWorld->outputProbe, r);
}
int ProbeIn(const AudioDeviceDesc* d, AudioStreamRequest* r, int32_t*)
{
    g_hostWorld->log.push_back("probeIn " + Narrow(d));
    return Probe(g_hostWorld->inputProbe, r);
}

KswaStream* Open(const AudioDeviceDesc* d, AudioStreamRequest* r, const char* what)
{
    HostFakeWorld* w = g_hostWorld;
    w->log.push_back(std::string(what) + " " + Narrow(d));
    if (r->floatCallback && w->app) {
        // A1: every FIFO and the engine buffers must be there before its thread starts.
        const AudioHostFields& h = w->app->host;
        bool all = h.engineIo.channel[0] != nullptr && h.transferScratch != nullptr;
        for (int i = 0; i < AUDHOST_INPUT_SLOTS; i++)
            all = all && h.slots[i].fifo != nullptr;
        // Inputs need a FIFO even without a device; outputs need one only when a device was found
        // (listIndex not negative).
        for (int k = 1; k < AUDHOST_OUTPUT_SLOTS; k++)
            all = all && (h.slots[AUDHOST_SLOT_A1 + k].listIndex < 0 || h.slots[AUDHOST_SLOT_A1 + k].fifo);
        w->buffersAtA1Open = all;
    }
    KswaStream* s = KSWA_NewStream();
    s->device = *d;
    s->request = *r;
    // A failed open still returns a counted stream carrying the text, so openStreams reaches 0
    // only if the host closes it too.
    if (Narrow(d) == w->failOpen)
        KSWA_SetErrorText(s, "pAudioClient->Initialize return error %i (0x%08X)", -5, 0xFFFFFFFBu);
    w->openStreams++;
    return s;
}
KswaStream* OpenOut(const AudioDeviceDesc* d, AudioStreamRequest* r) { return Open(d, r, "openOut"); }
KswaStream* OpenIn(const AudioDeviceDesc* d, AudioStreamRequest* r) { return Open(d, r, "openIn"); }
int Close(KswaStream* s, const char* what)
{
    // The name is read from the record, so this comes before the free.
    g_hostWorld->log.push_back(std::string(what) + " " + Narrow(&s->device));
    g_hostWorld->openStreams--;
    return KSWA_FreeStream(s);
}
int CloseOut(KswaStream* s) { return Close(s, "closeOut"); }
int CloseIn(KswaStream* s) { return Close(s, "closeIn"); }
void Post(void*, int32_t id, intptr_t lParam) { g_hostWorld->posts.push_back({id, lParam}); }
void Invalidate(void*, int32_t) {}
void NoSleep(int32_t) {}
uint32_t Tick() { return 1234; }
int64_t Counter() { return 99; }

// Positional: entries such as OutCount and InCount share a signature, so swapping them would still
// compile.
const AudioHostSys kFakeSys = {Build, OutCount, Out, InCount, In, ProbeOut, ProbeIn, OpenOut, OpenIn,
                               CloseOut, CloseIn, Post, Invalidate, NoSleep, Tick, Counter};

} // namespace

HostFakeWorld::HostFakeWorld()
{
    g_hostWorld = this;
    AUDHOST_SetSys(&kFakeSys);
    AUDHOST_ResetLinks();
}

HostFakeWorld::~HostFakeWorld()
{
    // The table goes first, because its functions use the global pointer unchecked.
    AUDHOST_SetSys(nullptr);
    AUDHOST_ResetLinks();
    g_hostWorld = nullptr;
}

// Null text writes an empty name; there is no bounds check, so the field must hold the text and
// its terminator.
void HOSTTEST_SetName(char16_t* field, const char16_t* text)
{
    int i = 0;
    for (; text && text[i]; i++)
        field[i] = text[i];
    field[i] = 0;
}

namespace {

void AddDevice(std::vector<AudioDeviceDesc>& list, const char16_t* name, int32_t type)
{
    AudioDeviceDesc d{};
    // The id equals the index that the list lookups take.
    d.id = static_cast<int32_t>(list.size());
    HOSTTEST_SetName(d.wideName, name);
    d.type = type;
    d.channels = 2;
    list.push_back(d);
}

} // namespace

void HostFakeWorld::AddOutput(const char16_t* name, int32_t type)
{
    AddDevice(outputs, name, type);
}

void HostFakeWorld::AddInput(const char16_t* name, int32_t type)
{
    AddDevice(inputs, name, type);
}

int32_t HostFakeWorld::Posts(int32_t id) const
{
    int32_t n = 0;
    for (const auto& p : posts)
        n += p.first == id;
    return n;
}
