// Hand-made WAVE and AIFF files: layout rules, the read contract at the end of the data, and
// malformed files refused or read without touching memory beyond the file.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/media_reader.h"
#include "foundation/mem.h"
#include "scratch_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends exactly four characters without a terminator, so the text must have at least four.
void Put(Bytes& b, const char* four) { b.insert(b.end(), four, four + 4); }
// Appends the low n bytes of v, lowest first: 0x1234 with n = 2 gives 34 12. Be below writes 12
// 34.
void Le(Bytes& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Be(Bytes& b, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

// Builds a WAVE format chunk. The fields take 16 bytes and a larger size is filled up with zeros.
// The size must not be below 16, or the unsigned subtraction in the resize wraps to a huge length.
Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits, uint32_t size = 16) {
    Bytes b;
    Put(b, "fmt ");
    Le(b, size, 4);
    Le(b, tag, 2), Le(b, channels, 2), Le(b, rate, 4), Le(b, rate * align, 4), Le(b, align, 2), Le(b, bits, 2);
    b.resize(b.size() + (size - 16), 0);
    return b;
}
// The default sizeField is a marker for "use the real length". Any other value is written as
// given, even if it does not match the data, which is how the malformed cases declare false sizes.
// No pad byte follows odd data; a test that wants one adds Bytes{0} as the next element.
Bytes Chunk(const char* id, const Bytes& data, uint32_t sizeField = 0xFFFFFFF0u) {
    Bytes b;
    Put(b, id);
    Le(b, sizeField == 0xFFFFFFF0u ? uint32_t(data.size()) : sizeField, 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
Bytes BeChunk(const char* id, const Bytes& data) {
    Bytes b;
    Put(b, id);
    Be(b, uint32_t(data.size()), 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
Bytes Riff(const std::vector<Bytes>& chunks, const char* magic = "RIFF") {
    Bytes b;
    Put(b, magic);
    // The overall size stays 0, so files built here open only if the reader does not rely on that
    // field.
    Le(b, 0, 4);
    Put(b, "WAVE");
    for (const Bytes& c : chunks) b.insert(b.end(), c.begin(), c.end());
    return b;
}
// The step of 7 gives 256 different values before the pattern repeats, so data read from a
// slightly wrong offset does not compare equal.
Bytes Ramp(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 1);
    return b;
}

// The fields take 2 + 4 + 2 + 10 = 18 bytes, the last ten being the rate as an 80-bit float.
// Channels and bits are signed so that negative counts can be written too. As in Fmt, size must
// not be below the field total.
Bytes Comm(int16_t channels, uint32_t frames, int16_t bits, double rate, uint32_t size = 18) {
    Bytes b;
    Put(b, "COMM");
    Be(b, size, 4);
    Be(b, uint16_t(channels), 2), Be(b, frames, 4), Be(b, uint16_t(bits), 2);
    uint8_t r80[10];
    MEM_DoubleToExtended80(rate, r80);
    b.insert(b.end(), r80, r80 + 10);
    b.resize(b.size() + (size - 18), 0);
    return b;
}
// The chunk size counts the two four-byte fields, the offset gap and the samples. The gap is
// filled with 0xEE, so a reader that ignores the offset returns visibly wrong samples.
Bytes Ssnd(const Bytes& samples, uint32_t offset = 0) {
    Bytes b;
    Put(b, "SSND");
    Be(b, uint32_t(8 + offset + samples.size()), 4);
    Be(b, offset, 4), Be(b, 0, 4);
    b.resize(b.size() + offset, 0xEE);
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}
Bytes Form(const std::vector<Bytes>& chunks, const char* kind = "AIFF") {
    Bytes b;
    Put(b, "FORM");
    Be(b, 0, 4);
    Put(b, kind);
    for (const Bytes& c : chunks) b.insert(b.end(), c.begin(), c.end());
    return b;
}

// The reader is a copy whose handle the fixture closes, so tests must not close it. The info is
// filled only when result is 0.
struct Opened {
    int32_t result;
    MediaReader reader;
    MediaFileInfo info;
};

// Writes each test's bytes to a scratch file, opens it and keeps every reader that opened until
// the test ends.
class MediaFiles : public ::testing::Test {
  protected:
    ScratchDir dir{"media_files"};
    std::vector<MediaReader> open_;
    // The body runs before the members are destroyed, so the readers are closed while dir still
    // exists.
    ~MediaFiles() override {
        for (MediaReader& r : open_) r.close(r.handle);
    }
    // The name matters as much as the bytes, because its extension decides which format is tried.
    Opened Open(const Bytes& bytes, const std::u16string& name) {
        std::u16string path = dir.In(name);
        EXPECT_EQ(FILE_WriteAll(path.c_str(), bytes.data(), int32_t(bytes.size())), 1);
        Opened o{};
        o.result = MEDIAREAD_Open(&o.reader, path.c_str());
        if (o.result == 0) {
            open_.push_back(o.reader);
            o.reader.info(o.reader.handle, &o.info);
        }
        return o;
    }
};

TEST_F(MediaFiles, WaveReadAtTheEndPadsWithSilenceAndThenReportsTheEnd) {
    Bytes data = Ramp(1000 * 4);
    Opened o = Open(Riff({Fmt(1, 2, 44100, 4, 16), Chunk("data", data)}), u"a.wav");
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.info.frames, 1000);
    Bytes out(20 * 4, 0x55);
    // Ten frames are left but twenty are asked for: 40 bytes of data arrive, then 40 bytes of
    // silence. The 0x55 fill shows that the silence is really written.
    ASSERT_EQ(o.reader.seek(o.reader.handle, 990), 0);
    ASSERT_EQ(o.reader.read(o.reader.handle, out.data(), uint32_t(out.size())), 0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 40), Bytes(data.end() - 40, data.end()));
    EXPECT_EQ(Bytes(out.begin() + 40, out.end()), Bytes(40, 0));
    EXPECT_EQ(o.reader.read(o.reader.handle, out.data(), uint32_t(out.size())), -5);
    // Six bytes are not a whole number of four-byte frames. That is reported as -3 even though the
    // position is at the end, where a valid size gives -5.
    EXPECT_EQ(o.reader.read(o.reader.handle, out.data(), 6), -3);
    // The seek accepts a negative position, and only the following read reports it, with -4.
    ASSERT_EQ(o.reader.seek(o.reader.handle, -1), 0);
    EXPECT_EQ(o.reader.read(o.reader.handle, out.data(), 8), -4);

    Opened eight = Open(Riff({Fmt(1, 1, 8000, 1, 8), Chunk("data", Ramp(10))}), u"b.wav");
    ASSERT_EQ(eight.result, 0);
    Bytes e(16, 0);
    ASSERT_EQ(eight.reader.read(eight.reader.handle, e.data(), 16), 0);
    // Eight-bit WAVE samples are unsigned, so silence is 0x80 and not 0.
    EXPECT_EQ(Bytes(e.begin() + 10, e.end()), Bytes(6, 0x80));
}

TEST_F(MediaFiles, WaveLayoutsOfOtherWriters) {
    // 64 bytes make 16 frames of four bytes in each case below. Where the bit count is 0, four
    // bytes over two channels give two bytes per sample, hence 16 bits.
    Bytes data = Ramp(64);
    // Long format chunks, a LIST before the format, odd chunks with and without their pad
    // byte, no bit count (taken from the block size), a broadcast-wave chunk.
    struct Case {
        const char* name;
        Bytes file;
        int bits;
    } cases[] = {
        {"fmt18", Riff({Fmt(1, 2, 48000, 4, 16, 18), Chunk("data", data)}), 16},
        {"fmt40", Riff({Fmt(0xFFFE, 2, 48000, 4, 16, 40), Chunk("data", data)}), 16},
        {"list_first", Riff({Chunk("LIST", Ramp(10)), Fmt(1, 2, 48000, 4, 16), Chunk("data", data)}), 16},
        {"odd_padded", Riff({Chunk("LIST", Ramp(11)), Bytes{0}, Fmt(1, 2, 48000, 4, 16), Chunk("data", data)}), 16},
        {"odd_unpadded", Riff({Chunk("LIST", Ramp(11)), Fmt(1, 2, 48000, 4, 16), Chunk("data", data)}), 16},
        {"no_bits", Riff({Fmt(1, 2, 48000, 4, 0), Chunk("data", data)}), 16},
        {"bext", Riff({Chunk("bext", Bytes(602, 0x20)), Fmt(1, 2, 48000, 4, 16), Chunk("data", data)}), 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file name, since the readers of earlier cases are still open.
        Opened o = Open(c.file, std::u16string(c.name, c.name + std::strlen(c.name)) + u".wav");
        ASSERT_EQ(o.result, 0);
        EXPECT_EQ(o.info.bitsPerSample, c.bits);
        EXPECT_EQ(o.info.frames, 16);
        Bytes out(64);
        ASSERT_EQ(o.reader.read(o.reader.handle, out.data(), 64), 0);
        EXPECT_EQ(out, data);
    }
}

TEST_F(MediaFiles, WaveIntegerThirtyTwoBitSamplesArriveAsFloats) {
    Bytes data;
    // The samples are scaled by 2^31: 1 << 30 becomes 0.5 and INT32_MIN becomes -1. INT32_MAX lies
    // just below 1 and rounds to 1.0 as a float. Both forms take four bytes, so the frame size
    // does not change.
    for (int32_t v : {0, 1 << 30, -(1 << 30), INT32_MIN, INT32_MAX}) Le(data, uint32_t(v), 4);
    Opened o = Open(Riff({Fmt(1, 1, 48000, 4, 32), Chunk("data", data)}), u"i32.wav");
    ASSERT_EQ(o.result, 0);
    float f[5];
    ASSERT_EQ(o.reader.read(o.reader.handle, f, sizeof f), 0);
    EXPECT_FLOAT_EQ(f[0], 0.0f);
    EXPECT_FLOAT_EQ(f[1], 0.5f);
    EXPECT_FLOAT_EQ(f[2], -0.5f);
    EXPECT_FLOAT_EQ(f[3], -1.0f);
    EXPECT_FLOAT_EQ(f[4], 1.0f);
}

TEST_F(MediaFiles, AiffLayoutRulesAndByteOrder) {
    Bytes be16 = {0x12, 0x34, 0xAB, 0xCD, 0x00, 0x01, 0xFF, 0xFE};
    Opened o = Open(Form({Comm(2, 2, 16, 44100.0), Ssnd(be16)}), u"a.aiff");
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.info.sampleRate, 44100);
    Bytes out(12, 0x55);
    ASSERT_EQ(o.reader.read(o.reader.handle, out.data(), 12), 0);
    // The bytes of each 16-bit sample are swapped, 12 34 to 34 12. Two frames fill 8 of the 12
    // bytes and the third is silence.
    EXPECT_EQ(out, (Bytes{0x34, 0x12, 0xCD, 0xAB, 0x01, 0x00, 0xFE, 0xFF, 0, 0, 0, 0}));

    // SSND before COMM, an odd chunk between them, an SSND offset: all found.
    Opened any = Open(Form({Ssnd(be16, 3), BeChunk("ANNO", Ramp(5)), Bytes{0}, Comm(2, 2, 16, 22050.5)}), u"b.aif");
    // The SSND chunk holds 8 + 3 + 8 = 19 bytes and is followed directly by ANNO, while the odd
    // ANNO chunk has its pad byte. The reader has to cope with both in one file.
    ASSERT_EQ(any.result, 0);
    // The fraction of 22050.5 is not rounded up.
    EXPECT_EQ(any.info.sampleRate, 22050);
    ASSERT_EQ(any.reader.read(any.reader.handle, out.data(), 8), 0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), (Bytes{0x34, 0x12, 0xCD, 0xAB, 0x01, 0x00, 0xFE, 0xFF}));

    // 8-bit samples are signed in the file and handed out like 8-bit WAVE data.
    Opened eight = Open(Form({Comm(1, 3, 8, 8000.0), Ssnd(Bytes{0x00, 0x7F, 0x80})}), u"c.aiff");
    ASSERT_EQ(eight.result, 0);
    Bytes e(5, 0);
    ASSERT_EQ(eight.reader.read(eight.reader.handle, e.data(), 5), 0);
    // Adding 0x80 turns signed into unsigned: 00 becomes 80, 7F becomes FF and 80 wraps to 00. The
    // last two bytes are padding, and 0x80 is silence.
    EXPECT_EQ(e, (Bytes{0x80, 0xFF, 0x00, 0x80, 0x80}));

    Opened twelve = Open(Form({Comm(1, 2, 12, 8000.0), Ssnd(Bytes{0x12, 0x30, 0x45, 0x60})}), u"d.aiff");
    ASSERT_EQ(twelve.result, 0);
    // The bit count stays 12, but each sample takes two whole bytes, so two mono frames make 4
    // data bytes. The 24-bit file has 3 channels of 3 bytes, 9 for its single frame.
    EXPECT_EQ(twelve.info.bitsPerSample, 12);
    EXPECT_EQ(twelve.info.dataBytes, 4);
    Opened t24 = Open(Form({Comm(3, 1, 24, 8000.0), Ssnd(Ramp(9))}), u"e.aiff");
    ASSERT_EQ(t24.result, 0);
    EXPECT_EQ(t24.info.dataBytes, 9);
}

TEST_F(MediaFiles, MalformedFilesAreRefusedOrReadWithinTheFile) {
    Bytes good = Riff({Fmt(1, 2, 44100, 4, 16), Chunk("data", Ramp(400))});
    Bytes goodAiff = Form({Comm(2, 100, 16, 44100.0), Ssnd(Ramp(400))});
    // The cuts follow the layout. In the WAVE file the format chunk ends at byte 36 and samples
    // start at 44, so 30 bytes cut into the format, while 100 keep 56 bytes or 14 frames and still
    // open. In the AIFF file COMM ends at 38, so 40 bytes leave only two of the SSND header. Sizes
    // or frame counts beyond the file are tolerated for sample data. WAVE data before its format
    // is refused, unlike SSND before COMM.
    struct Case {
        const char* name;
        const char16_t* file;
        Bytes bytes;
        bool opens;
    } cases[] = {
        {"empty", u"e.wav", Bytes{}, false},
        {"riff_only", u"r.wav", Bytes(good.begin(), good.begin() + 12), false},
        {"cut_in_fmt", u"f.wav", Bytes(good.begin(), good.begin() + 30), false},
        {"cut_in_data", u"d.wav", Bytes(good.begin(), good.begin() + 100), true},
        {"rf64", u"x.wav", Riff({Fmt(1, 2, 44100, 4, 16), Chunk("data", Ramp(40))}, "RF64"), false},
        {"zero_channels", u"z.wav", Riff({Fmt(1, 0, 44100, 4, 16), Chunk("data", Ramp(40))}), false},
        {"zero_block", u"b.wav", Riff({Fmt(1, 2, 44100, 0, 16), Chunk("data", Ramp(40))}), false},
        {"short_fmt", u"s.wav", Riff({Chunk("fmt ", Ramp(14)), Chunk("data", Ramp(40))}), false},
        {"data_first", u"o.wav", Riff({Chunk("data", Ramp(40)), Fmt(1, 2, 44100, 4, 16)}), false},
        {"data_size_huge", u"h.wav", Riff({Fmt(1, 2, 44100, 4, 16), Chunk("data", Ramp(40), 0x7FFFFFF0u)}), true},
        {"chunk_past_end", u"p.wav", Riff({Chunk("LIST", Ramp(4), 0xFFFFFF00u), Fmt(1, 2, 44100, 4, 16)}), false},
        {"rf64_placeholder", u"q.wav", Riff({Chunk("JUNK", Ramp(4), 0xFFFFFFFFu)}), false},
        {"aifc", u"c.aiff", Form({Comm(2, 100, 16, 44100.0), Ssnd(Ramp(400))}, "AIFC"), false},
        {"comm_20", u"m.aiff", Form({Comm(2, 100, 16, 44100.0, 20), Ssnd(Ramp(400))}), false},
        {"aiff_zero_channels", u"n.aiff", Form({Comm(0, 100, 16, 44100.0), Ssnd(Ramp(400))}), false},
        {"aiff_negative_channels", u"g.aiff", Form({Comm(-2, 100, 16, 44100.0), Ssnd(Ramp(400))}), false},
        {"aiff_zero_bits", u"k.aiff", Form({Comm(2, 100, 0, 44100.0), Ssnd(Ramp(400))}), false},
        {"aiff_no_ssnd", u"l.aiff", Form({Comm(2, 100, 16, 44100.0)}), false},
        {"aiff_short_ssnd", u"t.aiff", Form({Comm(2, 100, 16, 44100.0), BeChunk("SSND", Ramp(4))}), false},
        {"aiff_frames_past_end", u"u.aiff", Form({Comm(2, 4000000, 16, 44100.0), Ssnd(Ramp(400))}), true},
        {"aiff_offset_past_end", u"v.aiff", Form({Comm(2, 100, 16, 44100.0), Ssnd(Ramp(40), 0)}), true},
        {"aiff_cut", u"w.aiff", Bytes(goodAiff.begin(), goodAiff.begin() + 40), false},
        {"aiff_rate_zero", u"y.aiff", Form({Comm(2, 100, 16, 0.0), Ssnd(Ramp(400))}), false},
        {"not_an_aiff", u"na.aiff", good, false},
        {"no_extension", u"noext", good, false},
        {"unknown_extension", u"a.xyz", good, false},
        {"wav_then_other_extension", u"x.wav.bak", good, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o = Open(c.bytes, c.file);
        EXPECT_EQ(o.result == 0, c.opens);
        if (o.result != 0) {
            // Every refusal here gives -5 and leaves no handle, so there is nothing to close.
            EXPECT_EQ(o.result, -5);
            EXPECT_EQ(o.reader.type, 0);
            EXPECT_EQ(o.reader.handle, nullptr);
            continue;
        }
        // The data size must come from what the file holds: u.aiff declares 4,000,000 frames of
        // four bytes but carries only 400 bytes of samples.
        EXPECT_LE(o.info.dataBytes, int64_t(c.bytes.size()));
        Bytes out(4000);
        // The files that open have four-byte frames, so each 4000-byte read counts as 1000. The
        // limit in the loop stops a reader that never reports the end.
        int64_t frames = 0;
        while (o.reader.read(o.reader.handle, out.data(), 4000) == 0 && frames < 100000) frames += 1000;
        // The last read may be mostly padding, so the count can exceed the real length by less
        // than one block: 14 frames count as 1000, within 1014.
        EXPECT_LE(frames, o.info.frames + 1000);
    }
}

TEST_F(MediaFiles, RandomBytesWithEveryExtensionAreRefusedSafely) {
    MEDIAREAD_LoadDecoders();
    // The fixed seed produces the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    const char16_t* exts[] = {u".wav", u".bwf", u".aif", u".aiff", u".iff", u".mp3", u".mp2", u".son",
                              u".m4a", u".wma", u".wmv", u".mp4", u".avi", u".mov", u".cda"};
    for (const char16_t* ext : exts) {
        // The sizes run from an empty file, through one shorter than a 12-byte RIFF header and one
        // exactly that long, to one above 64 KiB.
        for (size_t size : {size_t(0), size_t(5), size_t(12), size_t(100), size_t(70000)}) {
            Bytes b(size);
            for (uint8_t& x : b) x = uint8_t(rng());
            Opened o = Open(b, std::u16string(u"r") + ext);
            if (o.result == 0) {
                // A decoder may find frames in noise; it must still read and close safely.
                Bytes out(4096);
                // Reads past the end must go on succeeding for a file that opens here, unlike the
                // WAVE reader, which gives -5 there.
                for (int i = 0; i < 50; ++i) ASSERT_EQ(o.reader.read(o.reader.handle, out.data(), 4096), 0);
            }
        }
    }
    MEDIAREAD_UnloadDecoders();
}

}  // namespace
