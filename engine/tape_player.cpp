/*
 * Plays files through two slots, so a new file or position can start in one while the other fades
 * out. The play, stop and seek calls only post commands; the loader thread takes them, positions a
 * reader and decodes one-second halves into the slot's buffer. The engine thread resamples those
 * halves, mixes them into the output and hands each used half back by clearing its flag. Fades
 * reach the engine thread through two further queues, one filled by callers and one by the loader.
 */
#include "engine/tape_player.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "devices/planar_buffers.h"
#include "foundation/platform.h"

namespace {

struct PlayerCommand {
    char16_t path[PLAYER_PATH_CHARS];
    int32_t command;
    // Play flag for CMD_LOAD: 0 prepares the file but leaves it stopped.
    int32_t value;
    // Target in the file's own frames, not in engine samples.
    int64_t frame;
};

// Travels in both the fades queue (from callers) and the events queue (from the loader), and
// TakeFade handles either.
struct PlayerFade {
    int32_t command;  // 2
    int32_t slot;
    int64_t samples;
};

enum : int32_t { CMD_LOAD = 1, CMD_PLAY_CURRENT = 3, CMD_SEEK = 4, CMD_SEEK_PLAY = 5, CMD_STOP = 6 };
// A slot goes stopped, starting, playing, and back to stopped at the end of the file or through
// fading. The loader rewrites a slot's buffer and reader only after putting it in ST_STOPPED.
enum : int32_t { ST_STOPPED = 0, ST_STARTING = 1, ST_PLAYING = 2, ST_FADING = 3 };

// The acquire here pairs with the release in Store: whoever sees a half's flag set also sees the
// sample bytes written before it.
int32_t Load(const int32_t& v) { return std::atomic_ref<const int32_t>(v).load(std::memory_order_acquire); }
void Store(int32_t& v, int32_t x) { std::atomic_ref<int32_t>(v).store(x, std::memory_order_release); }
// Position and length words the status of the engine thread reads while the loader prepares a slot.
double LoadD(const double& v) { return std::atomic_ref<const double>(v).load(std::memory_order_relaxed); }
void StoreD(double& v, double x) { std::atomic_ref<double>(v).store(x, std::memory_order_relaxed); }
TapePlayerSlot* Current(TapePlayer* p) {
    return std::atomic_ref<TapePlayerSlot*>(p->current).load(std::memory_order_acquire);
}
void SetCurrent(TapePlayer* p, TapePlayerSlot* s) {
    std::atomic_ref<TapePlayerSlot*>(p->current).store(s, std::memory_order_release);
}

// Folds only A to Z, so two spellings that differ in the case of an accented letter count as
// different files.
bool SamePath(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        char16_t x = *a, y = *b;
        if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z') y = char16_t(y + 32);
        if (x != y) return false;
        if (!x) return true;
    }
}

// Truncates to 1023 characters, so the terminator always fits.
void CopyPath(char16_t* to, const char16_t* from) {
    int i = 0;
    for (; i < PLAYER_PATH_CHARS - 1 && from[i]; ++i) to[i] = from[i];
    to[i] = 0;
}

TapePlayerSlot* Other(TapePlayer* p, TapePlayerSlot* s) { return s == &p->slots[0] ? &p->slots[1] : &p->slots[0]; }

void PostFadeEvent(TapePlayer* p, TapePlayerSlot* slot, int32_t samples) {
    PlayerFade f{2, int32_t(slot - p->slots), samples};
    RECQ_Post(&p->events, &f);
}

// Stops a slot the engine thread may be rendering and gives that render time to end.
void StopSlot(TapePlayerSlot* s) {
    if (Load(s->state) != ST_STOPPED) {
        Store(s->state, ST_STOPPED);
        PLAT_Sleep(50);
    }
}

// Resetting the reader makes a second call harmless: close is null by then.
void CloseReader(TapePlayerSlot* s) {
    if (s->reader.close) s->reader.close(s->reader.handle);
    s->reader = MediaReader{};
}

