// The tape recorder: ring feed on the engine thread, drain, conversion and files on the
// writer thread, commands from the GUI thread.
#include "engine/recorder.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/planar_buffers.h"
#include "engine/fifo/sample_format.h"
#include "foundation/file.h"
#include "foundation/system.h"
#include "foundation/text.h"

namespace {

// In bus mode Feed reads io->channel[34 + 8 * bus + c], so bus 0 starts at 34 and the highest
// index, bus 7 with channel 7, is 97. The planar set has to be at least that long.
enum : std::int32_t { kEngineFirstBus = 34 };

template <typename T> T Load(T* word)
{
    return std::atomic_ref<T>(*word).load(std::memory_order_acquire);
}
// Pairs with Load: whatever a thread wrote before this release store is visible to the thread that
// loads the new value. The ring samples have no other protection, so they must be complete before
// their full flag is stored.
template <typename T> void Store(T* word, T value)
{
    std::atomic_ref<T>(*word).store(value, std::memory_order_release);
}

// Each failure becomes -1, and Drain looks at the byte count only after a 0, so a failed query
// does not end a recording.
std::int32_t SystemFreeBytes(void*, const char16_t* root, std::int64_t* bytes)
{
    return PLAT_DiskFreeBytes(root, bytes) == 0 ? 0 : -1;
}

// The remainder of a negative number stays negative in C++, hence the second step. With 12 ring
// blocks, 12 becomes 0 and -1 becomes 11, which StopButton relies on when it steps back from block
// 0.
std::int32_t Wrap(const TapeRecorder* r, std::int32_t block)
{
    block %= r->ringBlocks;
    return block < 0 ? block + r->ringBlocks : block;
}

// The text goes in before the flag, so a thread that sees the error bit through Load also sees the
// finished message.
void SetError(TapeRecorder* r, const char* text)
{
    std::snprintf(r->errorText, sizeof r->errorText, "%s", text);
    std::uint32_t s = Load(&r->state);
    Store(&r->state, s | RECSTATE_ERROR);
}

void ClearLowState(TapeRecorder* r)
{
    std::atomic_ref<std::uint32_t>(r->state).fetch_and(0xFFFF0000u, std::memory_order_acq_rel);
}

std::int32_t WideLength(const char16_t* s)
{
    std::int32_t n = 0;
    while (s[n]) n++;
    return n;
}

// Appends ASCII or UTF-16 text to a path of RECORDER_PATH_CHARS, cutting at 1,023.
void AppendAscii(char16_t* path, const char* text)
{
    std::int32_t n = WideLength(path);
    while (*text && n < RECORDER_PATH_CHARS - 1) path[n++] = static_cast<unsigned char>(*text++);
    path[n] = 0;
}

void AppendWide(char16_t* path, const char16_t* text)
{
    std::int32_t n = WideLength(path);
    while (*text && n < RECORDER_PATH_CHARS - 1) path[n++] = *text++;
    path[n] = 0;
}

// The volume root of a directory for the free-space check: "C:\" of "C:\a\b", "\\s\share\"
// of "\\s\share\a"; empty for anything else (the check is then skipped).
void ComputeRoot(const char16_t* dir, char16_t* root)
{
    root[0] = 0;
    std::int32_t n = WideLength(dir);
    // Index of the last character to keep. "C:\a\b" gives 2 and copies three characters; a
    // relative path such as "a\b" leaves it at -1 and the root empty.
    std::int32_t end = -1;
    if (n >= 2 && dir[1] == u':') {
        for (std::int32_t i = 2; i < n; i++)
            if (dir[i] == u'\\') { end = i; break; }
    } else if (n >= 2 && dir[0] == u'\\' && dir[1] == u'\\') {
        for (std::int32_t i = 3; i < n; i++)
            if (dir[i] == u'\\') { end = i; break; }
    }
    // A path from the root of the current drive ("\a\b") asks that root.
    if (n >= 1 && dir[0] == u'\\' && (n == 1 || dir[1] != u'\\')) end = 0;
    if (end < 0) return;
    for (std::int32_t i = 0; i <= end; i++) root[i] = dir[i];
    root[end + 1] = 0;
}

// The text fields have fixed widths and are copied without a terminator: exactly 10 characters of
// date and 8 of time. The modulo operations hold the numbers to those widths.
void FillBwf(TapeRecorder* r, const char16_t* path, const AudioFileRequest* req, const PlatLocalTime* t,
             BwfDescription* d)
{
    std::memset(d, 0, sizeof *d);
    std::memcpy(d->description, r->options.bwfDescription, 256);
    std::memcpy(d->originator, r->options.bwfOriginator, 32);
    std::memcpy(d->originatorReference, r->options.bwfOriginatorReference, 32);
    char text[16];
    std::snprintf(text, sizeof text, "%04i-%02i-%02i", t->year % 10000, t->month % 100, t->day % 100);
    std::memcpy(d->originationDate, text, 10);
    std::snprintf(text, sizeof text, "%02i.%02i.%02i", t->hour % 100, t->minute % 100, t->second % 100);
    std::memcpy(d->originationTime, text, 8);
    // The start time counted in samples since midnight, computed in 64 bits and split in two.
    // 23:59:59 at 96,000 Hz is 86,399 * 96,000 = 8,294,304,000, stored as high word 1 and low word
    // 3,999,336,704.
    std::uint64_t ref = static_cast<std::uint64_t>(t->hour * 3600 + t->minute * 60 + t->second) * req->rate;
    d->timeReferenceLow = static_cast<std::uint32_t>(ref);
    d->timeReferenceHigh = static_cast<std::uint32_t>(ref >> 32);
    d->version = 1;
    char ansiPath[1021];
    STR_WideToAnsi(ansiPath, path, sizeof ansiPath);
    const char* mode = req->channels == 1 ? "mono" : req->channels == 2 ? "stereo" : "";
    std::snprintf(d->codingHistory, sizeof d->codingHistory,
                  "Record on Sonderix Tamsel (Version : 3.0.1.3)\r\n%sA=PCM,F=%i,W=%i,M=%s,T=original,\r\n",
                  ansiPath, static_cast<int>(req->rate), static_cast<int>(req->bits), mode);
}

// Each pointer is cleared after its free, so this can run after a half-finished OpenFiles and
// again from FreeRecorder without freeing anything twice.
void FreeFileBuffers(TapeRecorder* r)
{
    std::free(r->outBuffer);
    std::free(r->trackBuffer);
    std::free(r->convertOut);
    r->outBuffer = r->trackBuffer = nullptr;
    r->convertOut = nullptr;
    for (float*& w : r->work) {
        std::free(w);
        w = nullptr;
    }
}

// Also the cleanup for a failed OpenFiles, so it goes by the open flags and accepts buffers that
// were never allocated. Zeroing the file records afterwards clears those flags for the next
// recording.
void CloseFiles(TapeRecorder* r)
{
    if (r->mixFile.open) AUDFILE_Close(&r->mixFile);
    for (AudioFile& f : r->trackFile)
        if (f.open) AUDFILE_Close(&f);
    std::memset(static_cast<void*>(&r->mixFile), 0, sizeof r->mixFile);
    std::memset(static_cast<void*>(r->trackFile), 0, sizeof r->trackFile);
    FreeFileBuffers(r);
    r->multitrackOn = 0;
}

// Runs on the writer thread and returns 0 or a negative code. On failure it leaves what it has
// already allocated in the record, and the caller must call CloseFiles to release it.
std::int32_t OpenFiles(TapeRecorder* r, const PlatLocalTime* t)
{
    PLAT_CritSecEnter(r->lock);
    // The private copy is taken under the lock, so RECORDER_SetOptions cannot change the path or
    // format halfway through. Later changes to the shared options do not reach the format of this
    // recording.
    std::memcpy(&r->options, &g_recorderOptions, sizeof r->options);
    PLAT_CritSecLeave(r->lock);
    RecorderOptions* o = &r->options;
    r->multitrackOn = 0;
    std::memset(static_cast<void*>(&r->mixFile), 0, sizeof r->mixFile);
    // The options arrive as a raw memory copy from the caller. Forcing the terminators keeps
    // WideLength and the append helpers inside the arrays.
    o->directory[RECORDER_PATH_CHARS - 1] = 0;
    o->prefix[RECORDER_PREFIX_CHARS - 1] = 0;
    FILE_CreatePath(o->directory);
    ComputeRoot(o->directory, r->root);

    char16_t path[RECORDER_PATH_CHARS] = {};
    AppendWide(path, o->directory);
    std::int32_t n = WideLength(path);
    if (n && path[n - 1] != u'\\') AppendAscii(path, "\\");
    char name[96];
    std::snprintf(name, sizeof name, "%04i-%02i-%02i at %02ih%02im%02is", t->year, t->month, t->day, t->hour,
                  t->minute, t->second);
    if (o->prefix[0]) {
        AppendWide(path, o->prefix);
        AppendAscii(path, " ");
    } else {
        AppendAscii(path, "Record ");
    }
    AppendAscii(path, name);
    char16_t ext[4];
    AUDFILE_GetTypeExtension(o->fileType, ext);
    AppendAscii(path, ".");
    AppendWide(path, ext);
    std::memcpy(o->currentPath, path, sizeof path);

    AudioFileRequest req;
    std::memset(&req, 0, sizeof req);
    req.type = o->fileType;
    req.flags = o->fileType == AUDFILE_TYPE_BWF ? 0x80000001u : 0;
    // Zero stands for the engine rate. Only the private copy is filled in, so the shared option
    // stays zero and follows the engine again at the next start.
    if (o->targetRate == 0) o->targetRate = r->rate;
    req.rate = static_cast<std::uint32_t>(o->targetRate);
    // The same 2 to 8 clamp is applied in Feed. The two must agree, because Drain copies this many
    // ring channels and Feed fills its own count of them.
    std::int32_t channels = o->channels < 2 ? 2 : o->channels > 8 ? 8 : o->channels;
    o->channels = channels;
    req.channels = channels;
    req.mp3Kbps = o->kbps;
    switch (o->bitDepthCode) {
    case 1: req.bits = 8; req.kind = AUDFILE_KIND_UNSIGNED8; break;
    case 2: req.bits = 16; break;
    case 4: req.bits = 32; req.kind = AUDFILE_KIND_FLOAT; break;
    default: req.bits = 24; break;
    }
    // The call gets the request by pointer and may alter it, so rate and sample format are read
    // back from it below instead of from the options. Buffer sizes and the encoder then match what
    // the file is created with.
    AUDFILE_AdjustRequest(&req);
    AudioFormatCode code;
    AUDFILE_GetFormatCode(&req, &code);
    r->fileRate = static_cast<std::int32_t>(req.rate);
    r->fileChannels = channels;
    switch (req.bits) {
    case 8: r->sampleCode = kSampleU8; break;
    case 16: r->sampleCode = kSampleS16; break;
    case 32: r->sampleCode = kSampleF32; break;
    default: r->sampleCode = kSampleS24; break;
    }
    r->bytesPerSample = SMP_SampleBytes(r->sampleCode);
    r->bytesPerFrame = r->bytesPerSample * channels;
    if (r->fileRate < 1) {
        std::snprintf(r->errorText, sizeof r->errorText, "Failed to Create Audio File.");
        return -10;
    }

    for (std::int32_t c = 0; c < channels; c++) {
        // Drain adds one block at a time and empties a second as soon as it is complete. At 44,100
        // Hz with blocks of 512 the fill peaks at 44,099 + 512 = 44,611 samples, within the 45,124
        // allocated.
        r->work[c] = static_cast<float*>(std::calloc(static_cast<size_t>(r->rate + 2 * r->block), sizeof(float)));
        if (!r->work[c]) {
            std::snprintf(r->errorText, sizeof r->errorText, "No enough memory for stack buffer.");
            return -4;
        }
    }
    const size_t outFrames = static_cast<size_t>(r->block + r->fileRate);
    r->outBuffer = static_cast<std::uint8_t*>(std::malloc(outFrames * r->bytesPerFrame));
    r->trackBuffer = static_cast<std::uint8_t*>(std::malloc(outFrames * r->bytesPerSample));
    if (!r->outBuffer || !r->trackBuffer) {
        std::snprintf(r->errorText, sizeof r->errorText, "No enough memory for temporary buffer.");
        return -5;
    }
    r->convertOut = static_cast<float*>(std::calloc(static_cast<size_t>(r->fileRate + 256), sizeof(float)));
    if (!r->convertOut) {
        std::snprintf(r->errorText, sizeof r->errorText, "No enough memory for temporary buffer.");
        return -6;
    }
    // WriteSecond makes the same comparison of rates, so the converters are used only when they
    // were set up here.
    if (r->fileRate != r->rate)
        for (std::int32_t c = 0; c < channels; c++)
            if (RESAMPLER_Init(&r->converters[c], r->rate, r->fileRate) != 0) {
                std::snprintf(r->errorText, sizeof r->errorText, "No enough memory for temporary buffer.");
                return -6;
            }

    FillBwf(r, path, &req, t, &req.bwf);
    if (AUDFILE_Create(&r->mixFile, path, &req) != 0 || !r->mixFile.open) {
        std::snprintf(r->errorText, sizeof r->errorText, "Failed to Create Audio File.");
        return -10;
    }
    r->maxDataBytes = AUDFILE_GetMaxDataBytes(&r->mixFile);
    std::memset(static_cast<void*>(r->trackFile), 0, sizeof r->trackFile);

    if (o->mode & RECMODE_MULTITRACK) {
        AudioFileRequest track = req;
        track.channels = 1;
        // MP3 applies to the mix file alone; its tracks are written as BWF, with the sample format
        // and rate of the mix request.
        if (track.type == AUDFILE_TYPE_MP3) {
            track.type = AUDFILE_TYPE_BWF;
            track.flags = 0x80000001u;
        }
        r->multitrackOn = 1;
        char16_t stem[RECORDER_PATH_CHARS];
        std::memcpy(stem, path, sizeof stem);
        // Cuts the extension at the last dot, giving "name_Track1." and so on. Stopping at the
        // backslash keeps a dot in a folder name from being taken for the extension.
        for (std::int32_t i = WideLength(stem) - 1; i >= 0 && stem[i] != u'\\'; i--)
            if (stem[i] == u'.') {
                stem[i] = 0;
                break;
            }
        for (std::int32_t j = 1; j <= channels; j++) {
            char16_t trackPath[RECORDER_PATH_CHARS];
            std::memcpy(trackPath, stem, sizeof trackPath);
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "_Track%i.", static_cast<int>(j));
            AppendAscii(trackPath, suffix);
            AUDFILE_GetTypeExtension(track.type, ext);
            AppendWide(trackPath, ext);
            FillBwf(r, trackPath, &track, t, &track.bwf);
            // The result is not checked here. WriteSecond passes over a track whose open flag is
            // clear, so the mix and the other tracks go on without it.
            AUDFILE_Create(&r->trackFile[j - 1], trackPath, &track);
        }
    }
    return 0;
}

