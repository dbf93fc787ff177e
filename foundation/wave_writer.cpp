// RIFF WAVE files for the WAVE and broadcast-wave types: header at creation, samples appended
// at a tracked position, size fields rewritten at each header update, and the switch to RF64
// (a ds64 chunk in place of the reserved JUNK chunk) once the RIFF size no longer fits.
#include <cstring>

#include "foundation/audio_writer.h"
#include "foundation/file.h"
#include "foundation/platform.h"

// plainMax is the furthest file offset at which a write may end in a file without the RF64
// reserve; riffMax is the bound from which the 32-bit size fields saturate to 0xFFFFFFFF.
WavFileLimits g_wavFileLimits = {0x7FFFFFFF, 0xFFFFFFFFull};

// Writes byte by byte, so the result is little-endian as RIFF requires whatever the host order,
// and p needs no alignment: 0x12345678 becomes 78 56 34 12.
static void PutLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

static void PutLe64(uint8_t* p, uint64_t v)
{
    PutLe32(p, static_cast<uint32_t>(v));
    PutLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

// tag must supply four characters; size counts the chunk body only, without these eight header
// bytes.
static void PutTag(uint8_t* p, const char* tag, uint32_t size)
{
    std::memcpy(p, tag, 4);
    PutLe32(p + 4, size);
}

static int32_t WriteBytes(WaveFileWriter* w, const void* bytes, uint32_t count)
{
    return FILE_Write(w->file, bytes, static_cast<int32_t>(count));
}

// The bext data in its 2,652-byte file form (no alignment gaps).
static void PackBext(const BwfDescription* d, uint8_t out[AUDFILE_BEXT_BYTES])
{
    // The copied fields end at 602 + 2048 = 2650, so it is this clearing that defines the last two
    // bytes.
    std::memset(out, 0, AUDFILE_BEXT_BYTES);
    std::memcpy(out + 0, d->description, 256);
    std::memcpy(out + 256, d->originator, 32);
    std::memcpy(out + 288, d->originatorReference, 32);
    std::memcpy(out + 320, d->originationDate, 10);
    std::memcpy(out + 330, d->originationTime, 8);
    PutLe32(out + 338, d->timeReferenceLow);
    PutLe32(out + 342, d->timeReferenceHigh);
    out[346] = static_cast<uint8_t>(d->version);
    out[347] = static_cast<uint8_t>(d->version >> 8);
    std::memcpy(out + 348, d->umid, 64);
    std::memcpy(out + 412, d->reserved, 190);
    std::memcpy(out + 602, d->codingHistory, 2048);
}

int32_t WAVFILE_Create(WaveFileWriter* w, const char16_t* path, const AudioWaveFormat* format,
                       const BwfDescription* bwf, uint32_t flags)
{
    if (!w || !format || !path) return 1;
    std::memset(static_cast<void*>(w), 0, sizeof *w);
    for (int i = 0; i < AUDFILE_PATH_CHARS - 1 && path[i]; i++) w->path[i] = path[i];
    w->flags = flags & ~AUDFILE_FLAG_BEXT;
    w->format = *format;
    w->write = WAVFILE_WriteSamples;

    uint32_t attributes = FILE_ATTRIBUTES_NORMAL | FILE_ATTRIBUTES_SEQUENTIAL_SCAN;
    if (flags & AUDFILE_FLAG_WRITE_THROUGH) attributes |= FILE_ATTRIBUTES_WRITE_THROUGH;
    if (!FILE_Open(w->path, FILE_ACCESS_READ | FILE_ACCESS_WRITE | FILE_CREATE_ALWAYS_NEW, &w->file, attributes))
        return 10;

    // From here on a failure returns with the file open and dataOffset still 0; WAVFILE_Close then
    // skips the header and just closes the file.
    uint8_t head[48] = {};
    PutTag(head, "RIFF", 0);
    std::memcpy(head + 8, "WAVE", 4);
    uint32_t headBytes = 12;
    // The reserve has exactly the size of a ds64 chunk: 8 header bytes plus 28 of body take the
    // header from 12 to 48 bytes, so WAVFILE_UpdateHeader can swap it in place without moving
    // samples.
    if (flags & AUDFILE_FLAG_RF64_RESERVE) {
        PutTag(head + 12, "JUNK", 28);
        headBytes = 48;
    }
    if (!WriteBytes(w, head, headBytes)) return 11;
    uint32_t offset = headBytes;

    if (bwf) {
        w->flags |= AUDFILE_FLAG_BEXT;
        uint8_t tag[8];
        PutTag(tag, "bext", AUDFILE_BEXT_BYTES);
        w->bwf = *bwf;
        uint8_t packed[AUDFILE_BEXT_BYTES];
        PackBext(bwf, packed);
        w->bextOffset = offset + 8;
        w->bextSize = AUDFILE_BEXT_BYTES;
        if (!WriteBytes(w, tag, 8) || !WriteBytes(w, packed, AUDFILE_BEXT_BYTES)) return 12;
        offset += 8 + AUDFILE_BEXT_BYTES;
    }

    uint8_t fmt[32];
    PutTag(fmt, "fmt ", 16);
    std::memcpy(fmt + 8, format, 16);
    PutTag(fmt + 24, "data", 0);
    if (!WriteBytes(w, fmt, 32)) return 12;
    offset += 32;

    // Sample data starts at 44 in the plain layout and at 80 with the reserve; a bext chunk adds
    // 2,660 to either.
    w->dataOffset = offset;
    w->dataBytes = 0;
    w->frames = 0;
    w->writePos = 0;
    w->headerDirty = 1;
    // The file pointer already stands at the data start, so the first write can skip its seek.
    w->lastOp = 2;
    return 0;
}

int32_t WAVFILE_WriteSamples(void* writer, uint8_t* bytes, uint32_t count)
{
    WaveFileWriter* w = static_cast<WaveFileWriter*>(writer);
    if (!w || !w->file || !w->format.blockAlign) return 12;
    int64_t align = w->format.blockAlign;
    // writePos counts frames, not bytes: with dataOffset 80, blockAlign 4 and writePos 1000 the
    // write lands at 4080.
    int64_t position = static_cast<int64_t>(w->dataOffset) + align * w->writePos;
    if (!(w->flags & AUDFILE_FLAG_RF64_RESERVE) && position + static_cast<int64_t>(count) > g_wavFileLimits.plainMax)
        return 20;
    if (w->lastOp != 2 && !FILE_SeekTo(w->file, position)) return 14;
    if (count && !WriteBytes(w, bytes, count)) {
        // Part of the bytes may have landed: the next write starts from the tracked position.
        w->lastOp = 0;
        return 12;
    }
    w->lastOp = 2;
    w->writePos += count / align;
    // frames is the high-water mark; rewriting earlier frames leaves it, the sizes and the header
    // state alone.
    if (w->writePos > w->frames) {
        w->frames = w->writePos;
        w->headerDirty = 1;
    }
    w->dataBytes = align * w->frames;
    return 0;
}

int32_t WAVFILE_UpdateHeader(WaveFileWriter* w)
{
    if (!w) return -1;
    if (!w->dataOffset) return 0;
    if (w->headerDirty) {
        // The RIFF size leaves out the first eight bytes: 44 + 400 - 8 = 436. A size at or above
        // riffMax is stored as 0xFFFFFFFF, and with the reserve present that selects RF64, where
        // ds64 carries the real values.
        uint64_t riff = static_cast<uint64_t>(w->dataOffset) + static_cast<uint64_t>(w->dataBytes) - 8;
        uint64_t limit = g_wavFileLimits.riffMax;
        uint32_t riff32 = riff < limit ? static_cast<uint32_t>(riff) : 0xFFFFFFFFu;
        uint64_t data = static_cast<uint64_t>(w->dataBytes);
        uint32_t data32 = data < limit ? static_cast<uint32_t>(data) : 0xFFFFFFFFu;
        uint8_t head[48] = {};
        bool rf64 = riff32 == 0xFFFFFFFFu && (w->flags & AUDFILE_FLAG_RF64_RESERVE);
        PutTag(head, rf64 ? "RF64" : "RIFF", riff32);
        std::memcpy(head + 8, "WAVE", 4);
        PutTag(head + 12, rf64 ? "ds64" : "JUNK", 28);
        if (rf64) {
            PutLe64(head + 20, riff);
            PutLe64(head + 28, data);
            PutLe64(head + 36, static_cast<uint64_t>(w->frames));
        }
        uint8_t size[4];
        PutLe32(size, data32);
        uint32_t headBytes = (w->flags & AUDFILE_FLAG_RF64_RESERVE) ? 48 : 12;
        // Failures are left for the next update to mend.
        if (FILE_SeekTo(w->file, 0)) WriteBytes(w, head, headBytes);
        if (FILE_SeekTo(w->file, static_cast<int64_t>(w->dataOffset) - 4)) WriteBytes(w, size, 4);
        w->headerDirty = 0;
        // The file pointer was moved into the header, so the next WAVFILE_WriteSamples must seek
        // back to its tracked position.
        w->lastOp = 0;
    }
    PLAT_FileFlush(w->file);
    return 0;
}

void WAVFILE_Close(WaveFileWriter* w)
{
    if (!w) return;
    // The sizes have to be written while the file is still open; the cleared dataOffset afterwards
    // turns further updates into no-ops.
    WAVFILE_UpdateHeader(w);
    FILE_Close(&w->file);
    w->file = nullptr;
    w->dataOffset = 0;
}