// Sets the render state for a slot whose first half is decoded. With fadeIn 0 the slot stays
// stopped but ready, and a later CMD_PLAY_CURRENT can start it at once.
int32_t StartSlot(TapePlayer* p, TapePlayerSlot* s, int32_t fadeIn) {
    if (p->block < 4 || s->info.channels > 8) return -1;
    s->channels = s->info.channels;
    s->gain = 1.0f;
    for (int c = 0; c < 8; ++c) s->route[c] = c < p->outChannels ? p->route[c] : 0;
    std::memset(s->prevFrame, 0, sizeof s->prevFrame);
    s->fadeInSamples = int32_t(p->fadeInMs * float(p->rate) / 1000.0f);
    s->fadeOutSamples = int32_t(p->fadeOutMs * float(p->rate) / 1000.0f);
    // File frames per engine sample: a 44100 Hz file on a 48000 Hz engine gives 0.91875.
    s->speed = double(s->info.sampleRate) * p->invRate;
    s->speedF = float(s->speed);
    StoreD(s->pos, s->startPos);
    s->posInt = int32_t(s->pos);
    s->fadeGain = 0.0;
    s->fadeStep = 0.0;
    // The fade is rounded up to whole blocks because RenderSlot checks fadeCount once per block.
    // At 48000 Hz, 1 ms is 48 samples; with a block of 512 that becomes 512 * (0 + 1) = 512, a
    // step of 1/512.
    int32_t length = p->block * (s->fadeInSamples / p->block + 1);
    if (length <= 1) s->fadeGain = 1.0;
    else s->fadeStep = 1.0 / length;
    s->fadeCount = length;
    // Stored last, since a state other than stopped lets the engine thread render with the fields
    // set above.
    if (fadeIn) Store(s->state, ST_STARTING);
    return 0;
}

// Readies a stopped slot whose reader already stands at frame. Both halves are marked empty and
// reading restarts at half 0, so DecodeAhead refills the buffer from there and then calls
// StartSlot with the play flag.
void PrepareSlot(TapePlayer* p, TapePlayerSlot* s, int64_t frame, int32_t play) {
    s->playOnLoad = play;
    Store(s->halfFilled[0], 0);
    Store(s->halfFilled[1], 0);
    s->readFrame = 0;
    s->loaderHalf = 0;
    Store(s->state, ST_STOPPED);
    // The cap keeps the length within an int32_t.
    s->lengthFrames = int32_t(s->info.frames < 0x3FFFFFFF ? s->info.frames : 0x3FFFFFFF);
    StoreD(s->msPerFrame, 1000.0 / s->info.sampleRate);
    Store(s->lengthMs, int32_t(int64_t(s->lengthFrames) * 1000 / s->info.sampleRate));
    s->startPos = double(frame);
    // Tells DecodeAhead that the next half it decodes is the first one and must start the slot.
    s->loadState = 1;
    PostFadeEvent(p, Other(p, s), s->fadeOutSamples);
}

int32_t LoadSlot(TapePlayer* p, const char16_t* path, int64_t frame, int32_t play) {
    // The slot that did not take the last successful load, unless RunCommand has just redirected
    // nextSlot.
    TapePlayerSlot* s = &p->slots[p->nextSlot & 1];
    StopSlot(s);
    CloseReader(s);
    // An empty path marks the slot as unloaded, so DecodeAhead and the path searches pass over it
    // if this load fails.
    s->path[0] = 0;
    Store(p->loadError, 0);
    int32_t error = 0;
    if (MEDIAREAD_Open(&s->reader, path) != 0) error = PLAYER_LOAD_OPEN;
    else {
        s->info = MediaFileInfo{};
        s->info.type = s->reader.type;
        if (s->reader.info(s->reader.handle, &s->info) != 0 || s->info.sampleRate < 1 || s->info.channels < 1 ||
            s->info.frames < 1)
            error = PLAYER_LOAD_FORMAT;
        else if (s->info.channels > 8) error = PLAYER_LOAD_CHANNELS;
    }
    if (error == 0) {
        // Bytes in one second: 16-bit stereo at 44100 Hz gives 2 * 44100 * 2 = 176400, and both
        // halves plus 128 spare bytes need 352928. The upper limit keeps that sum inside the
        // int32_t capacity. A width of 0 bits gives 0 and is refused.
        int64_t half = int64_t((s->info.bitsPerSample + 7) / 8) * s->info.sampleRate * s->info.channels;
        if (half <= 0 || half > 0x10000000) error = PLAYER_LOAD_FORMAT;
        else if (2 * half + 128 > s->bufferCapacity) {
            std::free(s->buffer);
            s->buffer = static_cast<uint8_t*>(std::calloc(1, size_t(2 * half + 128)));
            s->bufferCapacity = s->buffer ? int32_t(2 * half + 128) : 0;
            if (!s->buffer) error = PLAYER_LOAD_FORMAT;
        }
        s->bytesPerHalf = int32_t(half);
    }
    if (error != 0) {
        CloseReader(s);
        Store(p->loadError, error);
        // A failed load still fades out whatever the other slot is playing, and current becomes
        // null, so later seeks find nothing to act on.
        PostFadeEvent(p, Other(p, s), Other(p, s)->fadeOutSamples);
        SetCurrent(p, nullptr);
        return -1;
    }
    CopyPath(s->path, path);
    s->framesPerHalf = s->info.sampleRate;
    s->framesBoth = 2 * s->info.sampleRate;
    // Flipped only on success; after a failure the next load tries the same slot again.
    p->nextSlot ^= 1;
    s->reader.seek(s->reader.handle, frame);
    PrepareSlot(p, s, frame, play);
    // Published after the slot is filled in, so a reader of current finds its path, length and
    // format in place.
    SetCurrent(p, s);
    return 0;
}