// One second (workCount real samples, the rest silence) converted and written.
void WriteSecond(TapeRecorder* r)
{
    const std::int32_t channels = r->fileChannels;
    const bool convert = r->fileRate != r->rate;
    std::int32_t frames = r->fileRate;
    // A short last second is scaled to the file rate and rounded. 24,000 samples at 48,000 Hz
    // become 22,050 frames at 44,100 Hz. The product is 64-bit because rate times rate can exceed
    // 32 bits.
    if (r->workCount < r->rate)
        frames = static_cast<std::int32_t>((static_cast<std::int64_t>(r->workCount) * r->fileRate + r->rate / 2) / r->rate);
    for (std::int32_t c = 0; c < channels; c++) {
        float* src = r->work[c];
        if (r->workCount < r->rate)
            std::memset(src + r->workCount, 0, static_cast<size_t>(r->rate - r->workCount) * sizeof(float));
        // The converter is given a full second in and out even for a partial one, with the silence
        // added above as filler; the frames limit then keeps the filler out of the file.
        if (convert) {
            RESAMPLER_Process(&r->converters[c], src, r->rate, r->convertOut, r->fileRate);
            src = r->convertOut;
        }
        // Channels are interleaved one at a time: in 16-bit stereo, channel 1 starts at byte 2 and
        // advances 4 bytes per frame.
        std::uint8_t* p = r->outBuffer + c * r->bytesPerSample;
        for (std::int32_t i = 0; i < frames; i++, p += r->bytesPerFrame) SMP_Encode(p, r->sampleCode, src[i]);
    }
    // A tiny remainder can round to nothing: 2 samples at 48,000 Hz make 0 frames at 8,000 Hz.
    if (frames <= 0) return;
    // The tracks take their samples before the mix file is written: an AIFF write turns the
    // bytes of the buffer around.
    if (r->multitrackOn)
        for (std::int32_t c = 0; c < channels; c++) {
            if (!r->trackFile[c].open) continue;
            const std::uint8_t* p = r->outBuffer + c * r->bytesPerSample;
            std::uint8_t* q = r->trackBuffer;
            for (std::int32_t i = 0; i < frames; i++, p += r->bytesPerFrame, q += r->bytesPerSample)
                std::memcpy(q, p, static_cast<size_t>(r->bytesPerSample));
            AUDFILE_Write(&r->trackFile[c], r->trackBuffer, static_cast<std::uint32_t>(frames * r->bytesPerSample));
        }
    if (Load(&r->state) & RECSTATE_ERROR) return;
    const std::int64_t bytes = static_cast<std::int64_t>(frames) * r->bytesPerFrame;
    // The limit is tested before writing, so a second that would pass it is left out of the mix
    // whole. The error bit then makes Drain discard later blocks, while the files stay open until
    // a command or shutdown closes them.
    if (r->mixFile.info.dataBytes + bytes > r->maxDataBytes) {
        SetError(r, "Error: file size too big");
        return;
    }
    if (AUDFILE_Write(&r->mixFile, r->outBuffer, static_cast<std::uint32_t>(bytes)) != 0)
        SetError(r, "Error: write failure");
}

