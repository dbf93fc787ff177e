// The audio file writer's dispatch over its back ends, its counters and failure texts, and the
// request helpers the recorder and its options window use.
#include "foundation/audio_writer.h"

#include <cstring>

// Text longer than 47 characters is cut, and the last byte is forced to zero because strncpy
// leaves a full field unterminated.
static void SetError(AudioFile* f, uint32_t code, const char* text)
{
    f->errorCode = code;
    std::strncpy(f->errorText, text, sizeof f->errorText - 1);
    f->errorText[sizeof f->errorText - 1] = 0;
}

// Each format has its own bit as its code. The kind matters only at 8 and 32 bits, where two
// encodings share a width; at the other widths it is ignored. Rate and channels are filled in even
// when the code comes out as 0 and the answer is -1.
int32_t AUDFILE_GetFormatCode(const AudioFileRequest* r, AudioFormatCode* out)
{
    if (!r || !out) return -1;
    out->rate = r->rate;
    out->channels = r->channels;
    int32_t code = 0;
    switch (r->bits) {
    case 8: code = r->kind == AUDFILE_KIND_UNSIGNED8 ? 1 : r->kind == AUDFILE_KIND_SIGNED ? 32 : 0; break;
    case 12: code = 256; break;
    case 16: code = 2; break;
    case 20: code = 128; break;
    case 24: code = 4; break;
    case 32: code = r->kind == AUDFILE_KIND_FLOAT ? 8 : r->kind == AUDFILE_KIND_SIGNED ? 64 : 0; break;
    case 64: code = 16; break;
    default: break;
    }
    out->code = code;
    return code ? 0 : -1;
}

// Answers 1 for success and 0 for failure, unlike AUDFILE_GetFormatCode, which answers 0 and -1.
// The output is zeroed first, so a refused code leaves an empty format. Code 64, signed 32-bit
// integers, has no case and is refused.
int32_t AUDFILE_FormatToWaveFormat(const AudioFormatCode* code, AudioWaveFormat* out)
{
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    // The channel count must fit the 16-bit field it is stored in.
    if (!code || code->channels < 1 || code->channels > 0xFFFF) return 0;
    uint16_t tag = 1, bytes = 0, bits = 0;
    switch (code->code) {
    case 1:
    case 32: bytes = 1; bits = 8; break;
    // Odd widths are stored in whole bytes: 12 bits take 2 bytes and 20 bits take 3. A 20-bit
    // stereo frame is therefore 3 x 2 = 6 bytes, or 288,000 bytes a second at 48,000 Hz, while
    // bitsPerSample still says 20.
    case 256: bytes = 2; bits = 12; break;
    case 2: bytes = 2; bits = 16; break;
    case 128: bytes = 3; bits = 20; break;
    case 4: bytes = 3; bits = 24; break;
    case 8: tag = 3; bytes = 4; bits = 32; break;
    case 16: tag = 3; bytes = 8; bits = 64; break;
    default: return 0;
    }
    out->formatTag = tag;
    out->channels = static_cast<uint16_t>(code->channels);
    out->samplesPerSec = code->rate;
    out->bitsPerSample = bits;
    out->blockAlign = static_cast<uint16_t>(bytes * code->channels);
    out->avgBytesPerSec = code->rate * out->blockAlign;
    out->extraSize = 0;
    return 1;
}

// Bends a request to what its file type can store and answers 1 when something changed, 0 when
// nothing did or the type is unknown, and -1 when the width cannot be stored. A WAVE request for
// signed 32-bit samples, for example, comes back as float with answer 1.
int32_t AUDFILE_AdjustRequest(AudioFileRequest* r)
{
    if (!r) return -1;
    AudioFileRequest before = *r;
    switch (r->type) {
    case AUDFILE_TYPE_WAVE:
    case AUDFILE_TYPE_BWF:
        if (r->bits == 8) r->kind = AUDFILE_KIND_UNSIGNED8;
        else if (r->bits >= 9 && r->bits <= 24) r->kind = AUDFILE_KIND_SIGNED;
        else if (r->bits == 32) r->kind = AUDFILE_KIND_FLOAT;
        else return -1;
        break;
    case AUDFILE_TYPE_AIFF:
        if (r->bits < 8) return -1;
        // AIFFILE_Create takes only PCM, so wider requests drop to 24-bit signed: a 32-bit float
        // request becomes 24-bit signed.
        if (r->bits > 24) r->bits = 24;
        r->kind = AUDFILE_KIND_SIGNED;
        break;
    case AUDFILE_TYPE_MP3:
        r->bits = 16;
        r->kind = AUDFILE_KIND_SIGNED;
        // Rates move to one of three values: 22,050 becomes 32,000, 96,000 becomes 48,000, and
        // anything strictly between the two ends becomes 44,100.
        if (r->rate <= 32000) r->rate = 32000;
        else if (r->rate >= 48000) r->rate = 48000;
        else if (r->rate == 44100) return -1;  // the rate stays; callers ignore the answer
        else r->rate = 44100;
        break;
    default: return 0;
    }
    return std::memcmp(&before, r, sizeof before) ? 1 : 0;
}