void UnloadAll(TapePlayer* p) {
    for (TapePlayerSlot& s : p->slots) {
        StopSlot(&s);
        CloseReader(&s);
        s.path[0] = 0;
        s.pos = 0;
        s.loadState = 0;
    }
    Store(p->loadError, 0);
    SetCurrent(p, nullptr);
}

void SeekPrepare(TapePlayer* p, TapePlayerSlot* s, int64_t frame, int32_t play) {
    s->reader.seek(s->reader.handle, frame);
    PrepareSlot(p, s, frame, play);
}

void RunCommand(TapePlayer* p, const PlayerCommand& c) {
    TapePlayerSlot* cur = Current(p);
    switch (c.command) {
    case CMD_LOAD: {
        TapePlayerSlot* found = nullptr;
        for (TapePlayerSlot& s : p->slots)
            if (s.path[0] && SamePath(s.path, c.path)) found = &s;
        // A stopped slot that already holds this file is rewound, which saves opening it again. If
        // the file is still sounding, the load goes to the other slot, so the old playback can
        // fade out under the new one.
        if (found && Load(found->state) == ST_STOPPED) {
            SeekPrepare(p, found, 0, c.value);
            SetCurrent(p, found);
        } else {
            if (found) p->nextSlot = int32_t(Other(p, found) - p->slots);
            LoadSlot(p, c.path, c.frame, c.value);
        }
        break;
    }
    case CMD_PLAY_CURRENT: {
        if (!cur) break;
        int32_t st = Load(cur->state);
        if (st == ST_STOPPED) {
            // Within 16 frames of the end counts as finished, and play begins again from the top.
            if (cur->pos >= cur->lengthFrames - 16) SeekPrepare(p, cur, 0, 1);
            else if (cur->pos == cur->startPos && cur->loadState != 1)
                StartSlot(p, cur, 1);
            else SeekPrepare(p, cur, int64_t(cur->startPos), 1);
        } else if (st == ST_FADING) {
            // The decoded halves still follow on from pos, so the fade can turn back into a
            // fade-in without a seek.
            cur->startPos = cur->pos;
            StartSlot(p, cur, 1);
        }
        break;
    }
    case CMD_SEEK:
    case CMD_SEEK_PLAY: {
        if (!cur) break;
        int32_t st = Load(cur->state);
        // The two seeks differ for a slot that is fading out: CMD_SEEK cuts it and leaves it
        // stopped at the new position, while CMD_SEEK_PLAY keeps it fading and starts the new
        // position in the other slot.
        bool moving = c.command == CMD_SEEK ? (st == ST_STARTING || st == ST_PLAYING) : st != ST_STOPPED;
        if (moving) {
            // A sounding slot cannot be repositioned without a click, so the same file is opened
            // again in the other slot at the target frame and the two crossfade.
            p->nextSlot = int32_t(Other(p, cur) - p->slots);
            char16_t path[PLAYER_PATH_CHARS];
            CopyPath(path, cur->path);
            LoadSlot(p, path, c.frame, 1);
        } else {
            StopSlot(cur);
            SeekPrepare(p, cur, c.frame, c.command == CMD_SEEK_PLAY);
        }
        break;
    }
    case CMD_STOP:
        UnloadAll(p);
        break;
    default:
        break;
    }
}

