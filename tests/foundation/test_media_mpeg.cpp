// MP3 and MP2 files made by lame and ffmpeg decoded by our MPEG reader: the same samples as
// the mpg123 command gives from the first one, and seeks landing where `mpg123 -k` starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/media_reader.h"
#include "media_test_tools.h"
#include "scratch_dir.h"

namespace {

struct MpegCase {
    const char* name;
    const char* ext;
    const char* make;  // shell command; {src} is the source WAVE, {out} the file to make
    int skipFrames[2]; // MPEG frames `mpg123 -k` skips for the seek checks
};

const MpegCase kCases[] = {
    {"lame_cbr", "mp3", "lame --quiet -b 128 {src} {out}", {10, 77}},
    {"lame_vbr", "mp3", "lame --quiet -V 2 {src} {out}", {5, 60}},
    {"lame_mono_48k", "mp3", "sox {src} -r 48000 -c 1 -t wav - | lame --quiet -b 96 - {out}", {3, 50}},
    {"lame_id3v2", "mp3", "lame --quiet -b 160 --id3v2-only --tt Title --ta Artist {src} {out}", {8, 40}},
    {"lame_cover", "mp3", "lame --quiet -b 128 --ti {cover} {src} {out}", {12, 90}},
    {"ffmpeg_id3v2", "mp3", "ffmpeg -v error -y -i {src} -c:a libmp3lame -b:a 128k {out}", {9, 70}},
    {"ffmpeg_no_tag", "mp3", "ffmpeg -v error -y -i {src} -c:a libmp3lame -b:a 192k -write_id3v2 0 {out}", {4, 30}},
    {"ffmpeg_vbr", "mp3", "ffmpeg -v error -y -i {src} -c:a libmp3lame -q:a 4 {out}", {6, 55}},
    {"ffmpeg_mp2", "mp2", "ffmpeg -v error -y -i {src} -c:a mp2 -b:a 192k {out}", {10, 80}},
};

std::string Replace(std::string s, const std::string& key, const std::string& value) {
    for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
    return s;
}

std::vector<uint8_t> ReadFrames(MediaReader& r, int64_t frames, uint32_t align) {
    std::vector<uint8_t> out(size_t(frames) * align);
    size_t at = 0;
    const uint32_t block = 4410 * align;  // a tenth of a second at 44.1 kHz, not a frame multiple
    while (at < out.size()) {
        uint32_t n = uint32_t(std::min<size_t>(block, out.size() - at));
        if (r.read(r.handle, out.data() + at, n) != 0) break;
        at += n;
    }
    return out;
}

class MpegFiles : public ::testing::TestWithParam<MpegCase> {
  protected:
    static void SetUpTestSuite() { MEDIAREAD_LoadDecoders(); }
    static void TearDownTestSuite() { MEDIAREAD_UnloadDecoders(); }
};

TEST_P(MpegFiles, DecodeLikeTheMpg123CommandAndSeekWhereItSkipsTo) {
    const MpegCase& c = GetParam();
    ASSERT_TRUE(MEDIAREAD_MpegAvailable()) << "the decoder library did not load";
    ScratchDir dir("media_mpeg");
    const std::string name = std::string(c.name) + "." + c.ext;
    const std::string out = dir.unixPath + "/" + name;
    std::string expect, skipped[2];
    const char* shared = std::getenv("SDX_MEDIA_FIXTURES");
    if (MT_HaveTool("sox") && MT_HaveTool("mpg123") && MT_HaveTool("lame") && MT_HaveTool("ffmpeg")) {
        const std::string src = dir.unixPath + "/src.wav", cover = dir.unixPath + "/cover.jpg";
        bool ok = false;
        MT_Run("sox -R -n -r 44100 -c 2 -b 16 '" + src + "' synth 2.5 sine 440 sine 997 gain -3", &ok);
        ASSERT_TRUE(ok);
        // A 300 kB "picture": a JPEG signature followed by noise.
        MT_Run("(printf '\\377\\330\\377\\340'; head -c 300000 /dev/urandom) > '" + cover + "'", &ok);
        std::string make = Replace(Replace(Replace(c.make, "{src}", "'" + src + "'"), "{out}", "'" + out + "'"),
                                   "{cover}", "'" + cover + "'");
        MT_Run(make, &ok);
        ASSERT_TRUE(ok) << make;
        expect = MT_Run("mpg123 -q -s '" + out + "'", &ok);
        ASSERT_TRUE(ok);
        for (int i = 0; i < 2; ++i) {
            skipped[i] = MT_Run("mpg123 -q -k " + std::to_string(c.skipFrames[i]) + " -s '" + out + "'", &ok);
            ASSERT_TRUE(ok);
        }
        if (shared && shared[0]) {
            // Left for the Windows tree, which cannot run these tools from inside Wine.
            const std::string to = std::string(shared) + "/" + name;
            MT_Run("mkdir -p '" + std::string(shared) + "' && cp '" + out + "' '" + to + "'", &ok);
            MT_WriteFile(to + ".raw", expect);
            for (int i = 0; i < 2; ++i) MT_WriteFile(to + ".k" + std::to_string(i) + ".raw", skipped[i]);
        }
    } else if (shared && shared[0]) {
        const std::string from = MT_HostPath(std::string(shared) + "/" + name);
        std::string file = MT_ReadFile(from);
        expect = MT_ReadFile(from + ".raw");
        for (int i = 0; i < 2; ++i) skipped[i] = MT_ReadFile(from + ".k" + std::to_string(i) + ".raw");
        if (file.empty() || expect.empty())
            GTEST_SKIP() << "no files in SDX_MEDIA_FIXTURES: run the host tree's test with it first";
        MT_WriteFile((dir.native / name).string(), file);
    } else {
        GTEST_SKIP() << "sox, mpg123, lame and ffmpeg are not reachable (inside Wine the host's tools cannot run); "
                        "SDX_MEDIA_FIXTURES names a folder the host tree's run fills for this one";
    }

    MediaReader r;
    const std::u16string path = dir.In(std::u16string(c.name, c.name + std::strlen(c.name)) + u"." +
                                       std::u16string(c.ext, c.ext + std::strlen(c.ext)));
    ASSERT_EQ(MEDIAREAD_Open(&r, path.c_str()), 0);
    EXPECT_EQ(r.type, std::strcmp(c.ext, "mp2") == 0 ? MEDIAREAD_TYPE_MP2 : MEDIAREAD_TYPE_MP3);
    MediaFileInfo info{};
    ASSERT_EQ(r.info(r.handle, &info), 0);
    EXPECT_EQ(info.bitsPerSample, 16);
    const uint32_t align = uint32_t(2 * info.channels);
    const int64_t total = int64_t(expect.size() / align);
    ASSERT_GT(total, 0);
    std::vector<uint8_t> got = ReadFrames(r, total, align);
    EXPECT_EQ(0, std::memcmp(got.data(), expect.data(), expect.size())) << "decoded samples differ";
    // Past the end: silence, still success.
    std::vector<uint8_t> tail(4096 * align, 0x55);
    ASSERT_EQ(r.read(r.handle, tail.data(), uint32_t(tail.size())), 0);
    for (int i = 0; i < 16; ++i) {
        std::vector<uint8_t> more(4096 * align, 0x55);
        ASSERT_EQ(r.read(r.handle, more.data(), uint32_t(more.size())), 0);
        tail = more;
    }
    EXPECT_EQ(tail, std::vector<uint8_t>(tail.size(), 0));

    for (const int& k : c.skipFrames) {
        const std::string& skip = skipped[&k - c.skipFrames];
        // Where the command's output starts inside the whole decode (its length alone does not
        // say: the end padding is not always trimmed after a skip).
        const int64_t guess = total - int64_t(skip.size() / align);
        int64_t at = -1;
        for (int64_t off = std::max<int64_t>(0, guess - 4608); off <= guess + 4608 && at < 0; ++off) {
            bool same = off + 3000 < total;
            for (int64_t i = 1152 * info.channels; same && i < 3000 * info.channels; ++i) {
                int16_t a, b;
                std::memcpy(&a, expect.data() + (off * info.channels + i) * 2, 2);
                std::memcpy(&b, skip.data() + i * 2, 2);
                same = std::abs(a - b) <= 2;
            }
            if (same) at = off;
        }
        ASSERT_GE(at, 0) << "the output of mpg123 -k " << k << " is not found in the whole decode";
        ASSERT_EQ(r.seek(r.handle, at), 0);
        // From the landing sample on, the same samples as the whole decode (the command's own
        // first frames after a skip lack the bit reservoir and are no reference). A decoder
        // warm-up may differ by a rounding step; landing one sample off differs by hundreds.
        const int64_t n = std::min<int64_t>(total - at, 20000);
        std::vector<uint8_t> after = ReadFrames(r, n, align);
        int largest = 0;
        size_t first = after.size();
        for (size_t i = 0; i + 1 < after.size(); i += 2) {
            int16_t x, y;
            std::memcpy(&x, after.data() + i, 2);
            std::memcpy(&y, expect.data() + size_t(at) * align + i, 2);
            largest = std::max(largest, std::abs(x - y));
            if (std::abs(x - y) > 2 && first == after.size()) first = i;
        }
        EXPECT_LE(largest, 2) << "seek to frame " << k << " (sample " << at << "), first wrong frame " << first / align;
    }
    EXPECT_EQ(r.close(r.handle), 0);
}

INSTANTIATE_TEST_SUITE_P(Encoders, MpegFiles, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MpegCase>& i) { return std::string(i.param.name); });

}  // namespace
