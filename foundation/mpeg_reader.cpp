// MPEG audio reader: the decoder library in feed mode, fed by the reader from the file in
// 20,480-byte blocks, handing out 16-bit signed PCM; silence after the end of the stream.
#include <cstdlib>
#include <cstring>

#include "foundation/file.h"
#include "foundation/media_chunks.h"
#include "foundation/media_library.h"
#include "foundation/media_reader.h"

namespace {

// The decoder's frame-information record (its `long` follows the platform's own width).
struct MpgFrameInfo {
    int32_t version;
    int32_t layer;
    long rate;
    int32_t mode;
    int32_t modeExt;
    int32_t framesize;
    int32_t flags;
    int32_t emphasis;
    int32_t bitrate;
    int32_t abrRate;
    int32_t vbr;
    // Spare room behind the named fields, for a library whose record is longer than these.
    uint8_t spare[64];
};

enum : int32_t {
    MPG_OK = 0,
    MPG_NEED_MORE = -10,
    MPG_NEW_FORMAT = -11,
    MPG_ENC_SIGNED_16 = 0xD0,
};

// The entry points of the loaded library, filled by MEDIAREAD_LoadDecoders and cleared by
// MEDIAREAD_UnloadDecoders. The signatures must match the library's own, because the pointers are
// copied in without a type check.
struct MpgApi {
    void* library;
    int (*init)();
    void (*exit)();
    void* (*create)(const char* decoder, int* error);
    int (*openFeed)(void* h);
    int (*close)(void* h);
    int (*feed)(void* h, const unsigned char* in, size_t size);
    void (*destroy)(void* h);
    int (*getFormat)(void* h, long* rate, int* channels, int* encoding);
    int (*formatNone)(void* h);
    int (*format)(void* h, long rate, int channels, int encodings);
    int (*info)(void* h, MpgFrameInfo* info);
    int (*read)(void* h, void* out, size_t size, size_t* done);
    // decode and scan must be present for the library to be accepted, but nothing here calls them.
    void* decode;
    void* scan;
    long (*length)(void* h);
    long (*feedSeek)(void* h, long sample, int whence, long* inputOffset);  // optional
    int32_t available;
};

// Shared by all readers. It starts as zeros, so MPGREAD_Open refuses files until a library has
// been loaded.
MpgApi g_mpg;

constexpr int32_t kFeedBytes = 20480;

}  // namespace

// One open stream. File bytes go through feedBuffer into the decoder, and decoded samples wait in
// pcmBuffer until MPGREAD_Read takes them. The reader owns the file, the decoder and both buffers,
// and MPGREAD_Free releases them.
struct MpegReader {
    MediaWaveFormat format;
    PlatFile* file;
    void* decoder;
    uint8_t* feedBuffer;
    int32_t feedSize;
    uint8_t* pcmBuffer;
    int32_t pcmSize;
    int32_t pcmFilled;
    // The unread samples are the last pcmLeft bytes of the first pcmFilled bytes in pcmBuffer.
    int32_t pcmLeft;
    int32_t samplesPerFrame;
    int32_t frameBytes;
    int64_t fileBytes;
    int64_t dataStart;  // file offset of the audio (after leading tags); the decoder's offset 0
    int64_t dataBytes;
    int64_t frames;
    int64_t bytesFed;   // file bytes fed since dataStart
    int32_t ended;
    int32_t variable;   // variable bit rate: seeks decode from the start to land exactly
};

int32_t MEDIAREAD_MpegAvailable() { return g_mpg.available; }