// Takes the blocks from readBlock up to (not including) end; final also writes the partial
// last second.
void Drain(TapeRecorder* r, std::int32_t end, bool final)
{
    const std::int32_t channels = r->fileChannels;
    // Nothing is taken when end already equals readBlock, so a completely full ring needs two
    // calls. The guard bounds the loop to about one turn of the ring should end never be met.
    for (std::int32_t guard = 0; r->readBlock != end && guard <= r->ringBlocks; guard++) {
        const std::int32_t b = r->readBlock;
        // Tested again for each block, because WriteSecond can raise an error midway. The
        // remaining blocks are then released unwritten, which keeps the ring free for the engine
        // thread.
        const bool writing = Load(&r->filesOpen) == 1 && !(Load(&r->state) & RECSTATE_ERROR);
        if (writing && Load(&r->blockFull[b])) {
            for (std::int32_t c = 0; c < channels; c++)
                std::memcpy(r->work[c] + r->workCount, r->ring[c] + static_cast<size_t>(b) * r->block,
                            static_cast<size_t>(r->block) * sizeof(float));
            r->workCount += r->block;
            if (r->workCount >= r->rate) {
                // The surplus moves to the front as the start of the next second. At 44,100 Hz
                // with blocks of 512, the 87th block brings the count to 44,544, so 444 samples
                // carry over. The count is set to exactly one second meanwhile, so WriteSecond
                // adds no silence.
                const std::int32_t left = r->workCount - r->rate;
                r->workCount = r->rate;
                WriteSecond(r);
                for (std::int32_t c = 0; c < channels; c++)
                    std::memmove(r->work[c], r->work[c] + r->rate, static_cast<size_t>(left) * sizeof(float));
                r->workCount = left;
            }
        }
        // Clearing the flag hands the block back to the engine thread, which may overwrite it at
        // once, so it must follow the copy above.
        Store(&r->blockFull[b], static_cast<std::uint8_t>(0));
        r->readBlock = Wrap(r, b + 1);
    }
    const bool open = Load(&r->filesOpen) == 1;
    if (final) {
        if (open && r->workCount > 0 && !(Load(&r->state) & RECSTATE_ERROR)) WriteSecond(r);
        r->workCount = 0;
    } else if (open && !(Load(&r->state) & RECSTATE_ERROR)) {
        // Between drains the header is brought up to date with the data written so far, not only
        // when the file is closed.
        AUDFILE_UpdateHeader(&r->mixFile);
    }
    if (open && !(Load(&r->state) & RECSTATE_ERROR) && r->root[0] && g_recorderSys.freeBytes) {
        // Below 1,048,576 free bytes the recording goes into error. An empty root or a null
        // freeBytes function skips the check.
        std::int64_t freeBytes = 0;
        if (g_recorderSys.freeBytes(g_recorderSys.context, r->root, &freeBytes) == 0 && freeBytes < 1048576)
            SetError(r, "Error: disk full");
    }
}

