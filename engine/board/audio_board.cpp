// The server side of the audio boards: creation over a new or existing mapping, the
// per-buffer exchange with the client slots and the 24-in-32 conversions.
#include "engine/board/audio_board.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/board/board_sys.h"

// Exchanges audio with client programs through a shared mapping of header, client records and
// sample areas, each channel split into two halves. ABOARD_WriteChannels fills a slot's current
// half, marks it filled, flips the half and signals the slot's event; the mix and read calls take
// output halves that are marked done and clear the mark. The half index kept in the board ties
// these calls together, so their order within a buffer decides which half is read. Sample data is
// plain memory: the filled and done words, stored after it with release order, hand it over.
// Creation must succeed first, and destruction withdraws the ready words before it unmaps.
const AudioBoardKind ABOARD_Kinds[ABOARD_KINDS] = {
    {"Corvane\\Sonderix", "Client{E4244739-62ED-4d07-8D1E-16FAE7966868}", 8, 8, 4, 1},
    {"Corvane\\SonderixAux", "Client{B0FEC6FA-7741-46a5-8008-D63E10822CBA}", 8, 8, 4, 1},
    {"Corvane\\SonderixOstra3", "Client{F80C9D1F-4DD6-41af-9CFE-C085C2720D3D}", 8, 8, 4, 1},
    {"Corvane\\SonderixQuillonIns", "Client{D19E8F58-299D-4cf4-AFE8-19B4EA375BEE}", 34, 34, 1, 1},
    {"Corvane\\SonderixCallback", "CVSXCClient{7AA1489A-9DF2-47c3-928F-8E8A907F0575}", 98, 64, 1, 0},
    {"Corvane\\SonderixCallback_In", "CVSXCClient{2BFD24C4-C655-4332-A0E7-B396EB1B9BDD}", 34, 34, 1, 0},
    {"Corvane\\SonderixCallback_Out", "CVSXCClient{D0E6B71F-8B6F-4cbc-8528-BCA32B887869}", 64, 64, 1, 0},
};

namespace {

constexpr int32_t kDefaultRate = 44100;
constexpr int32_t kDefaultLatency = 512;
constexpr char kLatencyValue[] = "CVoardLatency";
constexpr char kRateValue[] = "CVoardSR";

// Takes 64 bits so that an unsigned word is judged before it is narrowed: 0xFFFFFFFF arrives as
// 4294967295 and is refused, where an int32_t would have seen -1.
bool RateValid(int64_t v) { return v >= 1000 && v <= 400000; }
bool LatencyValid(int64_t v) { return v >= 4 && v <= 2048; }

// Every word of the mapping can be written by a client at any moment.
uint32_t Load(const uint32_t& word)
{
    // std::atomic_ref needs a non-const object, hence the cast; the word is only read. Acquire
    // pairs with a release store on the other side, so data written before the flag is visible
    // once the flag is seen.
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(word)).load(std::memory_order_acquire);
}
void Store(uint32_t& word, uint32_t v) { std::atomic_ref<uint32_t>(word).store(v, std::memory_order_release); }

AudioBoardHeader* Header(const AudioBoard* b) { return reinterpret_cast<AudioBoardHeader*>(b->view); }
AudioBoardClient* Client(const AudioBoard* b, int32_t slot)
{
    // Client records follow the header structure directly, while the sample areas start at
    // ABOARD_HEADER_BYTES, so header and records together have to fit below that offset.
    return reinterpret_cast<AudioBoardClient*>(b->view + sizeof(AudioBoardHeader)) + slot;
}
uint8_t* InputArea(const AudioBoard* b, int32_t slot)
{
    // A slot's inputs and outputs lie together, so the step from slot to slot covers both. With 8
    // inputs and 8 outputs, slot 1 starts 16 channels after slot 0, and its outputs 8 channels
    // after that. The size_t cast keeps the product out of 32-bit arithmetic.
    return b->view + ABOARD_HEADER_BYTES + (size_t)slot * (b->inputs + b->outputs) * ABOARD_CHANNEL_BYTES;
}
uint8_t* OutputArea(const AudioBoard* b, int32_t slot)
{
    return InputArea(b, slot) + (size_t)b->inputs * ABOARD_CHANNEL_BYTES;
}
// Half h of channel c of an area.
void* Half(uint8_t* area, int32_t c, int32_t h)
{
    return area + (size_t)c * ABOARD_CHANNEL_BYTES + (size_t)h * (ABOARD_CHANNEL_BYTES / 2);
}