// The open field is read before the record is cleared, so a new AudioFile must be zeroed before
// its first use. After that the request is turned into a format code, then into a wave format,
// then handed to a back end, and info is filled from what was really created.
int32_t AUDFILE_Create(AudioFile* f, const char16_t* path, const AudioFileRequest* r)
{
    if (!r || !f) return -1;
    // This test must come before the memset, which would wipe the handle of the file still open.
    // The open file stays usable, with only its error fields changed.
    if (f->open) {
        SetError(f, AUDFILE_ERR_ALREADY_OPEN, "File Already Openned");
        return static_cast<int32_t>(AUDFILE_ERR_ALREADY_OPEN);
    }
    std::memset(static_cast<void*>(f), 0, sizeof *f);
    AudioFormatCode code;
    AudioWaveFormat format;
    int32_t result;
    const bool wave = r->type == AUDFILE_TYPE_WAVE || r->type == AUDFILE_TYPE_BWF;
    if (!wave && r->type != AUDFILE_TYPE_AIFF && r->type != AUDFILE_TYPE_MP3) return 0;

    if (AUDFILE_GetFormatCode(r, &code) != 0) {
        if (wave) SetError(f, AUDFILE_ERR_WAVE_FORMAT, "Unknown WAVE Audio Format");
        else SetError(f, AUDFILE_ERR_OTHER_FORMAT, r->type == AUDFILE_TYPE_AIFF ? "Unknown AIFF Audio Format" : "Unknown Audio Format");
        return static_cast<int32_t>(f->errorCode);
    }
    // An 8-bit WAVE sample is unsigned and a 32-bit one float: a signed 8-bit code would be
    // played back with every sign flipped, so only the adjusted form is stored.
    if (!AUDFILE_FormatToWaveFormat(&code, &format) || (wave && code.code == 32)) {
        if (wave) SetError(f, AUDFILE_ERR_WAVE_PCM, "Unknonw WAVE PCM Format");
        else SetError(f, AUDFILE_ERR_OTHER_PCM, r->type == AUDFILE_TYPE_AIFF ? "Unknonw AIFF PCM Format" : "Unknonw PCM Format");
        return static_cast<int32_t>(f->errorCode);
    }

    if (r->type == AUDFILE_TYPE_MP3) {
        // No encoder library is available to this build: the file is not made.
        SetError(f, AUDFILE_ERR_CREATING, "Error Creating MP3 file");
        return static_cast<int32_t>(f->errorCode);
    }

    if (wave) {
        WaveFileWriter* w = &f->backEnd.wave;
        // The description is passed on only for a broadcast-wave request; a plain WAVE request
        // gets null even when its bwf field is filled.
        result = WAVFILE_Create(w, path, &format, r->type == AUDFILE_TYPE_BWF ? &r->bwf : nullptr, r->flags);
        if (result != 0) {
            // Result 10 is taken to mean that no file was opened, so the back end is closed only
            // for the other failures.
            if (result != 10) WAVFILE_Close(w);
            if (result == 10) SetError(f, AUDFILE_ERR_WAVE_CREATE, "Cannot Create WAV file");
            else if (result == 11) SetError(f, AUDFILE_ERR_WAVE_RIFF, "Cannot Write WAVE RIFF Chunck");
            else SetError(f, AUDFILE_ERR_CREATING, "Error Creating WAV file");
            return static_cast<int32_t>(f->errorCode);
        }
        // The type comes from the flags the back end set, not from the request, so a file without
        // a bext chunk is described as plain WAVE.
        f->info.type = (w->flags & AUDFILE_FLAG_BEXT) ? AUDFILE_TYPE_BWF : AUDFILE_TYPE_WAVE;
        if (w->flags & AUDFILE_FLAG_BEXT) {
            f->info.flags |= AUDFILE_FLAG_BEXT;
            f->info.bwf = w->bwf;
        }
        if (w->flags & AUDFILE_FLAG_RF64_RESERVE) f->info.flags |= AUDFILE_FLAG_RF64_RESERVE;
    } else {
        AiffFileWriter* w = &f->backEnd.aiff;
        result = AIFFILE_Create(w, path, &format, r->flags);
        if (result != 0) {
            if (result != 10) AIFFILE_Close(w);
            if (result == 10) SetError(f, AUDFILE_ERR_OTHER_CREATE, "Cannot Create AIF file");
            else if (result == 11) SetError(f, AUDFILE_ERR_AIFF_FORM, "Cannot Write AIF FORM Chunck");
            else SetError(f, AUDFILE_ERR_CREATING, "Error Creating AIF file");
            return static_cast<int32_t>(f->errorCode);
        }
        f->info.type = AUDFILE_TYPE_AIFF;
    }
    // openType tells which member of the backEnd union is live, and the later calls choose their
    // back end by it.
    f->openType = f->info.type;
    f->info.rate = format.samplesPerSec;
    f->info.channels = format.channels;
    f->info.bits = format.bitsPerSample;
    f->info.kind = format.bitsPerSample == 8 ? AUDFILE_KIND_UNSIGNED8
                   : format.formatTag == 3   ? AUDFILE_KIND_FLOAT
                                             : AUDFILE_KIND_SIGNED;
    f->info.mp3Kbps = r->mp3Kbps;
    // Set after the last point of failure, so a failed create leaves a record that AUDFILE_Write
    // and AUDFILE_UpdateHeader refuse.
    f->open = 1;
    return 0;
}