// Blocks filled and not yet taken. A ring filled all the way round has the engine's next
// block equal to the writer's: the full flag of that block tells it from an empty ring.
std::int32_t Pending(TapeRecorder* r)
{
    const std::int32_t pending = Wrap(r, Load(&r->writeBlock) - r->readBlock);
    if (pending == 0 && Load(&r->blockFull[r->readBlock])) return r->ringBlocks;
    return pending;
}

// filesOpen is cleared last, so RECORDER_FilesOpen reports 1 until the remaining blocks are
// written and the files closed. After a failed start no file is open and this does nothing.
void StopFiles(TapeRecorder* r, std::int32_t end)
{
    if (Load(&r->filesOpen)) {
        ClearLowState(r);
        Drain(r, end, true);
        CloseFiles(r);
        Store(&r->filesOpen, 0);
    }
}

void WriterThread(void* argument)
{
    TapeRecorder* r = static_cast<TapeRecorder*>(argument);
    while (Load(&r->run) == 1) {
        RecorderCommand cmd;
        if (RECQ_Take(&r->commands, &cmd) == 0) {
            if (cmd.command == RECORDER_COMMAND_START) {
                // The start block was noted when the button was pressed. Older blocks are
                // released, but those fed while the command waited stay in the ring and become the
                // beginning of the file.
                const std::int32_t target = Wrap(r, cmd.block);
                for (std::int32_t i = 0; r->readBlock != target && i <= r->ringBlocks + 1; i++) {
                    Store(&r->blockFull[r->readBlock], static_cast<std::uint8_t>(0));
                    r->readBlock = Wrap(r, r->readBlock + 1);
                }
                r->readBlock = target;
                r->workCount = 0;
                // OpenFiles zeroes the mix file record and overwrites the buffer pointers, so
                // files still open have to be closed first or they would be lost.
                if (Load(&r->filesOpen)) {
                    CloseFiles(r);
                    Store(&r->filesOpen, 0);
                }
                if (OpenFiles(r, &cmd.time) != 0) {
                    CloseFiles(r);
                    // Replaces the whole state, including the recording bit that RecordButton set
                    // early, so Feed turns blocks away again.
                    Store(&r->state, static_cast<std::uint32_t>(RECSTATE_ERROR));
                } else {
                    Store(&r->filesOpen, 1);
                }
            } else if (cmd.command == RECORDER_COMMAND_STOP) {
                // The command names the last recorded block, while Drain takes an end it does not
                // include. A stop with the engine at block 5 posts 4 and drains up to 5.
                StopFiles(r, Wrap(r, cmd.block + 1));
            }
        }
        if (Pending(r) > r->E) {
            // A full ring is drained all the way round (its end equals its start).
            const std::int32_t end = Load(&r->writeBlock);
            if (end == r->readBlock) {
                // The first call takes all blocks but the last, which moves readBlock off the end
                // index; the second takes that last one.
                Drain(r, Wrap(r, end - 1), false);
                Drain(r, end, false);
            } else {
                Drain(r, end, false);
            }
        }
        PLAT_Sleep(20);
    }
    ClearLowState(r);
    StopFiles(r, Load(&r->writeBlock));
    // StopFiles has closed any open files by now, so this only releases blocks left in the ring.
    Drain(r, Load(&r->writeBlock), true);
}