// -1 null board or bad magic, -2 no view, -3 frames out of range, else 0.
int32_t Check(const AudioBoard* b, int32_t frames)
{
    if (!b || b->magic != ABOARD_MAGIC)
        return -1;
    if (!b->view)
        return -2;
    // A half holds ABOARD_HALF_FRAMES samples of 4 bytes; more would run into the other half or
    // the next channel. Zero frames pass, which ABOARD_AnyClient uses to test the board alone.
    if (frames < 0 || frames > ABOARD_HALF_FRAMES)
        return -3;
    return 0;
}

// Keeps the header's rate and frames at the values of the latest buffer. A server that attaches to
// this mapping later takes them over through ABOARD_CheckMapping if they are in range.
void Publish(AudioBoard* b, int32_t rate, int32_t frames)
{
    AudioBoardHeader* h = Header(b);
    Store(h->rate, (uint32_t)rate);
    Store(h->frames, (uint32_t)frames);
}

// Each value replaces its default only if it can be read and lies in range, so a missing or
// damaged entry leaves 44100 or 512 in force. Either one can fail without affecting the other.
void ReadRegistry(AudioBoard* b)
{
    const AudioBoardSys* sys = ABOARD_Sys();
    uint32_t v = 0;
    if (sys->readDword(b->subKey, kLatencyValue, &v) && LatencyValid(v))
        b->latency = (int32_t)v;
    if (sys->readDword(b->subKey, kRateValue, &v) && RateValid(v))
        b->rate = (int32_t)v;
}

}  // namespace

void ABOARD_EventName(const char* mappingName, int32_t slot, char* out, size_t outBytes)
{
    // Names count from one: slot 0 of "Board" gives "Board-Event1". Creation and destruction must
    // both build the name here so that they refer to the same event.
    std::snprintf(out, outBytes, "%s-Event%i", mappingName, (int)(slot + 1));
}

// Decides whether an existing mapping fits this board's shape, without writing to it. Returns 0 if
// it does, otherwise a negative code for the first test that failed. Rate and latency may be null,
// and each is left as it was when the header's word is out of range.
int32_t ABOARD_CheckMapping(const uint8_t* view, int64_t viewBytes, int32_t inputs, int32_t outputs, int32_t slots,
                            int32_t* rate, int32_t* latency)
{
    if (!view)
        return -1;
    // The view must hold every area this server will touch, whatever the header says.
    if (viewBytes < ABOARD_MappingBytes(slots, inputs, outputs))
        return -2;
    const AudioBoardHeader* h = reinterpret_cast<const AudioBoardHeader*>(view);
    const uint32_t channels = Load(h->channels);
    // Both counts are compared in one word, inputs in the upper 16 bits: 34 inputs and 34 outputs
    // give 0x00220022.
    if (channels != (((uint32_t)inputs << 16) | (uint32_t)outputs))
        return -3;
    // A client lays its data out by these words: another layout is another program's board.
    if (Load(h->strideSamples) != ABOARD_CHANNEL_BYTES / 4 ||
        Load(h->inputAreaBytes) != (uint32_t)inputs * ABOARD_CHANNEL_BYTES ||
        Load(h->outputAreaBytes) != (uint32_t)outputs * ABOARD_CHANNEL_BYTES)
        return -4;
    // Each word is loaded once and then tested and used from the local copy, because a client
    // could change it between two loads.
    const uint32_t r = Load(h->rate), l = Load(h->frames);
    if (rate && RateValid(r))
        *rate = (int32_t)r;
    if (latency && LatencyValid(l))
        *latency = (int32_t)l;
    return 0;
}