// Decodes at most one half per slot in each pass, so neither slot holds up the other. The halves
// are filled strictly in turn, and a full one is left alone until RenderSlot clears its flag.
void DecodeAhead(TapePlayer* p) {
    for (TapePlayerSlot& s : p->slots) {
        if (!s.path[0] || s.loadState == 0) continue;
        int32_t h = s.loaderHalf;
        if (Load(s.halfFilled[h]) != 0) continue;
        if (s.reader.read(s.reader.handle, s.buffer + int64_t(h) * s.bytesPerHalf, uint32_t(s.bytesPerHalf)) != 0) {
            // A failed read, which is also how a reader reports the end of its data, ends the
            // decoding; halves already filled still play out.
            s.loadState = 0;
            continue;
        }
        // Set only once the bytes are in the buffer, because from here on the engine thread may
        // read them.
        Store(s.halfFilled[h], 1);
        s.loaderHalf = h ^ 1;
        if (s.loadState == 1) {
            s.loadState = 2;
            StartSlot(p, &s, s.playOnLoad);
        }
    }
}

void PlayerThread(void* argument) {
    TapePlayer* p = static_cast<TapePlayer*>(argument);
    PLAT_SetCurrentThreadPriority(PLAT_PRIORITY_BELOW_NORMAL);
    while (Load(p->run) == 1) {
        PlayerCommand c;
        // Takes one command per pass and decodes straight after it, so a newly loaded file gets
        // its first half without waiting for the next pass.
        if (RECQ_Take(&p->commands, &c) == 0) RunCommand(p, c);
        DecodeAhead(p);
        PLAT_Sleep(10);
    }
    // The readers and buffers belong to this thread, so it releases them itself as it ends.
    for (TapePlayerSlot& s : p->slots) {
        CloseReader(&s);
        std::free(s.buffer);
        s.buffer = nullptr;
        s.bufferCapacity = 0;
    }
}

