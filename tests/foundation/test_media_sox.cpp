// Files written by sox read by our WAVE and AIFF readers: the reported format is what
// `sox --i` says, the samples are what sox decodes them to.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "foundation/media_reader.h"
#include "media_test_tools.h"
#include "scratch_dir.h"

namespace {

// One row ties together how sox writes a file and how sox must decode it again to give the bytes
// the reader delivers. The two encodings differ where the reader converts: signed 8-bit AIFF is
// expected as unsigned, and 32-bit integers as 32-bit floats.
struct SoxCase {
    const char* name;
    const char* ext;
    const char* soxType;     // -t of the file written
    const char* soxEncoding; // -e/-b of the file written
    int channels;
    int rate;
    // The AIFF rows above 8 bits ask for -L too, so the reader must turn their big-endian samples
    // into little-endian ones. 8-bit rows need no byte order.
    const char* rawAs;       // how sox must decode it to give what the reader hands out
    bool floatCompare;       // compare as 32-bit floats with a tolerance (int32 -> float)
};

// A row's name serves as both file name and gtest parameter name, so it must be unique and hold
// only letters, digits and underscores.
const SoxCase kCases[] = {
    {"wav_u8_mono_44k", "wav", "wavpcm", "-e unsigned -b 8", 1, 44100, "-e unsigned -b 8", false},
    {"wav_s16_stereo_48k", "wav", "wavpcm", "-e signed -b 16", 2, 48000, "-e signed -b 16 -L", false},
    {"wav_s24_stereo_96k", "wav", "wavpcm", "-e signed -b 24", 2, 96000, "-e signed -b 24 -L", false},
    {"wav_s32_stereo_48k", "wav", "wavpcm", "-e signed -b 32", 2, 48000, "-e float -b 32 -L", true},
    {"wav_f32_stereo_44k", "wav", "wavpcm", "-e float -b 32", 2, 44100, "-e float -b 32 -L", false},
    {"wav_f64_mono_48k", "wav", "wavpcm", "-e float -b 64", 1, 48000, "-e float -b 64 -L", false},
    {"wavext_s16_6ch_48k", "wav", "wav", "-e signed -b 16", 6, 48000, "-e signed -b 16 -L", false},
    {"wavext_s24_8ch_96k", "wav", "wav", "-e signed -b 24", 8, 96000, "-e signed -b 24 -L", false},
    {"wavext_s32_4ch_44k", "wav", "wav", "-e signed -b 32", 4, 44100, "-e float -b 32 -L", true},
    {"wavext_f32_8ch_48k", "wav", "wav", "-e float -b 32", 8, 48000, "-e float -b 32 -L", false},
    {"bwf_s16_stereo_44k", "bwf", "wav", "-e signed -b 16", 2, 44100, "-e signed -b 16 -L", false},
    {"aiff_s8_mono_44k", "aiff", "aiff", "-e signed -b 8", 1, 44100, "-e unsigned -b 8", false},
    {"aiff_s16_stereo_48k", "aiff", "aiff", "-e signed -b 16", 2, 48000, "-e signed -b 16 -L", false},
    {"aiff_s24_8ch_96k", "aif", "aiff", "-e signed -b 24", 8, 96000, "-e signed -b 24 -L", false},
    {"aiff_s16_5ch_44k", "aif", "aiff", "-e signed -b 16", 5, 44100, "-e signed -b 16 -L", false},
};

class SoxFiles : public ::testing::TestWithParam<SoxCase> {};

// The expected values come from sox itself where it can run, else from files an earlier run left
// in SDX_MEDIA_FIXTURES; with neither, the test skips. The checks after that are the same for both
// sources.
TEST_P(SoxFiles, ReportTheFormatAndDeliverTheSamplesSoxDecodes) {
    const SoxCase& c = GetParam();
    ScratchDir dir("media_sox");
    const std::string name = std::string(c.name) + "." + c.ext;
    std::string file = dir.unixPath + "/" + name;
    int rate = 0, channels = 0, bits = 0;
    long long frames = 0;
    std::string raw;
    const char* shared = std::getenv("SDX_MEDIA_FIXTURES");
    if (MT_HaveTool("sox")) {
        bool ok = false;
        // Noise with a different seed per channel, 0.3 s, with an odd frame count.
        std::string make = std::string("sox -R -n -r ") + std::to_string(c.rate) + " -c " +
                           std::to_string(c.channels) + " -t " + c.soxType + " " + c.soxEncoding + " '" + file +
                           "' synth 0.3007 whitenoise gain -2";
        MT_Run(make, &ok);
        ASSERT_TRUE(ok) << make;
        // std::stoi throws when sox prints no number, so a failed query fails the test and does
        // not pass a zero on.
        rate = std::stoi(MT_Run("sox --i -r '" + file + "'"));
        channels = std::stoi(MT_Run("sox --i -c '" + file + "'"));
        bits = std::stoi(MT_Run("sox --i -b '" + file + "'"));
        frames = std::stoll(MT_Run("sox --i -s '" + file + "'"));
        // Raw output has no header, so this string holds sample bytes alone and its length can be
        // compared with the reader's.
        raw = MT_Run("sox '" + file + "' -t raw " + c.rawAs + " -", &ok);
        ASSERT_TRUE(ok);
        if (shared && shared[0]) {
            // Left for the Windows tree, which cannot run sox from inside Wine.
            const std::string to = std::string(shared) + "/" + name;
            MT_Run("mkdir -p '" + std::string(shared) + "' && cp '" + file + "' '" + to + "'", &ok);
            MT_WriteFile(to + ".raw", raw);
            // The order of these four numbers must match the extraction in the branch below.
            MT_WriteFile(to + ".info", std::to_string(rate) + " " + std::to_string(channels) + " " +
                                           std::to_string(bits) + " " + std::to_string(frames) + "\n");
        }
    } else if (shared && shared[0]) {
        const std::string from = MT_HostPath(std::string(shared) + "/" + name);
        std::string bytes = MT_ReadFile(from);
        raw = MT_ReadFile(from + ".raw");
        std::istringstream info(MT_ReadFile(from + ".info"));
        // A missing or cut-off .info file leaves frames at 0, which the next check turns into a
        // skip.
        info >> rate >> channels >> bits >> frames;
        if (bytes.empty() || raw.empty() || frames == 0)
            GTEST_SKIP() << "no files in SDX_MEDIA_FIXTURES: run the host tree's test with it first";
        // Copied under the same name into the scratch folder, so the open below works the same for
        // both sources.
        MT_WriteFile((dir.native / name).string(), bytes);
    } else {
        GTEST_SKIP() << "sox is not reachable (inside Wine the host's tools cannot run); SDX_MEDIA_FIXTURES "
                        "names a folder the host tree's run fills for this one";
    }

    MediaReader r;
    ASSERT_EQ(MEDIAREAD_Open(&r, dir.In(std::u16string(c.name, c.name + std::strlen(c.name)) + u"." +
                                        std::u16string(c.ext, c.ext + std::strlen(c.ext))).c_str()),
              0);
    // The expected type follows what sox wrote, not the extension: the .bwf row must be reported
    // as WAVE.
    EXPECT_EQ(r.type, std::strcmp(c.soxType, "aiff") == 0 ? MEDIAREAD_TYPE_AIFF : MEDIAREAD_TYPE_WAVE);
    MediaFileInfo info{};
    ASSERT_EQ(r.info(r.handle, &info), 0);
    EXPECT_EQ(info.sampleRate, rate);
    EXPECT_EQ(info.channels, channels);
    EXPECT_EQ(info.bitsPerSample, bits);
    EXPECT_EQ(info.frames, frames);
    // Bits are rounded up to whole bytes: 24-bit samples in 8 channels make 3 * 8 = 24 bytes per
    // frame.
    EXPECT_EQ(info.dataBytes, frames * channels * ((bits + 7) / 8));

    std::vector<uint8_t> got = MT_ReadAll(r, info, 997);
    // Must stop the test on a mismatch, because the comparisons below read both buffers up to a
    // common length.
    ASSERT_EQ(got.size(), raw.size());
    if (c.floatCompare) {
        size_t bad = 0;
        for (size_t i = 0; i + 4 <= got.size(); i += 4) {
            float a, b;
            std::memcpy(&a, got.data() + i, 4);
            std::memcpy(&b, raw.data() + i, 4);
            // Written as a negated <= so that a NaN on either side counts as bad; a plain > would
            // let it pass.
            if (!(std::fabs(a - b) <= 1e-7f)) ++bad;
        }
        EXPECT_EQ(bad, 0u);
    } else {
        EXPECT_EQ(0, std::memcmp(got.data(), raw.data(), raw.size()));
    }
    // A seek into the middle hands out the same frames again.
    const uint32_t align = uint32_t(channels * ((bits + 7) / 8));
    // Ten frames, for example 60 bytes for 24-bit stereo. Even the shortest clip has about 13,000
    // frames, so ten always remain after the middle.
    std::vector<uint8_t> again(size_t(10) * align);
    ASSERT_EQ(r.seek(r.handle, frames / 2), 0);
    ASSERT_EQ(r.read(r.handle, again.data(), uint32_t(again.size())), 0);
    // The seek counts in frames while the buffer counts in bytes, hence the factor align.
    EXPECT_EQ(0, std::memcmp(again.data(), got.data() + (frames / 2) * align, again.size()));
    EXPECT_EQ(r.close(r.handle), 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, SoxFiles, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SoxCase>& i) { return std::string(i.param.name); });

}  // namespace