int32_t MEDIAREAD_LoadDecoders() {
    if (g_mpg.library) return 0;
    MpgApi api{};
    api.library = MEDIALIB_OpenMpeg();
    if (api.library) {
        void* l = api.library;
        void* p;
        // Copying the pointer's bytes avoids a cast between object and function pointers, which
        // C++ does not guarantee.
        p = MEDIALIB_Symbol(l, "mpg123_init"); std::memcpy(&api.init, &p, sizeof p);
        p = MEDIALIB_Symbol(l, "mpg123_exit"); std::memcpy(&api.exit, &p, sizeof p);
        p = MEDIALIB_Symbol(l, "mpg123_new"); std::memcpy(&api.create, &p, sizeof p);
        p = MEDIALIB_Symbol(l, "mpg123_open_feed"); std::memcpy(&api.openFeed, &p, sizeof p);
        p = MEDIALIB_Symbol(l, "mpg123_close"); std::memcpy(&api.close, &p, sizeof p);
        p = MEDIALIB_Symbol(l, "mpg123_feed"); std::memcpy(&api.feed, &p, sizeof p);
        p = MEDIALIB_Symbol(l, "mpg123_delete"); std::memcpy(&api.destroy, &p, sizeof p);
        p = MEDIALIB_Symbol(l, "mpg123_getformat"); std::memcpy(&api.getFormat, &p, sizeof p);
        p = MEDIALIB_Symbol(l, "mpg123_format_none"); std::memcpy(&api.formatNone, &p, sizeof p);
        p = MEDIALIB_Symbol(l, "mpg123_format"); std::memcpy(&api.format, &p, sizeof p);
        p = MEDIALIB_Symbol(l, "mpg123_info"); std::memcpy(&api.info, &p, sizeof p);
        p = MEDIALIB_Symbol(l, "mpg123_read"); std::memcpy(&api.read, &p, sizeof p);
        api.decode = MEDIALIB_Symbol(l, "mpg123_decode");
        api.scan = MEDIALIB_Symbol(l, "mpg123_scan");
        p = MEDIALIB_Symbol(l, "mpg123_length"); std::memcpy(&api.length, &p, sizeof p);
        p = MEDIALIB_Symbol(l, "mpg123_feedseek"); std::memcpy(&api.feedSeek, &p, sizeof p);
        bool all = api.exit && api.create && api.openFeed && api.close && api.feed && api.destroy &&
                   api.getFormat && api.formatNone && api.format && api.info && api.read && api.decode &&
                   api.scan && api.length;
        // init runs only when every required symbol was found; feedSeek is not among them. A
        // library that fails here stays in g_mpg with available 0, so later calls do not load it
        // again, and MEDIAREAD_UnloadDecoders still closes it.
        api.available = (all && api.init && api.init() == 0) ? 1 : 0;
    }
    g_mpg = api;
    return 0;
}

// Close every MpegReader before this call: afterwards the decoder pointers are null, and
// MPGREAD_Close returns 1 without freeing anything.
int32_t MEDIAREAD_UnloadDecoders() {
    if (g_mpg.library) {
        // Must come before the library is closed, since the function lives inside it.
        if (g_mpg.exit) g_mpg.exit();
        MEDIALIB_Close(g_mpg.library);
    }
    g_mpg = MpgApi{};
    return 0;
}