// One frame of the slot's buffer as floats; false for a sample width that is not played.
bool FrameAt(const TapePlayerSlot* s, int32_t frame, float* out) {
    const int32_t bits = s->info.bitsPerSample;
    const int32_t bytes = (bits + 7) / 8;
    const uint8_t* b = s->buffer + int64_t(frame) * bytes * s->channels;
    for (int c = 0; c < s->channels; ++c, b += bytes) {
        switch (bits) {
        case 8: out[c] = (float(b[0]) - 128.0f) / 128.0f; break;
        case 16: out[c] = float(int16_t(b[0] | (b[1] << 8))) / 32768.0f; break;
        case 24: {
            // The three bytes go to the top of a 32-bit word, and the shift back down extends the
            // sign: FF FF FF becomes -1, not 16777215.
            int32_t v = int32_t(uint32_t(b[0]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 24) >> 8;
            out[c] = float(v) / 8388608.0f;
            break;
        }
        case 32: {
            float f;
            // 32-bit samples are taken as floats, not integers.
            std::memcpy(&f, b, 4);
            // Nothing that is not a finite sample enters the mix.
            out[c] = std::isfinite(f) ? (f > 8.0f ? 8.0f : f < -8.0f ? -8.0f : f) : 0.0f;
            break;
        }
        default: return false;
        }
    }
    return true;
}

// Frames count from the start of the double buffer, so the division gives half 0 or 1.
bool HalfReady(const TapePlayerSlot* s, int32_t frame) { return Load(s->halfFilled[frame / s->framesPerHalf]) != 0; }

// Renders one block by covering the file positions from pos to pos + n * speed. It turns the
// frames there into half-frame steps in work, then averages the steps that fall under each output
// sample. Returns the slot's channel count, or 0 if nothing was mixed.
int32_t RenderSlot(TapePlayer* p, TapePlayerSlot* s, PlanarBufferSet* out) {
    const int32_t n = p->block;
    const double speed = s->speed < 8.0 ? s->speed : 8.0;
    double start = s->pos;
    double end = start + n * speed;
    bool atEnd = false;
    if (end >= s->lengthFrames) {
        end = s->lengthFrames;
        atEnd = true;
    }
    const int64_t base = int64_t(std::floor(start));
    // Whole frames used up by this block. From 100.0 with 512 samples at speed 0.91875 the end is
    // 570.4, so k is 470.
    int64_t k = int64_t(std::floor(end)) - base;
    const int32_t ch = s->channels;
    // An end inside a frame needs that frame as well: in the example 471 frames are read but only
    // 470 consumed.
    const bool peek = end > std::floor(end) && !atEnd;
    // Checks the halves holding the first and last frame needed; the modulo wraps from half 1 to
    // half 0.
    bool ready = k > 0 && HalfReady(s, s->readFrame) && HalfReady(s, int32_t((s->readFrame + k - 1 + (peek ? 1 : 0)) % s->framesBoth));
    if ((k + 2) * 2 * ch > p->workFloats) ready = false;
    if (!ready) {
        // pos and readFrame stay where they are, so a late buffer delays the file instead of
        // skipping part of it.
        if (k > 0) ++p->lateBuffers;
        s->fadeGain = 1.0;
        s->fadeStep = 0.0;
        if (atEnd && k <= 0) Store(s->state, ST_STOPPED);
        return 0;
    }
    float* w = p->work;
    float x[8];
    int64_t frames = k + (peek ? 1 : 0);
    for (int64_t f = 0; f < frames; ++f) {
        if (!FrameAt(s, s->readFrame, x)) return 0;
        for (int c = 0; c < ch; ++c) {
            // Each frame gives two steps, the midpoint from the previous frame and then the frame
            // itself, which doubles the resolution by linear interpolation.
            w[(2 * f) * ch + c] = 0.5f * (x[c] + s->prevFrame[c]);
            w[(2 * f + 1) * ch + c] = x[c];
        }
        // The peeked frame is not consumed: the next block reads it again as its first frame, with
        // the same prevFrame before it.
        if (f < k) {
            std::memcpy(s->prevFrame, x, sizeof(float) * size_t(ch));
            int32_t next = s->readFrame + 1;
            // Passing a half's last frame hands it back to the loader. prevFrame already holds the
            // one sample still needed from it.
            if (next == s->framesPerHalf || next == s->framesBoth) Store(s->halfFilled[s->readFrame / s->framesPerHalf], 0);
            s->readFrame = next == s->framesBoth ? 0 : next;
        }
    }
    const int64_t steps = 2 * frames;
    s->pos = end;
    s->posInt = int32_t(end);
    // Box integration of the half-frame steps over n equal boxes of the window start..end.
    const double box = (end - start) / n;
    double gain = s->fadeGain;
    for (int32_t i = 0; i < n; ++i) {
        // Box edges in half-frame steps from base. With start 100.5 and box 0.75, sample 0 covers
        // 1.0 to 2.5: all of step 1 and half of step 2, divided by the width 1.5.
        double a = 2.0 * (start + i * box - double(base));
        double b = 2.0 * (start + (i + 1) * box - double(base));
        float acc[8] = {};
        int64_t h0 = int64_t(std::floor(a));
        // The steps limit stops rounding in b from reading beyond the filled part of work.
        for (int64_t h = h0; h < steps && double(h) < b; ++h) {
            double lo = double(h) > a ? double(h) : a;
            double hi = double(h + 1) < b ? double(h + 1) : b;
            float wgt = float(hi - lo);
            if (wgt <= 0.0f) continue;
            for (int c = 0; c < ch; ++c) acc[c] += wgt * w[h * ch + c];
        }
        const float scale = float(b - a) > 0.0f ? float(gain) * s->gain / float(b - a) : 0.0f;
        for (int c = 0; c < ch; ++c) {
            // Routes are 1-based output channels; 0 mutes the file channel.
            int32_t r = s->route[c];
            if (r > 0 && r <= out->channels) out->channel[r - 1][i] += acc[c] * scale;
        }
        gain += s->fadeStep;
        if (gain < 0.0) gain = 0.0;
        if (gain > 1.0) gain = 1.0;
    }
    s->fadeGain = gain;
    int32_t st = Load(s->state);
    if (st == ST_STARTING || st == ST_FADING) {
        s->fadeCount -= n;
        if (st == ST_STARTING && s->fadeCount <= 0) {
            s->fadeGain = 1.0;
            s->fadeStep = 0.0;
            Store(s->state, ST_PLAYING);
        } else if (st == ST_FADING && s->fadeCount < 1) {
            Store(s->state, ST_STOPPED);
        }
    }
    if (atEnd) Store(s->state, ST_STOPPED);
    return ch;
}

// Only a starting or playing slot takes a fade, so a second request cannot lengthen one already
// running.
void TakeFade(TapePlayer* p, const PlayerFade& f) {
    if (f.command != 2) return;
    TapePlayerSlot* s = &p->slots[f.slot & 1];
    int32_t st = Load(s->state);
    if (st != ST_STARTING && st != ST_PLAYING) return;
    Store(s->state, ST_FADING);
    s->startPos = s->pos;
    // Whole blocks again: 250 ms at 48000 Hz is 12000 samples, and with a block of 512 that gives
    // 24 blocks, or 12288.
    int64_t length = int64_t(p->block) * (f.samples / p->block + 1);
    // Falls from the present gain, so a slot caught during its fade-in does not jump to full level
    // first.
    if (length > 1) s->fadeStep = -s->fadeGain / double(length);
    s->fadeCount = int32_t(length);
}

}  // namespace