// Takes a partly built record too: Create gets it zeroed, so buffers never allocated are null. The
// writer thread must not be running.
void FreeRecorder(TapeRecorder* r)
{
    for (float*& ring : r->ring) {
        std::free(ring);
        ring = nullptr;
    }
    // The eight planar pointers share one allocation, and the first is its start.
    std::free(r->planar[0]);
    std::free(r->blockFull);
    for (Resampler& c : r->converters) RESAMPLER_Free(&c);
    RECQ_Free(&r->commands);
    if (r->lock) PLAT_CritSecDestroy(&r->lock);
    FreeFileBuffers(r);
    std::free(r);
}

}  // namespace

RecorderSys g_recorderSys = {SystemFreeBytes, nullptr};

TapeRecorder* RECORDER_Create(const RecorderSetup* setup)
{
    if (!setup || setup->rate < 1 || setup->block < 1 || setup->seconds < 1) return nullptr;
    TapeRecorder* r = static_cast<TapeRecorder*>(std::calloc(1, sizeof(TapeRecorder)));
    if (!r) return nullptr;
    r->channels = setup->channels;
    r->rate = setup->rate;
    r->block = setup->block;
    r->seconds = setup->seconds;
    // Blocks in the configured number of seconds, plus one. 44,100 Hz for 2 seconds in blocks of
    // 512 gives 88,200 / 512 + 1 = 173 and a ring of 519. The writer drains once more than a third
    // is waiting, which leaves the rest as slack for slow file calls.
    r->E = static_cast<std::int32_t>(static_cast<std::int64_t>(r->rate) * r->seconds / r->block + 1);
    r->ringBlocks = 3 * r->E;
    r->ringChannels = r->channels < 8 ? r->channels : 8;
    if (r->ringChannels < 2) r->ringChannels = 2;
    bool ok = true;
    // Every one of the eight ring channels exists: the file may ask up to eight.
    for (float*& ring : r->ring) {
        ring = static_cast<float*>(std::calloc(static_cast<size_t>(r->ringBlocks) * r->block, sizeof(float)));
        ok = ok && ring;
    }
    r->blockFull = static_cast<std::uint8_t*>(std::calloc(static_cast<size_t>(r->ringBlocks), 1));
    float* planar = static_cast<float*>(std::calloc(static_cast<size_t>(8) * r->block, sizeof(float)));
    for (int c = 0; c < 8; c++) r->planar[c] = planar ? planar + static_cast<size_t>(c) * r->block : nullptr;
    ok = ok && r->blockFull && planar;
    ok = ok && RECQ_Init(&r->commands, sizeof(RecorderCommand), 16) == 0;
    ok = ok && PLAT_CritSecCreate(&r->lock) == 0;
    if (!ok) {
        FreeRecorder(r);
        return nullptr;
    }
    for (int c = 0; c < 8; c++) {
        DSP_InitLimiterState(&r->limiters[c], r->rate);
        r->converters[c].enabled = 1;
        r->converters[c].step = 1.0f;
        r->converters[c].gain = 1.0f;
    }
    PLAT_CritSecEnter(r->lock);
    g_recorderOptions.engineRate = r->rate;
    std::memcpy(&r->options, &g_recorderOptions, sizeof r->options);
    PLAT_CritSecLeave(r->lock);
    // Must precede the thread start, since WriterThread leaves its loop as soon as it finds run
    // not equal to 1.
    Store(&r->run, 1);
    if (PLAT_ThreadStart(&r->thread, WriterThread, r, PLAT_PRIORITY_BELOW_NORMAL) != 0) {
        FreeRecorder(r);
        return nullptr;
    }
    return r;
}