AudioBoard* ABOARD_Create(const char* subKey, const char* mappingName, int32_t inputs, int32_t outputs,
                          int32_t format, int32_t slots)
{
    // The name must fit with its terminator, as a cut name would later build event names that
    // differ from those opened here.
    if (!mappingName || inputs < 0 || outputs < 0 || inputs > ABOARD_MAX_CHANNELS || outputs > ABOARD_MAX_CHANNELS ||
        slots < 1 || slots > ABOARD_MAX_SLOTS || std::strlen(mappingName) >= sizeof(AudioBoard::mappingName))
        return nullptr;
    const AudioBoardSys* sys = ABOARD_Sys();
    AudioBoard* b = static_cast<AudioBoard*>(std::calloc(1, sizeof(AudioBoard)));
    if (!b)
        return nullptr;
    b->slots = slots;
    // The pointer is kept, not the text: ABOARD_Destroy writes through it, so the string must
    // outlive the board. The mapping name, in contrast, is copied.
    b->subKey = subKey;
    b->inputs = inputs;
    b->outputs = outputs;
    // Any value other than ABOARD_FORMAT_INT24 selects float, so the exchange calls need to tell
    // just two formats apart.
    b->format = format == ABOARD_FORMAT_INT24 ? ABOARD_FORMAT_INT24 : ABOARD_FORMAT_FLOAT;
    b->rate = kDefaultRate;
    b->latency = kDefaultLatency;
    std::snprintf(b->mappingName, sizeof b->mappingName, "%s", mappingName);
    if (subKey)
        ReadRegistry(b);

    const int64_t bytes = ABOARD_MappingBytes(slots, inputs, outputs);
    // An existing mapping may have another size than the one asked for, so the size actually
    // mapped is kept for the check and for unmapping.
    b->view = sys->mapShared(mappingName, bytes, &b->created, &b->mapping, &b->viewBytes);
    if (!b->view) {
        std::free(b);
        return nullptr;
    }
    AudioBoardHeader* h = Header(b);
    if (b->created) {
        h->channels = ((uint32_t)inputs << 16) | (uint32_t)outputs;
        h->format = (uint32_t)b->format;
        h->strideSamples = ABOARD_CHANNEL_BYTES / 4;
        h->inputAreaBytes = (uint32_t)inputs * ABOARD_CHANNEL_BYTES;
        h->outputAreaBytes = (uint32_t)outputs * ABOARD_CHANNEL_BYTES;
        h->rate = (uint32_t)b->rate;
        h->frames = (uint32_t)b->latency;
        // Stored last and with release order, so that whoever reads the magic with acquire also
        // sees the finished layout words above.
        Store(h->magic, ABOARD_MAGIC);
    } else {
        // Gives the program that created the mapping time to fill in the header. Words that are
        // still zero would not match the expected layout and the board would be refused.
        sys->sleepMs(50);
        // Checked before anything is written into someone else's mapping.
        if (ABOARD_CheckMapping(b->view, b->viewBytes, inputs, outputs, slots, &b->rate, &b->latency) != 0) {
            sys->unmap(b->view, b->mapping, b->viewBytes, mappingName, 0);
            std::free(b);
            return nullptr;
        }
        // From here the attached mapping carries this server's sample format, whatever the header
        // said before.
        Store(h->format, (uint32_t)b->format);
    }
    for (int32_t i = 0; i < slots; i++) {
        char name[128];
        ABOARD_EventName(mappingName, i, name, sizeof name);
        b->events[i] = sys->openEvent(name);
        AudioBoardClient* c = Client(b, i);
        // Continues with the half the record names, so a client that outlived an earlier server
        // stays in step. The mask keeps a word that clients can write within the two valid
        // indexes. The slot is announced as ready only if its event opened.
        b->half[i] = Load(c->currentHalf) & 1;
        if (b->events[i])
            Store(c->serverReady, 1);
    }
    b->magic = ABOARD_MAGIC;
    return b;
}