TapePlayer* PLAYER_Create(int32_t rate, int32_t block) {
    if (rate < 100 || block < 1) return nullptr;
    TapePlayer* p = static_cast<TapePlayer*>(std::calloc(1, sizeof(TapePlayer)));
    if (!p) return nullptr;
    p->rate = rate;
    p->invRate = 1.0 / rate;
    p->maxChannels = 8;
    p->block = block;
    p->fadeInMs = 1.0f;
    p->fadeOutMs = 250.0f;
    p->outChannels = 2;
    for (int c = 0; c < 8; ++c) p->route[c] = c + 1;
    // Eight channels at eight times the engine rate: every file the render accepts fits.
    p->workFloats = 2 * 8 * (8 * block + 4);
    p->work = static_cast<float*>(std::calloc(size_t(p->workFloats), sizeof(float)));
    if (!p->work || RECQ_Init(&p->commands, sizeof(PlayerCommand), 8) != 0 ||
        RECQ_Init(&p->fades, sizeof(PlayerFade), 8) != 0 || RECQ_Init(&p->events, sizeof(PlayerFade), 8) != 0) {
        RECQ_Free(&p->commands), RECQ_Free(&p->fades), RECQ_Free(&p->events);
        std::free(p->work);
        std::free(p);
        return nullptr;
    }
    // Must be set before the thread starts, since PlayerThread leaves its loop as soon as run is
    // not 1.
    p->run = 1;
    if (PLAT_ThreadStart(&p->thread, PlayerThread, p, PLAT_PRIORITY_BELOW_NORMAL) != 0) {
        RECQ_Free(&p->commands), RECQ_Free(&p->fades), RECQ_Free(&p->events);
        std::free(p->work);
        std::free(p);
        return nullptr;
    }
    return p;
}

int32_t PLAYER_Destroy(TapePlayer* p) {
    if (!p) return -1;
    PLAYER_FadeOut(p, 10.0f);
    PLAT_Sleep(10);
    // From here PLAYER_Render turns new calls away with -2; the loop below gives a render in
    // progress up to a second to finish.
    Store(p->closing, 1);
    for (int i = 0; i < 100 && Load(p->rendering); ++i) PLAT_Sleep(10);
    Store(p->run, 0);
    // The loader touches the player until it ends: never free it while it may run.
    PLAT_ThreadJoin(&p->thread, PLAT_WAIT_FOREVER);
    RECQ_Free(&p->commands);
    RECQ_Free(&p->fades);
    RECQ_Free(&p->events);
    std::free(p->work);
    std::memset(p, 0, sizeof *p);
    std::free(p);
    return 0;
}