// Calls the back end through its write pointer and then copies its totals into info. The totals
// are replaced, not added up, and a failed or refused write leaves them as they were.
int32_t AUDFILE_Write(AudioFile* f, uint8_t* bytes, uint32_t count)
{
    if (!f || !bytes || !f->open) return -1;
    int32_t result;
    int64_t frames;
    uint16_t align;
    if (f->openType == AUDFILE_TYPE_AIFF) {
        result = f->backEnd.aiff.write(&f->backEnd.aiff, bytes, count);
        frames = f->backEnd.aiff.frames;
        align = f->backEnd.aiff.format.blockAlign;
    } else {
        result = f->backEnd.wave.write(&f->backEnd.wave, bytes, count);
        frames = f->backEnd.wave.frames;
        align = f->backEnd.wave.format.blockAlign;
    }
    if (result == 20) return 1;
    if (result != 0) return -3;
    f->info.frames = frames;
    // Multiplying before dividing keeps the milliseconds: 22,050 frames at 44,100 Hz give 500,
    // where dividing first would give 0.
    if (f->info.rate) f->info.durationMs = frames * 1000 / f->info.rate;
    f->info.dataBytes = frames * align;
    return 0;
}

// Both WAVE types share one back end, so only AIFF has to be told apart.
int32_t AUDFILE_UpdateHeader(AudioFile* f)
{
    if (!f || !f->open) return -1;
    if (f->openType == AUDFILE_TYPE_AIFF) return AIFFILE_UpdateHeader(&f->backEnd.aiff);
    return WAVFILE_UpdateHeader(&f->backEnd.wave);
}

int32_t AUDFILE_Close(AudioFile* f)
{
    if (!f) return -1;
    // A second close stops here and does not reach the back end again.
    if (!f->open) {
        SetError(f, AUDFILE_ERR_ALREADY_CLOSED, "File Already Closed");
        return static_cast<int32_t>(AUDFILE_ERR_ALREADY_CLOSED);
    }
    switch (f->openType) {
    case AUDFILE_TYPE_WAVE:
    case AUDFILE_TYPE_BWF: WAVFILE_Close(&f->backEnd.wave); break;
    case AUDFILE_TYPE_AIFF: AIFFILE_Close(&f->backEnd.aiff); break;
    default: return -1;
    }
    // Only the open state is cleared. The counters in info stay readable until the next
    // AUDFILE_Create.
    f->open = 0;
    f->openType = 0;
    return 0;
}

// The answer is the total sample bytes the file may hold, not what is left: the size limit less
// the header. For AIFF that is 2,147,483,647 - 512 = 2,147,483,135.
int64_t AUDFILE_GetMaxDataBytes(const AudioFile* f)
{
    if (!f || !f->open) return -1;
    if (f->openType == AUDFILE_TYPE_AIFF) return 0x7FFFFFFF - static_cast<int64_t>(f->backEnd.aiff.dataStart);
    const WaveFileWriter* w = &f->backEnd.wave;
    // plainMax is read on each call, so a lowered limit takes effect at once. A file with the RF64
    // reserve counts as unlimited.
    int64_t limit = (w->flags & AUDFILE_FLAG_RF64_RESERVE) ? INT64_MAX : g_wavFileLimits.plainMax;
    return limit - static_cast<int64_t>(w->dataOffset);
}

int32_t AUDFILE_GetTypeExtension(int32_t type, char16_t out[4])
{
    const char* text = "unk";
    int32_t result = 0;
    switch (type) {
    case AUDFILE_TYPE_WAVE:
    case AUDFILE_TYPE_BWF: text = "wav"; break;
    case AUDFILE_TYPE_AIFF: text = "aif"; break;
    case AUDFILE_TYPE_MP3: text = "mp3"; break;
    default: result = -1; break;
    }
    // Copies exactly four characters, the last being the zero, so an extension here must have
    // three letters.
    for (int i = 0; i < 4; i++) out[i] = static_cast<char16_t>(text[i]);
    return result;
}

void AUDFILE_GetTypeName(int32_t type, char* out)
{
    const char* text = "unkn";
    switch (type) {
    case AUDFILE_TYPE_WAVE: text = "WAVE"; break;
    case AUDFILE_TYPE_AIFF: text = "AIFF"; break;
    case AUDFILE_TYPE_BWF: text = "BWF"; break;
    case AUDFILE_TYPE_MP3: text = "MP3"; break;
    default: break;
    }
    // The longest names have four letters and fill the 5-character buffer callers must provide; a
    // longer name would run past it.
    std::strcpy(out, text);
}