// The engine and GUI threads must have stopped using the recorder, because the record is freed
// once the writer ends. The writer finishes and closes open files first, for which it gets 10
// seconds.
std::int32_t RECORDER_Destroy(TapeRecorder* r)
{
    if (!r) return -1;
    Store(&r->run, 0);
    if (PLAT_ThreadJoin(&r->thread, 10000) != 0) {
        // The writer is stuck in a file call: it keeps the record, which is left to it.
        return 0;
    }
    FreeRecorder(r);
    return 0;
}

std::int32_t RECORDER_DefaultOptions()
{
    RecorderOptions* o = &g_recorderOptions;
    std::memset(o, 0, sizeof *o);
    char16_t docs[260] = {};
    SYS_GetDocumentsFolderW(docs);
    if (docs[0]) {
        AppendWide(o->directory, docs);
        std::int32_t n = WideLength(o->directory);
        if (o->directory[n - 1] != u'\\') AppendAscii(o->directory, "\\");
        AppendAscii(o->directory, "Sonderix");
    } else {
        AppendAscii(o->directory, "C:\\SonderixRecord");
    }
    o->bitDepthCode = 2;
    o->fileType = AUDFILE_TYPE_BWF;
    o->engineRate = 44100;
    o->targetRate = 0;
    o->channels = 2;
    o->kbps = 192;
    o->mode = 0;
    // Arms all eight strips (bits 0 to 7) and sets bit 16. Feed tests only bits 17 to 23 for a bus
    // and falls back to bus 0.
    o->arm = 0x100FF;
    return 0;
}