// Returns 1 if the file was already sounding when asked, else 0. The load is posted in both cases.
int32_t PLAYER_Play(TapePlayer* p, const char16_t* path, int32_t play) {
    if (!p) return -1;
    if (!path || !path[0]) return -2;
    int32_t result = 0;
    for (TapePlayerSlot& s : p->slots)
        if (s.path[0] && SamePath(s.path, path) && Load(s.state) != ST_STOPPED) result = 1;
    PlayerCommand c{};
    CopyPath(c.path, path);
    c.command = CMD_LOAD;
    c.value = play;
    RECQ_Post(&p->commands, &c);
    return result;
}

int32_t PLAYER_PlayCurrent(TapePlayer* p) {
    if (!p) return 0;
    TapePlayerSlot* cur = Current(p);
    if (!cur) return 0;
    PlayerCommand c{};
    CopyPath(c.path, cur->path);
    c.command = CMD_PLAY_CURRENT;
    RECQ_Post(&p->commands, &c);
    return 1;
}

int32_t PLAYER_Stop(TapePlayer* p) {
    if (!p) return -1;
    PlayerCommand c{};
    c.command = CMD_STOP;
    RECQ_Post(&p->commands, &c);
    return 0;
}

static int32_t PLAYER_PostSeek(TapePlayer* p, int32_t ms, int32_t command) {
    TapePlayerSlot* cur = Current(p);
    if (!cur) return -3;
    if (ms < 0) ms = 0;
    if (ms > cur->lengthMs) ms = cur->lengthMs;
    PlayerCommand c{};
    c.command = command;
    c.value = ms;
    // Converted at the file's own rate: 1500 ms at 44100 Hz is frame 66150.
    c.frame = int64_t(ms * 0.001 * cur->info.sampleRate);
    RECQ_Post(&p->commands, &c);
    return 0;
}

// Returns 0 even when no file is loaded; PLAYER_SeekPlay is the one that tells the two apart.
int32_t PLAYER_Seek(TapePlayer* p, int32_t ms) {
    if (!p) return -1;
    PLAYER_PostSeek(p, ms, CMD_SEEK);
    return 0;
}

int32_t PLAYER_SeekPlay(TapePlayer* p, int32_t ms) {
    if (!p) return 0;
    return PLAYER_PostSeek(p, ms, CMD_SEEK_PLAY) == 0 ? 1 : 0;
}

int32_t PLAYER_FadeOut(TapePlayer* p, float ms) {
    if (!p) return -1;
    // Both slots are asked, because during a crossfade either may be sounding.
    for (int32_t slot = 0; slot < 2; ++slot) {
        PlayerFade f{2, slot, int64_t(double(p->rate) * ms * 0.001)};
        RECQ_Post(&p->fades, &f);
    }
    return 0;
}

int32_t PLAYER_Render(PlanarBufferSet* out, const int32_t routing[8], TapePlayerStatus* status, TapePlayer* p) {
    if (!p || Load(p->closing)) return -2;
    Store(p->rendering, 1);
    PlayerFade f;
    for (int i = 0; i < 8; ++i) {
        // Events are looked at only once fades is empty. At most eight are taken per buffer, and
        // the rest wait for the next.
        if (RECQ_Take(&p->fades, &f) == 0 || RECQ_Take(&p->events, &f) == 0) TakeFade(p, f);
        else break;
    }
    TapePlayerSlot* cur = Current(p);
    TapePlayerStatus st{};
    if (cur) {
        st.lengthMs = Load(cur->lengthMs);
        st.positionMs = int32_t(LoadD(cur->pos) * LoadD(cur->msPerFrame));
    }
    int32_t most = 0;
    for (TapePlayerSlot& s : p->slots) {
        if (Load(s.state) == ST_STOPPED) continue;
        // The caller's routing replaces the route set by StartSlot, so a change takes effect with
        // the next buffer.
        std::memcpy(s.route, routing, sizeof s.route);
        int32_t ch = RenderSlot(p, &s, out);
        if (ch > most) most = ch;
        // Only the current slot counts as playing; the one fading out beneath it is mixed but not
        // reported.
        if (&s == cur && Load(s.state) != ST_FADING && Load(s.state) != ST_STOPPED) {
            st.playing = 1;
            st.lengthMs = Load(s.lengthMs);
            st.positionMs = int32_t(LoadD(s.pos) * LoadD(s.msPerFrame));
        }
    }
    st.loadError = Load(p->loadError);
    if (status) *status = st;
    Store(p->rendering, 0);
    return most;
}