AudioBoard* ABOARD_CreateKind(int32_t kind, int32_t option)
{
    if (kind < 0 || kind >= ABOARD_KINDS)
        return nullptr;
    const AudioBoardKind& k = ABOARD_Kinds[kind];
    // Kinds that do not follow the option are created with format 0, whatever the caller passes.
    return ABOARD_Create(k.subKey, k.mappingName, k.inputs, k.outputs, k.followsOption ? option : 0, k.slots);
}

// Order matters: ready words are withdrawn first, then events are closed, input areas silenced and
// settings saved, and the view is unmapped last because the earlier steps still write to it.
// Returns -1 for a null board or a wrong magic. The pointer is invalid after a return of 0.
int32_t ABOARD_Destroy(AudioBoard* b)
{
    if (!b || b->magic != ABOARD_MAGIC)
        return -1;
    const AudioBoardSys* sys = ABOARD_Sys();
    if (b->view) {
        for (int32_t i = 0; i < b->slots; i++)
            Store(Client(b, i)->serverReady, 0);
        // The pause lets attached clients see that the server is going; with none attached
        // there is nobody to wait for.
        if (ABOARD_AnyClient(b))
            sys->sleepMs(100);
    }
    for (int32_t i = 0; i < b->slots; i++) {
        char name[128];
        ABOARD_EventName(b->mappingName, i, name, sizeof name);
        if (b->events[i])
            sys->closeEvent(b->events[i], name, b->created);
        b->events[i] = nullptr;
    }
    if (b->view) {
        // Leaves silence instead of the last buffers for clients that still have the mapping open.
        for (int32_t i = 0; i < b->slots; i++)
            std::memset(InputArea(b, i), 0, (size_t)b->inputs * ABOARD_CHANNEL_BYTES);
    }
    if (b->subKey) {
        // Saves the board's own values, taken from the defaults, the registry or an attached
        // mapping's header. The rate and frames passed with each buffer do not change them.
        sys->writeDword(b->subKey, kLatencyValue, (uint32_t)b->latency);
        sys->writeDword(b->subKey, kRateValue, (uint32_t)b->rate);
    }
    if (b->view)
        sys->unmap(b->view, b->mapping, b->viewBytes, b->mappingName, b->created);
    std::memset(b, 0, sizeof *b);
    std::free(b);
    return 0;
}

// Clamps to -1..1 and scales to 24 bits in the upper part of the word: 1.0 becomes 8388607, stored
// as 0x7FFFFF00, and -1.0 becomes -8388607, stored as 0x80000100. The fraction is cut towards
// zero. The shift is done unsigned so that negative samples keep their bit pattern.
int32_t ABOARD_FloatToInt24(float x)
{
    // NaN fails both comparisons and becomes silence.
    if (!(x >= -1.0f))
        x = x < -1.0f ? -1.0f : 0.0f;
    if (x > 1.0f)
        x = 1.0f;
    return (int32_t)((uint32_t)(int32_t)(x * 8388607.0f) << 8);
}

// The shift drops the low byte and keeps the sign. Dividing by 8388608 bounds the result to -1 up
// to just below 1, so a 1.0 written by ABOARD_FloatToInt24 returns as 8388607/8388608, about
// 0.9999999.
void ABOARD_CopyInt24(float* d, const int32_t* s, int32_t n)
{
    for (int32_t i = 0; i < n; i++)
        d[i] = (float)(s[i] >> 8) * (1.0f / 8388608.0f);
}

void ABOARD_AddInt24(float* d, const int32_t* s, int32_t n)
{
    for (int32_t i = 0; i < n; i++)
        d[i] += (float)(s[i] >> 8) * (1.0f / 8388608.0f);
}

int32_t ABOARD_AnyClient(const AudioBoard* b)
{
    if (Check(b, 0) != 0)
        return 0;
    for (int32_t i = 0; i < b->slots; i++)
        if (Load(Client(b, i)->present))
            return 1;
    return 0;
}