// File settings wait for the next start, when OpenFiles copies them, but Feed reads mode, channels
// and arm from the shared options on each block. The engine rate is restored from the recorder
// whatever the caller passed.
std::int32_t RECORDER_SetOptions(TapeRecorder* r, const RecorderOptions* options)
{
    if (!options) return 0;
    if (!r) {
        std::memcpy(&g_recorderOptions, options, sizeof g_recorderOptions);
        return 0;
    }
    PLAT_CritSecEnter(r->lock);
    std::memcpy(&g_recorderOptions, options, sizeof g_recorderOptions);
    g_recorderOptions.engineRate = r->rate;
    PLAT_CritSecLeave(r->lock);
    return 0;
}

std::int32_t RECORDER_RecordButton(TapeRecorder* r)
{
    if (!r) return 0;
    const std::uint32_t s = Load(&r->state);
    if (s & RECSTATE_RECORDING) {
        // While recording, the button toggles pause. The recording bit stays set, so a paused
        // recording can still be stopped.
        Store(&r->state, s ^ RECSTATE_PAUSED);
        return 0;
    }
    RecorderCommand cmd;
    std::memset(&cmd, 0, sizeof cmd);
    cmd.command = RECORDER_COMMAND_START;
    cmd.block = Load(&r->writeBlock);
    PLAT_GetLocalTime(&cmd.time);
    // Counters and state change only if the command was queued; when the post fails, the recorder
    // stays as it was.
    if (RECQ_Post(&r->commands, &cmd) == 0) {
        Store(&r->framesRecorded, static_cast<std::int64_t>(0));
        Store(&r->elapsedMs, 0);
        Store(&r->state, static_cast<std::uint32_t>(RECSTATE_RECORDING));
    }
    return 0;
}

std::int32_t RECORDER_StopButton(TapeRecorder* r)
{
    if (!r || !(Load(&r->state) & RECSTATE_RECORDING)) return -1;
    ClearLowState(r);
    RecorderCommand cmd;
    std::memset(&cmd, 0, sizeof cmd);
    cmd.command = RECORDER_COMMAND_STOP;
    // The block before the engine's next one is the last recorded. If nothing was fed since the
    // start, it lies just before the start block, and the writer has nothing to drain.
    cmd.block = Wrap(r, Load(&r->writeBlock) - 1);
    RECQ_Post(&r->commands, &cmd);
    return 0;
}