namespace {

// Also takes a half-opened reader. Its memory comes from calloc, so parts not reached yet are
// null, which FILE_Close and free accept.
void MPGREAD_Free(MpegReader* r) {
    if (r->decoder) {
        g_mpg.close(r->decoder);
        g_mpg.destroy(r->decoder);
    }
    FILE_Close(&r->file);
    std::free(r->feedBuffer);
    std::free(r->pcmBuffer);
    std::free(r);
}

int64_t MPGREAD_Min(int64_t a, int64_t b) { return a < b ? a : b; }

// Reads the first block at dataStart + bytesFed, skips leading tags when at the file's start,
// feeds it and fixes the output format. 0 ok, negative on failure.
int32_t MPGREAD_Prime(MpegReader* r) {
    int64_t at = r->dataStart + r->bytesFed;
    int64_t k = MPGREAD_Min(kFeedBytes, r->fileBytes - at);
    if (k <= 0 || !FILE_SeekTo(r->file, at) || !FILE_Read(r->file, r->feedBuffer, int32_t(k))) return -1;
    int64_t skip = 0;
    // Tags are looked for only at the very start of the file. After a seek the block begins inside
    // the audio, where the same bytes would be plain data.
    if (at == 0) {
        if (k >= 128 && std::memcmp(r->feedBuffer, "TAG", 3) == 0) skip = 128;
        if (k - skip >= 10 && std::memcmp(r->feedBuffer + skip, "ID3", 3) == 0) {
            const uint8_t* s = r->feedBuffer + skip + 6;
            // The tag size holds 7 bits per byte. Bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, and
            // with the 10-byte tag header 267 bytes are skipped.
            int64_t tag = (int64_t(s[0] & 0x7F) << 21) | ((s[1] & 0x7F) << 14) | ((s[2] & 0x7F) << 7) | (s[3] & 0x7F);
            skip += 10 + tag;
        }
        if (skip > 0) {
            r->dataStart = skip;
            at = skip;
            // Reads again from the first audio byte, because a tag can be longer than the block
            // already in memory.
            k = MPGREAD_Min(kFeedBytes, r->fileBytes - at);
            if (k <= 0 || !FILE_SeekTo(r->file, at) || !FILE_Read(r->file, r->feedBuffer, int32_t(k))) return -2;
        }
    }
    // The decoder can report a format only after it has seen data, so the feed comes before
    // getFormat.
    if (g_mpg.feed(r->decoder, r->feedBuffer, size_t(k)) != 0) return -3;
    long rate = 0;
    int channels = 0, encoding = 0;
    if (g_mpg.getFormat(r->decoder, &rate, &channels, &encoding) != 0) return -4;
    if (rate <= 0 || channels < 1 || channels > 2) return -4;
    // Clears the list of accepted output formats, then allows just 16-bit samples at the stream's
    // own rate and channel count, so the decoder does not pick another format.
    if (g_mpg.formatNone(r->decoder) != 0 || g_mpg.format(r->decoder, rate, channels, MPG_ENC_SIGNED_16) != 0) return -5;
    MpgFrameInfo fi{};
    if (g_mpg.info(r->decoder, &fi) != 0) return -6;
    r->samplesPerFrame = fi.layer == 1 ? 384 : 1152;
    r->frameBytes = fi.framesize;
    // Decided only when feeding from the start, so that a seek into the middle does not change how
    // later seeks work.
    if (r->bytesFed == 0) r->variable = fi.vbr != 0 ? 1 : 0;
    int64_t length = g_mpg.length(r->decoder);
    // Without a length from the decoder it is estimated from the frame size: 417,000 file bytes at
    // 417 per frame are 1,000 MPEG frames, or 1,152,000 samples per channel at 1,152 each.
    if (length <= 0) length = r->frameBytes > 0 ? int64_t(r->samplesPerFrame) * r->fileBytes / r->frameBytes : 0;
    r->frames = length;
    MediaWaveFormat f{};
    f.formatTag = 1;
    f.channels = uint16_t(channels);
    f.samplesPerSec = uint32_t(rate);
    f.bitsPerSample = 16;
    f.blockAlign = uint16_t(2 * channels);
    f.avgBytesPerSec = f.blockAlign * f.samplesPerSec;
    r->format = f;
    r->dataBytes = int64_t(f.blockAlign) * r->frames;
    // Counted only after everything succeeded, so a failed call leaves bytesFed where it was.
    r->bytesFed += k;
    return 0;
}

// Feeds the next block; 0 ok, -1 nothing left or a failure (the stream ends).
int32_t MPGREAD_Feed(MpegReader* r) {
    // bytesFed counts from dataStart, so both are taken off the file size. The last block may be
    // shorter than kFeedBytes, which matters because FILE_Read treats a short transfer as a
    // failure.
    int64_t k = MPGREAD_Min(kFeedBytes, r->fileBytes - r->dataStart - r->bytesFed);
    if (k <= 0) return -1;
    if (!FILE_SeekTo(r->file, r->dataStart + r->bytesFed) || !FILE_Read(r->file, r->feedBuffer, int32_t(k))) return -1;
    r->bytesFed += k;
    return g_mpg.feed(r->decoder, r->feedBuffer, size_t(k)) == 0 ? 0 : -1;
}

// The one-second PCM buffer, made at the first need. 0 ok, -1 no memory.
int32_t MPGREAD_EnsurePcm(MpegReader* r) {
    if (r->pcmBuffer) return 0;
    // Needs the format set by MPGREAD_Prime. At 44,100 Hz in stereo this is 4 * 44,100 = 176,400
    // bytes.
    r->pcmSize = int32_t(r->format.blockAlign) * int32_t(r->format.samplesPerSec);
    r->pcmBuffer = static_cast<uint8_t*>(std::calloc(1, size_t(r->pcmSize)));
    r->pcmFilled = r->pcmLeft = 0;
    return r->pcmBuffer ? 0 : -1;
}

}  // namespace