// Copies channels into the current half of each present client. With publish zero, neither flags
// nor half change, so several calls can fill different channel ranges of one buffer before a last
// call publishes it. Board channels outside the given range keep what the half held.
int32_t ABOARD_WriteChannels(AudioBoard* b, const float* const* source, int32_t sourceChannels, int32_t frames,
                             int32_t rate, int32_t firstBoardChannel, int32_t boardChannels, int32_t publish)
{
    const int32_t rc = Check(b, frames);
    if (rc != 0)
        return rc;
    // The range is clipped to the board's own input channels.
    if (firstBoardChannel < 0)
        firstBoardChannel = 0;
    // With 8 inputs, a first channel of 6 and a count of 4, two channels remain. A first channel
    // past the end makes the count negative and the copy loop does nothing.
    if (boardChannels > b->inputs - firstBoardChannel)
        boardChannels = b->inputs - firstBoardChannel;
    if (!source)
        sourceChannels = 0;
    const AudioBoardSys* sys = ABOARD_Sys();
    for (int32_t i = 0; i < b->slots; i++) {
        AudioBoardClient* c = Client(b, i);
        const int32_t h = b->half[i];
        // A half still marked filled has not been taken by its client. That client misses this
        // buffer and its half does not flip, while the other slots go on.
        if (!Load(c->present) || Load(c->filled[h]))
            continue;
        uint8_t* area = InputArea(b, i);
        for (int32_t j = 0; j < boardChannels; j++) {
            void* d = Half(area, firstBoardChannel + j, h);
            // A missing source channel is written as silence, since skipping it would replay
            // samples from an earlier buffer.
            const float* src = j < sourceChannels ? source[j] : nullptr;
            if (!src) {
                std::memset(d, 0, (size_t)frames * 4);
            } else if (b->format == ABOARD_FORMAT_INT24) {
                int32_t* o = static_cast<int32_t*>(d);
                for (int32_t f = 0; f < frames; f++)
                    o[f] = ABOARD_FloatToInt24(src[f]);
            } else {
                std::memcpy(d, src, (size_t)frames * 4);
            }
        }
        if (publish) {
            Store(c->format, (uint32_t)b->format);
            Store(c->frames[h], (uint32_t)frames);
            Store(c->rate[h], (uint32_t)rate);
            // Filled is stored after samples, format, frames and rate, so a client that sees it
            // finds them complete. The event comes last, so a woken client finds the flag and the
            // new half in place.
            Store(c->filled[h], 1);
            b->half[i] = 1 - h;
            Store(c->currentHalf, (uint32_t)(1 - h));
            if (b->events[i])
                sys->setEvent(b->events[i]);
        }
    }
    if (publish)
        Publish(b, rate, frames);
    return 0;
}

// Adds the clients' output to the destination, which must therefore hold valid samples beforehand.
// It covers at most 8 channels, and the destination needs a pointer, possibly null, for each of
// the first 8 or fewer board outputs.
int32_t ABOARD_MixChannels(AudioBoard* b, float* const* destination, int32_t frames, int32_t rate)
{
    const int32_t rc = Check(b, frames);
    if (rc != 0)
        return rc;
    const int32_t channels = b->outputs < 8 ? b->outputs : 8;
    for (int32_t i = 0; i < b->slots; i++) {
        AudioBoardClient* c = Client(b, i);
        // The half opposite the current one is the one last published: after publishing half 0 the
        // current half is 1 and this reads 0. A client that is not done yet is left out of this
        // mix.
        const int32_t p = 1 - b->half[i];
        if (!Load(c->present) || !Load(c->done[p]))
            continue;
        uint8_t* area = OutputArea(b, i);
        for (int32_t ch = 0; destination && ch < channels; ch++) {
            float* d = destination[ch];
            if (!d)
                continue;
            const void* s = Half(area, ch, p);
            if (b->format == ABOARD_FORMAT_INT24) {
                ABOARD_AddInt24(d, static_cast<const int32_t*>(s), frames);
            } else {
                const float* x = static_cast<const float*>(s);
                for (int32_t f = 0; f < frames; f++)
                    d[f] += x[f];
            }
        }
        // Cleared even when the destination or some of its channels are null, so unused output is
        // dropped and not mixed later.
        Store(c->done[p], 0);
    }
    Publish(b, rate, frames);
    return 0;
}

