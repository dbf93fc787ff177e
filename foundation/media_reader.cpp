// Picks the reader family for a file: by extension, and for a ".wav"/".bwf" file that is not
// WAVE by the signature in bytes 8..10 of its first 12 bytes.
#include "foundation/media_reader.h"

#include <cstring>

#include "foundation/path.h"

namespace {

// These wrappers give the typed reader functions the void* signatures stored in MediaReader. Each
// casts the handle without a check, so a handle must be paired only with the wrappers of the
// family that opened it.
int32_t WavRead(void* h, void* d, uint32_t n) { return WAVREAD_Read(static_cast<WavReader*>(h), d, n); }
int32_t WavSeek(void* h, int64_t f) { return WAVREAD_Seek(static_cast<WavReader*>(h), f); }
int32_t WavInfo(void* h, MediaFileInfo* i) { return WAVREAD_GetInfo(static_cast<WavReader*>(h), i); }
int32_t WavClose(void* h) { return WAVREAD_Close(static_cast<WavReader*>(h)); }
int32_t AiffRead(void* h, void* d, uint32_t n) { return AIFFREAD_Read(static_cast<AiffReader*>(h), d, n); }
int32_t AiffSeek(void* h, int64_t f) { return AIFFREAD_Seek(static_cast<AiffReader*>(h), f); }
int32_t AiffInfo(void* h, MediaFileInfo* i) { return AIFFREAD_GetInfo(static_cast<AiffReader*>(h), i); }
int32_t AiffClose(void* h) { return AIFFREAD_Close(static_cast<AiffReader*>(h)); }
int32_t MpgRead(void* h, void* d, uint32_t n) { return MPGREAD_Read(static_cast<MpegReader*>(h), d, n); }
int32_t MpgSeek(void* h, int64_t f) { return MPGREAD_Seek(static_cast<MpegReader*>(h), f); }
int32_t MpgInfo(void* h, MediaFileInfo* i) { return MPGREAD_GetInfo(static_cast<MpegReader*>(h), i); }
int32_t MpgClose(void* h) { return MPGREAD_Close(static_cast<MpegReader*>(h)); }

// Sets type, handle and all four operations together, so that a handle is not left beside the
// operations of another family.
void Set(MediaReader* r, int32_t type, void* h, MediaReadProc rd, MediaSeekProc sk, MediaInfoProc in,
         MediaCloseProc cl) {
    r->type = type;
    r->handle = h;
    r->read = rd;
    r->seek = sk;
    r->info = in;
    r->close = cl;
}

bool Sig(const uint8_t header[12], const char* three) { return std::memcmp(header + 8, three, 3) == 0; }

}  // namespace

// The families are tried in a fixed order: WAVE or AIFF, MPEG audio, WMREAD_Open, MFREAD_Open,
// then CDAREAD_Open. The first success returns 0 with the record filled in.
int32_t MEDIAREAD_Open(MediaReader* reader, const char16_t* path) {
    if (!reader) return -5;
    *reader = MediaReader{};
    if (!path) return -5;
    // Starts as zeros, so that no signature below matches unless WAVREAD_Open puts bytes here.
    uint8_t header[12] = {};
    const bool wav = PATH_HasExtension(path, u".wav") || PATH_HasExtension(path, u".bwf");
    if (wav) {
        // When this fails, the header passed in here decides which of the families below gets the
        // file.
        if (WavReader* w = WAVREAD_Open(path, header)) {
            Set(reader, MEDIAREAD_TYPE_WAVE, w, WavRead, WavSeek, WavInfo, WavClose);
            return 0;
        }
    } else if (PATH_HasExtension(path, u".aif") || PATH_HasExtension(path, u".aiff") ||
               PATH_HasExtension(path, u".iff")) {
        if (AiffReader* a = AIFFREAD_Open(path)) {
            Set(reader, MEDIAREAD_TYPE_AIFF, a, AiffRead, AiffSeek, AiffInfo, AiffClose);
            return 0;
        }
        // A failed AIFF file ends here; its extension belongs to none of the later families.
        return -5;
    }
    int32_t type = 0;
    if (wav) {
        // The three names share one decoder and one set of wrappers; the type only records what
        // the file was taken for. A ".wav" file with "MP3" at bytes 8..10 is thus reported as
        // MEDIAREAD_TYPE_MP3.
        if (Sig(header, "MP2")) type = MEDIAREAD_TYPE_MP2;
        else if (Sig(header, "MP3")) type = MEDIAREAD_TYPE_MP3;
        else if (Sig(header, "SON")) type = MEDIAREAD_TYPE_SON;
    } else if (PATH_HasExtension(path, u".mp2")) type = MEDIAREAD_TYPE_MP2;
    else if (PATH_HasExtension(path, u".son")) type = MEDIAREAD_TYPE_SON;
    else if (PATH_HasExtension(path, u".mp3")) type = MEDIAREAD_TYPE_MP3;
    if (type != 0) {
        if (MpegReader* m = MPGREAD_Open(path)) {
            Set(reader, type, m, MpgRead, MpgSeek, MpgInfo, MpgClose);
            return 0;
        }
    }
    // Only MP3 gets a second try with another family after the MPEG decoder failed or was missing.
    // MP2 and SON files fall through to the final -5.
    if ((wav && Sig(header, "MP3")) || (!wav && PATH_HasExtension(path, u".mp3"))) {
        // The family fills the record itself, so after a failure it is cleared again to keep the
        // all-zero promise.
        if (WMREAD_Open(reader, path) == 0) return 0;
        *reader = MediaReader{};
    }
    type = 0;
    // For ".wav" and ".bwf" only the signature counts here, otherwise only the extension. AVI and
    // MOV have no signature test, so they are found by extension alone.
    if (wav) {
        if (Sig(header, "M4A")) type = MEDIAREAD_TYPE_M4A;
        else if (Sig(header, "MP4")) type = MEDIAREAD_TYPE_MP4;
        else if (Sig(header, "WMA")) type = MEDIAREAD_TYPE_WMA;
        else if (Sig(header, "WMV")) type = MEDIAREAD_TYPE_WMV;
    } else {
        static const struct { const char16_t* ext; int32_t type; } kMf[] = {
            {u".m4a", MEDIAREAD_TYPE_M4A}, {u".wma", MEDIAREAD_TYPE_WMA}, {u".wmv", MEDIAREAD_TYPE_WMV},
            {u".mp4", MEDIAREAD_TYPE_MP4}, {u".avi", MEDIAREAD_TYPE_AVI}, {u".mov", MEDIAREAD_TYPE_MOV},
        };
        for (const auto& e : kMf)
            if (PATH_HasExtension(path, e.ext)) type = e.type;
    }
    // Once a type is chosen here the result is final: a failure returns -5 without trying the CD
    // track family.
    if (type != 0) {
        if (MFREAD_Open(reader, path, type) == 0) return 0;
        *reader = MediaReader{};
        return -5;
    }
    if (PATH_HasExtension(path, u".cda")) {
        if (CDAREAD_Open(reader, path) == 0) return 0;
        *reader = MediaReader{};
    }
    return -5;
}