// The returned reader belongs to the caller, who gives it back through MPGREAD_Close. Null means
// no decoder, a file that cannot be opened or has 7 bytes or fewer, or a stream that could not be
// primed.
MpegReader* MPGREAD_Open(const char16_t* path) {
    if (!g_mpg.available) return nullptr;
    MpegReader* r = static_cast<MpegReader*>(std::calloc(1, sizeof(MpegReader)));
    if (!r) return nullptr;
    if (!FILE_Open(path, FILE_ACCESS_READ | FILE_SHARE_READ_ACCESS | FILE_OPEN_EXISTING_ONLY, &r->file,
                   FILE_ATTRIBUTES_NORMAL) ||
        !FILE_GetSize(r->file, &r->fileBytes) || r->fileBytes <= 7) {
        MPGREAD_Free(r);
        return nullptr;
    }
    int error = 0;
    r->decoder = g_mpg.create(nullptr, &error);
    if (!r->decoder || g_mpg.openFeed(r->decoder) != 0) {
        MPGREAD_Free(r);
        return nullptr;
    }
    r->feedSize = kFeedBytes;
    r->feedBuffer = static_cast<uint8_t*>(std::malloc(kFeedBytes + 64));
    if (!r->feedBuffer || MPGREAD_Prime(r) != 0) {
        MPGREAD_Free(r);
        return nullptr;
    }
    return r;
}

// On a result of 0 all n bytes have been written, with silence after the end of the stream, so the
// result does not tell the caller that the audio is over.
int32_t MPGREAD_Read(MpegReader* r, void* destination, uint32_t n) {
    if (!g_mpg.available) return -1;
    if (!r || !r->decoder) return -2;
    if (MPGREAD_EnsurePcm(r) != 0) return -4;
    uint8_t* d = static_cast<uint8_t*>(destination);
    uint32_t got = 0;
    // Copies as much as is both waiting and wanted. With pcmFilled 176,400 and pcmLeft 1,000 it
    // starts at byte 175,400.
    auto handOut = [&] {
        uint32_t take = uint32_t(r->pcmLeft) < n - got ? uint32_t(r->pcmLeft) : n - got;
        std::memcpy(d + got, r->pcmBuffer + (r->pcmFilled - r->pcmLeft), take);
        r->pcmLeft -= int32_t(take);
        got += take;
    };
    // Leftovers from the previous call go out first, because the decoder call below overwrites the
    // buffer.
    handOut();
    while (got < n && !r->ended) {
        size_t done = 0;
        int rc = g_mpg.read(r->decoder, r->pcmBuffer, size_t(r->pcmSize), &done);
        r->pcmFilled = r->pcmLeft = int32_t(done);
        // The decoder may deliver samples and ask for more input in the same call, so the samples
        // are handed out before rc is looked at.
        handOut();
        if (rc == MPG_NEED_MORE) {
            if (MPGREAD_Feed(r) != 0) r->ended = 1;
        } else if (rc != MPG_OK && rc != MPG_NEW_FORMAT) {
            // A format change inside the stream is no end: the output stays as fixed at open.
            r->ended = 1;
        }
    }
    if (got < n) {
        r->pcmLeft = 0;
        std::memset(d + got, 0, n - got);
    }
    return 0;
}