// Copies the output of slot 0 alone, replacing the destination's samples. If the client is absent
// or not done, the destination stays untouched and the result is still 0, so the caller must clear
// it beforehand if it wants silence.
int32_t ABOARD_ReadChannels(AudioBoard* b, float* const* destination, int32_t destinationChannels, int32_t frames,
                            int32_t rate, const uint8_t* enable)
{
    const int32_t rc = Check(b, frames);
    if (rc != 0)
        return rc;
    AudioBoardClient* c = Client(b, 0);
    // Reads the current half, not the opposite one as ABOARD_MixChannels does. After a publish
    // this is the half that the next write will fill, so the client's output comes one buffer
    // later but has had longer to finish.
    const int32_t h = b->half[0];
    if (Load(c->present) && Load(c->done[h])) {
        const int32_t n = destinationChannels < b->outputs ? destinationChannels : b->outputs;
        uint8_t* area = OutputArea(b, 0);
        for (int32_t i = 0; destination && i < n; i++) {
            if ((enable && !enable[i]) || !destination[i])
                continue;
            float* d = destination[i];
            const void* s = Half(area, i, h);
            if (b->format == ABOARD_FORMAT_INT24) {
                ABOARD_CopyInt24(d, static_cast<const int32_t*>(s), frames);
            } else {
                std::memcpy(d, s, (size_t)frames * 4);
            }
        }
        Store(c->done[h], 0);
    }
    Publish(b, rate, frames);
    return 0;
}

namespace {
// Pointers to channels that lie back to back from first on.
struct BackToBack {
    float* ch[ABOARD_MAX_CHANNELS];
    BackToBack(const float* first, int32_t channels, int32_t frames)
    {
        // Channel c starts c * frames samples after first: with 512 frames, channel 2 starts at
        // 1024. Entries beyond the count, or all of them when first is null, become null, which
        // the channel calls treat as silence or skip.
        for (int32_t c = 0; c < ABOARD_MAX_CHANNELS; c++)
            ch[c] = first && c < channels ? const_cast<float*>(first) + (size_t)c * frames : nullptr;
    }
};
int32_t Clip(int32_t channels) { return channels < 0 ? 0 : channels > ABOARD_MAX_CHANNELS ? ABOARD_MAX_CHANNELS : channels; }
}  // namespace

int32_t ABOARD_WriteClients(AudioBoard* b, const float* first, int32_t sourceChannels, int32_t frames, int32_t rate,
                            int32_t firstBoardChannel, int32_t boardChannels, int32_t publish)
{
    // Frames are checked before the pointers are built from them, as a negative count would give
    // wild offsets.
    const int32_t rc = Check(b, frames);
    if (rc != 0)
        return rc;
    BackToBack set(first, Clip(sourceChannels), frames);
    return ABOARD_WriteChannels(b, set.ch, Clip(sourceChannels), frames, rate, firstBoardChannel, boardChannels,
                                publish);
}

int32_t ABOARD_MixFromClients(AudioBoard* b, float* first, int32_t frames, int32_t rate)
{
    const int32_t rc = Check(b, frames);
    if (rc != 0)
        return rc;
    // Eight matches the channel limit in ABOARD_MixChannels, so the buffer must hold frames
    // samples for each board output up to that limit.
    BackToBack set(first, 8, frames);
    return ABOARD_MixChannels(b, set.ch, frames, rate);
}

int32_t ABOARD_ReadClient(AudioBoard* b, float* first, int32_t destinationChannels, int32_t frames, int32_t rate,
                          const uint8_t* enable)
{
    const int32_t rc = Check(b, frames);
    if (rc != 0)
        return rc;
    BackToBack set(first, Clip(destinationChannels), frames);
    return ABOARD_ReadChannels(b, set.ch, Clip(destinationChannels), frames, rate, enable);
}