std::uint32_t RECORDER_GetState(TapeRecorder* r)
{
    return r ? Load(&r->state) : 0;
}

std::int32_t RECORDER_FilesOpen(TapeRecorder* r)
{
    return r ? Load(&r->filesOpen) : 0;
}

// Runs on the engine thread and takes no lock itself. Paused blocks and calls of the other kind
// return 0 without being stored; negative codes mean the block was not recorded.
std::int32_t RECORDER_Feed(TapeRecorder* r, PlanarBufferSet* io, std::int32_t callKind)
{
    if (!r) return -1;
    if (!r->ring[0] || !r->blockFull) return -3;
    const std::uint32_t s = Load(&r->state);
    if (!(s & RECSTATE_RECORDING)) return -4;
    if (s & RECSTATE_PAUSED) return 0;
    const std::uint32_t mode = Load(&g_recorderOptions.mode);
    const bool busMode = (mode & RECMODE_BUS) != 0;
    // Strip mode accepts only callKind 1 and bus mode only the other kinds, so a call meant for
    // one mode is never recorded in the other.
    if (busMode == (callKind == 1)) return 0;
    std::int32_t count = Load(&g_recorderOptions.channels);
    count = count < 2 ? 2 : count > 8 ? 8 : count;
    if (!io || io->frames != r->block) return -10;
    const std::int32_t wb = r->writeBlock;
    // The writer has not released this block yet. The new audio is dropped and counted, because
    // overwriting would race with the writer's copy.
    if (Load(&r->blockFull[wb])) {
        r->overflowCount++;
        return -20;
    }
    const std::int32_t n = r->block;
    const std::uint32_t arm = Load(&g_recorderOptions.arm);
    if (busMode) {
        std::int32_t bus = 0;
        // The highest armed bus wins: with buses 2 and 5 armed, bus 5 is recorded.
        for (std::int32_t b = 7; b >= 1; b--)
            if (arm & (1u << (16 + b))) {
                bus = b;
                break;
            }
        for (std::int32_t c = 0; c < count; c++) {
            const float* src = io->channel[kEngineFirstBus + 8 * bus + c];
            if (src) std::memcpy(r->planar[c], src, static_cast<size_t>(n) * sizeof(float));
            else std::memset(r->planar[c], 0, static_cast<size_t>(n) * sizeof(float));
        }
    } else {
        // Channel index of each strip's left side, with the right side next to it. The last three
        // strips start 8 apart, and only their first two channels are summed.
        static const std::int32_t kStripLeft[8] = {0, 2, 4, 6, 8, 10, 18, 26};
        for (std::int32_t c = 0; c < 8; c++) std::memset(r->planar[c], 0, static_cast<size_t>(n) * sizeof(float));
        for (std::int32_t strip = 0; strip < 8; strip++) {
            if (!(arm & (1u << strip))) continue;
            const float* left = io->channel[kStripLeft[strip]];
            const float* right = io->channel[kStripLeft[strip] + 1];
            if (!left || !right) continue;
            for (std::int32_t i = 0; i < n; i++) {
                r->planar[0][i] += left[i];
                r->planar[1][i] += right[i];
            }
        }
    }
    static const StripLimiterParams kUnity = {1, 1.0f, 1.0f};
    // Strips are summed into channels 0 and 1 only, so the others hold silence in strip mode and
    // need no limiting.
    const std::int32_t limited = busMode ? count : 2;
    for (std::int32_t c = 0; c < limited; c++) ENGINE_StripLimiter(&kUnity, &r->limiters[c], r->planar[c], n);
    for (std::int32_t c = 0; c < count; c++)
        std::memcpy(r->ring[c] + static_cast<size_t>(wb) * n, r->planar[c], static_cast<size_t>(n) * sizeof(float));
    // The order matters: samples first, then the full flag, then writeBlock. Had writeBlock moved
    // first, the writer could reach a block without its flag and skip it.
    Store(&r->blockFull[wb], static_cast<std::uint8_t>(1));
    const std::int64_t frames = Load(&r->framesRecorded) + n;
    Store(&r->framesRecorded, frames);
    Store(&r->writeBlock, Wrap(r, wb + 1));
    // The engine rate of the options is the recorder's own (written at creation and kept by
    // every options change); the writer's copy of the record is not read here.
    const std::int32_t rate = r->rate;
    // Worked out from the total, so rounding does not build up: 72,000 frames at 48,000 Hz give
    // 1,500 ms.
    if (rate > 1) Store(&r->elapsedMs, static_cast<std::int32_t>(frames * 1000 / rate));
    return 0;
}