int32_t MPGREAD_Seek(MpegReader* r, int64_t frame) {
    if (!r || !r->decoder) return -1;
    // Samples decoded at the old place are dropped, and a stream that had ended may be read again.
    r->pcmLeft = r->pcmFilled = 0;
    r->ended = 0;
    if (frame < 0) frame = 0;
    if (r->variable && frame > 0) {
        // Frame sizes vary: start over and decode up to the frame asked for.
        g_mpg.close(r->decoder);
        if (g_mpg.openFeed(r->decoder) != 0) return -1;
        r->bytesFed = 0;
        if (MPGREAD_Prime(r) != 0 || MPGREAD_EnsurePcm(r) != 0) return 0;
        // Counted in bytes of decoded PCM, not of the file.
        int64_t skip = frame * r->format.blockAlign;
        while (skip > 0 && !r->ended) {
            size_t done = 0;
            int rc = g_mpg.read(r->decoder, r->pcmBuffer, size_t(r->pcmSize), &done);
            int64_t use = int64_t(done) < skip ? int64_t(done) : skip;
            skip -= use;
            r->pcmFilled = int32_t(done);
            // What lies past the target stays for the next MPGREAD_Read. To skip 200,000 bytes
            // with full blocks of 176,400, the second block uses 23,600 and leaves 152,800
            // waiting.
            r->pcmLeft = int32_t(done - size_t(use));
            if (rc == MPG_NEED_MORE) {
                if (MPGREAD_Feed(r) != 0) r->ended = 1;
            } else if (rc != MPG_OK && rc != MPG_NEW_FORMAT) {
                r->ended = 1;
            }
        }
        return 0;
    }
    if (g_mpg.feedSeek) {
        // The decoder knows where each frame starts (and skips the encoder delay): it says
        // which input offset to feed from.
        long input = 0;
        long at = g_mpg.feedSeek(r->decoder, long(frame), 0, &input);
        if (at >= 0 && input >= 0) {
            // The decoder's offset 0 is dataStart, so its answer can be used as bytesFed directly,
            // and the next MPGREAD_Feed reads from there.
            r->bytesFed = input;
            if (r->bytesFed > r->fileBytes - r->dataStart) r->bytesFed = r->fileBytes - r->dataStart;
            return 0;
        }
    }
    // Without feedSeek the place is worked out from the frame size. Sample 115,200 is 100 frames
    // of 1,152, so at 417 bytes each the offset is 41,700. Multiplying before dividing keeps the
    // part of a frame that would otherwise be rounded away.
    int64_t offset = r->samplesPerFrame < 1 ? 0 : frame * r->frameBytes / r->samplesPerFrame;
    offset = MPGREAD_Min(r->fileBytes - r->dataStart, offset);
    g_mpg.close(r->decoder);
    if (g_mpg.openFeed(r->decoder) != 0) return -1;
    r->bytesFed = offset;  // dataStart stays: later seeks still count from the audio's start
    MPGREAD_Prime(r);
    return 0;
}

int32_t MPGREAD_GetInfo(MpegReader* r, MediaFileInfo* info) {
    if (!r || !info) return -1;
    MEDIACHUNK_FillInfo(r->format, r->dataBytes, r->frames, r->fileBytes, info);
    return 0;
}

int32_t MPGREAD_Close(MpegReader* r) {
    // 1 means nothing was closed, either for a null reader or because no decoder is loaded.
    if (!r || !g_mpg.available) return 1;
    MPGREAD_Free(r);
    return 0;
}
