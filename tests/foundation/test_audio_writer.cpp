// The audio file writer and its WAVE/BWF/RF64 and AIFF back ends: byte layouts, counters and
// failures, and files that sox, ffprobe and mediainfo read back with the samples we wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../common/audio_tools.h"
#include "engine/fifo/sample_format.h"
#include "foundation/audio_writer.h"
#include "scratch_dir.h"

namespace {

// Binary mode keeps line-end bytes unchanged on Windows. A file that cannot be opened gives an
// empty string, so callers check the size before they look at offsets.
std::string ReadWhole(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Each char goes through uint8_t first, since a negative char would smear its sign over the higher
// bytes. The top byte is widened to unsigned before the shift because 0x80 << 24 does not fit an
// int. There is no bounds check: s must hold at least at + 4 bytes.
uint32_t Le32(const std::string& s, size_t at)
{
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
           static_cast<uint8_t>(s[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}
// The low word comes first. The high word is widened before the shift, as shifting a 32-bit value
// by 32 is undefined.
uint64_t Le64(const std::string& s, size_t at) { return Le32(s, at) | static_cast<uint64_t>(Le32(s, at + 4)) << 32; }
// The big-endian counterpart for AIFF fields, with the same need for four bytes at the offset.
uint32_t Be32(const std::string& s, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 | static_cast<uint8_t>(s[at + 1]) << 16 |
           static_cast<uint8_t>(s[at + 2]) << 8 | static_cast<uint8_t>(s[at + 3]);
}

// Builds a request and passes it through AUDFILE_AdjustRequest, so the result can differ from the
// arguments: MP3 at 22050 Hz and 24 bits comes back as 32000 Hz and 16 bits. Tests that need a
// request the type cannot store must change the fields afterwards.
AudioFileRequest Request(int32_t type, uint32_t rate, int32_t channels, int32_t bits)
{
    AudioFileRequest r;
    // Clears the text fields of the bwf part as well, so a test can fill in just those it checks.
    std::memset(&r, 0, sizeof r);
    r.type = type;
    r.rate = rate;
    r.channels = channels;
    r.bits = bits;
    r.kind = bits == 32 ? AUDFILE_KIND_FLOAT : AUDFILE_KIND_SIGNED;
    if (type == AUDFILE_TYPE_BWF) r.flags = AUDFILE_FLAG_RF64_RESERVE | 1;
    AUDFILE_AdjustRequest(&r);
    return r;
}

// Gives each test its own folder and a zeroed, closed AudioFile. There is no TearDown that closes
// the file, so each test closes what it opens.
struct Fixture : ::testing::Test {
    ScratchDir dir{"audw"};
    AudioFile file{};
    // Widens char by char, which is right for ASCII names only. Path names the file for the writer
    // with '\' separators, and Native names the same file for the standard library and the tools.
    std::u16string Path(const char* name) { return dir.In(std::u16string(name, name + std::strlen(name))); }
    std::filesystem::path Native(const char* name) { return dir.native / name; }
};

using WriterLayout = Fixture;

TEST_F(WriterLayout, EmptyWaveIs44BytesAndBwfPlacesBextAndSamples)
{
    AudioFileRequest r = Request(AUDFILE_TYPE_WAVE, 44100, 2, 16);
    ASSERT_EQ(0, AUDFILE_Create(&file, Path("a.wav").c_str(), &r));
    EXPECT_EQ(AUDFILE_TYPE_WAVE, file.info.type);
    EXPECT_EQ(0u, file.info.flags & AUDFILE_FLAG_BEXT);
    EXPECT_EQ(0, AUDFILE_Close(&file));
    std::string a = ReadWhole(Native("a.wav"));
    ASSERT_EQ(44u, a.size());
    EXPECT_EQ("RIFF", a.substr(0, 4));
    // The RIFF size leaves out its own 8-byte head: 44 - 8 = 36.
    EXPECT_EQ(36u, Le32(a, 4));
    EXPECT_EQ(0u, Le32(a, 40));
    // A second close reports an error but leaves the object usable: the next create on it
    // succeeds.
    EXPECT_EQ(static_cast<int32_t>(AUDFILE_ERR_ALREADY_CLOSED), AUDFILE_Close(&file));
    EXPECT_STREQ("File Already Closed", file.errorText);

    r = Request(AUDFILE_TYPE_BWF, 48000, 2, 24);
    std::strcpy(r.bwf.description, "take one");
    ASSERT_EQ(0, AUDFILE_Create(&file, Path("b.wav").c_str(), &r));
    EXPECT_EQ(AUDFILE_TYPE_BWF, file.info.type);
    EXPECT_EQ(AUDFILE_FLAG_BEXT | AUDFILE_FLAG_RF64_RESERVE, file.info.flags);
    AudioFileRequest again = r;
    // A create on an open file is refused without disturbing it. The writes below still land in
    // b.wav.
    EXPECT_EQ(static_cast<int32_t>(AUDFILE_ERR_ALREADY_OPEN), AUDFILE_Create(&file, Path("c.wav").c_str(), &again));
    EXPECT_TRUE(file.open);
    uint8_t frame[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(0, AUDFILE_Write(&file, frame, 6));
    // Null data is refused before anything is counted, so the frame total stays at the one frame
    // of 6 bytes (2 channels of 3 bytes).
    EXPECT_EQ(-1, AUDFILE_Write(&file, nullptr, 6));
    EXPECT_EQ(1, file.info.frames);
    ASSERT_EQ(0, AUDFILE_Close(&file));
    std::string b = ReadWhole(Native("b.wav"));
    // The sum is 12 bytes of RIFF head, 36 of JUNK, 8 + 2652 of bext, 24 up to the data chunk, its
    // 8-byte head and 6 sample bytes. The offsets below follow from it: 48 for bext, 2732 for data
    // and 2740 for the first sample.
    ASSERT_EQ(2746u, b.size());
    EXPECT_EQ("JUNK", b.substr(12, 4));
    EXPECT_EQ("bext", b.substr(48, 4));
    EXPECT_EQ(2652u, Le32(b, 52));
    // Reads up to the first zero, so it also shows that the description is zero-terminated in its
    // field.
    EXPECT_EQ("take one", std::string(b.c_str() + 56));
    EXPECT_EQ("data", b.substr(2732, 4));
    EXPECT_EQ(6u, Le32(b, 2736));
    // The substring runs to the end of the file, so this also proves that nothing follows the
    // samples.
    EXPECT_EQ(std::string("\1\2\3\4\5\6"), b.substr(2740));
}

TEST_F(WriterLayout, RequestsTheTypesCannotStoreAreRefusedOrAdjusted)
{
    AudioFileRequest r = Request(AUDFILE_TYPE_WAVE, 44100, 2, 16);
    // Changed after Request has adjusted it, so that create itself meets 32-bit integer samples.
    r.bits = 32;
    r.kind = AUDFILE_KIND_SIGNED;
    EXPECT_EQ(static_cast<int32_t>(AUDFILE_ERR_WAVE_PCM), AUDFILE_Create(&file, Path("i.wav").c_str(), &r));
    EXPECT_STREQ("Unknonw WAVE PCM Format", file.errorText);
    // The return value 1 tells that the request was changed: the 32 bits are kept and the kind
    // becomes float.
    EXPECT_EQ(1, AUDFILE_AdjustRequest(&r));
    EXPECT_EQ(AUDFILE_KIND_FLOAT, r.kind);
    // Signed 8-bit would be read back as unsigned: only the adjusted request is stored.
    r.bits = 8;
    r.kind = AUDFILE_KIND_SIGNED;
    EXPECT_NE(0, AUDFILE_Create(&file, Path("s8.wav").c_str(), &r));

    AudioFileRequest m = Request(AUDFILE_TYPE_MP3, 22050, 2, 24);
    EXPECT_EQ(32000u, m.rate);
    EXPECT_EQ(16, m.bits);
    // Neither MP3 rate here is kept, and both go up: 22050 became 32000 above and 40000 becomes
    // 44100.
    m.rate = 40000;
    AUDFILE_AdjustRequest(&m);
    EXPECT_EQ(44100u, m.rate);
    EXPECT_EQ(static_cast<int32_t>(AUDFILE_ERR_CREATING), AUDFILE_Create(&file, Path("m.mp3").c_str(), &m));
    EXPECT_STREQ("Error Creating MP3 file", file.errorText);
    // A failed create leaves the object closed, so the next create below can use it.
    EXPECT_FALSE(file.open);

    // 32-bit float is turned into 24-bit integer for AIFF, which is why AllCases leaves that pair
    // out.
    AudioFileRequest a = Request(AUDFILE_TYPE_AIFF, 44100, 2, 32);
    EXPECT_EQ(24, a.bits);
    EXPECT_EQ(AUDFILE_KIND_SIGNED, a.kind);

    AudioFileRequest u = Request(77, 44100, 2, 16);
    // An unknown type makes create return 0 without opening anything. A result of 0 alone
    // therefore does not mean that data can be written: the open flag tells, and a write gives -1.
    EXPECT_EQ(0, AUDFILE_Create(&file, Path("u.x").c_str(), &u));
    EXPECT_FALSE(file.open);
    uint8_t b[4] = {};
    EXPECT_EQ(-1, AUDFILE_Write(&file, b, 4));

    // The folders in this path do not exist, and create fails instead of making them.
    AudioFileRequest w = Request(AUDFILE_TYPE_WAVE, 44100, 2, 16);
    EXPECT_EQ(static_cast<int32_t>(AUDFILE_ERR_WAVE_CREATE),
              AUDFILE_Create(&file, Path("missing\\folder\\x.wav").c_str(), &w));
    EXPECT_STREQ("Cannot Create WAV file", file.errorText);
    // Room for three letters and the terminating zero. The text is filled in even when the call
    // returns -1.
    char16_t ext[4];
    EXPECT_EQ(-1, AUDFILE_GetTypeExtension(9, ext));
    EXPECT_EQ(std::u16string(u"unk"), std::u16string(ext));
}

TEST_F(WriterLayout, AiffPadsToBlocksAndKeepsSsndToTheSamples)
{
    AudioFileRequest r = Request(AUDFILE_TYPE_AIFF, 44100, 2, 16);
    ASSERT_EQ(0, AUDFILE_Create(&file, Path("e.aif").c_str(), &r));
    ASSERT_EQ(0, AUDFILE_Close(&file));
    std::string e = ReadWhole(Native("e.aif"));
    // The headers end at byte 54 and are padded with 458 bytes, so that samples start on a
    // 512-byte block.
    ASSERT_EQ(512u, e.size());
    EXPECT_EQ(0u, Be32(e, 4));
    // With no samples, SSND counts just its two 4-byte fields, offset and block size, and leaves
    // the padding out.
    EXPECT_EQ(8u, Be32(e, 42));
    // The rate as an 80-bit extended float: exponent 0x400E is 16383 + 15, and the mantissa starts
    // with 0xAC44, which is 44100.
    const uint8_t rate44k[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(e.data() + 28, rate44k, 10));

    ASSERT_EQ(0, AUDFILE_Create(&file, Path("one.aif").c_str(), &r));
    uint8_t frame[4] = {0x01, 0x02, 0x03, 0x04};
    ASSERT_EQ(0, AUDFILE_Write(&file, frame, 4));
    EXPECT_EQ(0x02, frame[0]);  // swapped in place
    // Updating the header in mid-recording must leave the write position at the end of the
    // samples. Otherwise the next frame would not follow the first one at byte 516.
    ASSERT_EQ(0, AUDFILE_UpdateHeader(&file));
    uint8_t next[4] = {0x05, 0x06, 0x07, 0x08};
    ASSERT_EQ(0, AUDFILE_Write(&file, next, 4));  // lands over the padding
    ASSERT_EQ(0, AUDFILE_Close(&file));
    std::string one = ReadWhole(Native("one.aif"));
    // 512 bytes of header and 8 of samples, padded to the next block. The FORM size is 1024 - 8 =
    // 1016.
    ASSERT_EQ(1024u, one.size());
    EXPECT_EQ(1016u, Be32(one, 4));
    EXPECT_EQ(2u, Be32(one, 22) >> 0);
    // 8 bytes of fields, 458 of alignment and 8 of samples. The padding after the samples is not
    // counted, so a reader does not take it for audio.
    EXPECT_EQ(474u, Be32(one, 42));
    EXPECT_EQ(std::string("\x02\x01\x04\x03\x06\x05\x08\x07"), one.substr(512, 8));

    // An end exactly on a block boundary still gets a whole block of zeros.
    ASSERT_EQ(0, AUDFILE_Create(&file, Path("full.aif").c_str(), &r));
    std::vector<uint8_t> block(512, 0x11);
    ASSERT_EQ(0, AUDFILE_Write(&file, block.data(), 512));
    ASSERT_EQ(0, AUDFILE_Close(&file));
    // The header block, the sample block and the extra block of zeros: 3 * 512.
    EXPECT_EQ(1536u, ReadWhole(Native("full.aif")).size());
}

TEST_F(WriterLayout, PlainWaveRefusesTheWritePastItsLimitAndStaysValid)
{
    // The limits are global to the program, so they are put back for the tests that follow.
    WavFileLimits saved = g_wavFileLimits;
    // The limit covers the whole file: the 44 header bytes and 400 bytes of samples.
    g_wavFileLimits.plainMax = 44 + 400;
    AudioFileRequest r = Request(AUDFILE_TYPE_WAVE, 8000, 1, 16);
    ASSERT_EQ(0, AUDFILE_Create(&file, Path("lim.wav").c_str(), &r));
    EXPECT_EQ(400, AUDFILE_GetMaxDataBytes(&file));
    std::vector<uint8_t> b(300, 0);
    EXPECT_EQ(0, AUDFILE_Write(&file, b.data(), 300));
    // 300 + 200 passes 400. The whole write is refused with 1 and nothing of it is stored, so the
    // count stays at 150 frames of 2 bytes.
    EXPECT_EQ(1, AUDFILE_Write(&file, b.data(), 200));
    EXPECT_EQ(150, file.info.frames);
    EXPECT_EQ(0, AUDFILE_Close(&file));
    g_wavFileLimits = saved;
    std::string s = ReadWhole(Native("lim.wav"));
    // Header and accepted data: 44 + 300. The refused write leaves no trace in the size fields
    // either.
    EXPECT_EQ(344u, s.size());
    EXPECT_EQ(300u, Le32(s, 40));
}

// The RF64 switch, with the RIFF limit lowered so a few kilobytes reach it.
TEST_F(WriterLayout, BwfGrowsIntoRf64ThatToolsReadAtItsFullLength)
{
    WavFileLimits saved = g_wavFileLimits;
    // One write gives 2740 + 4000 = 6740 bytes, below the limit. Four give 18740, so the switch
    // has to happen between the first header update and the close.
    g_wavFileLimits.riffMax = 10000;
    AudioFileRequest r = Request(AUDFILE_TYPE_BWF, 8000, 2, 16);
    ASSERT_EQ(0, AUDFILE_Create(&file, Path("big.wav").c_str(), &r));
    std::vector<uint8_t> b(4000);
    for (size_t i = 0; i < b.size(); i++) b[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(0, AUDFILE_Write(&file, b.data(), 4000));
    ASSERT_EQ(0, AUDFILE_UpdateHeader(&file));
    std::string s;
#if !SDX_WIN32
    // (Windows keeps the open file to its writer: no sharing.)
    s = ReadWhole(Native("big.wav"));
    // Below the limit the file is still plain RIFF, with the JUNK chunk holding the place for
    // ds64.
    EXPECT_EQ("RIFF", s.substr(0, 4));
    EXPECT_EQ("JUNK", s.substr(12, 4));
#endif
    for (int i = 0; i < 3; i++) ASSERT_EQ(0, AUDFILE_Write(&file, b.data(), 4000));
    ASSERT_EQ(0, AUDFILE_Close(&file));
    // Put back after the close, so that the file is finished under the lowered limit.
    g_wavFileLimits = saved;
    s = ReadWhole(Native("big.wav"));
    ASSERT_EQ(2740u + 16000u, s.size());
    EXPECT_EQ("RF64", s.substr(0, 4));
    // The 32-bit size fields are set to all ones, which sends readers to the 64-bit sizes in ds64.
    EXPECT_EQ(0xFFFFFFFFu, Le32(s, 4));
    EXPECT_EQ("ds64", s.substr(12, 4));
    // The same 28 bytes that JUNK had, so the chunk is replaced in place and no sample has to
    // move.
    EXPECT_EQ(28u, Le32(s, 16));
    EXPECT_EQ(2740u + 16000u - 8u, Le64(s, 20));
    EXPECT_EQ(16000u, Le64(s, 28));
    // The frame count: 16000 bytes in frames of 4.
    EXPECT_EQ(4000u, Le64(s, 36));
    EXPECT_EQ(0xFFFFFFFFu, Le32(s, 2736));
#if !SDX_WIN32
    // The byte layout has been checked by now, so a missing tool skips just the reading by other
    // programs.
    if (!TEST_HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe is not installed (tools/install-deps.sh)";
    std::string f = Native("big.wav").string();
    std::string probe = TEST_Shell("ffprobe -v error -show_streams '" + f + "'");
    EXPECT_EQ("4000", TEST_ValueAfter(probe, "duration_ts="));
    EXPECT_EQ("8000", TEST_ValueAfter(probe, "sample_rate="));
    std::string raw = TEST_SoxRaw(f, "-e signed -b 16");
    // This is the fourth write, which lies wholly past the lowered limit: it would be lost if a
    // reader stopped there.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data()), 4000), raw.substr(12000, 4000));
    EXPECT_EQ(16000u, raw.size());
#endif
}

#if !SDX_WIN32
// A real broadcast-wave file past 4 GiB (a minute or more of disk writing, so only on request).
TEST_F(WriterLayout, BwfPastFourGibibytesIsRf64ToTheTools)
{
    if (!std::getenv("SDX_LONG_TESTS")) GTEST_SKIP() << "writes 4.3 GiB; set SDX_LONG_TESTS=1 to run it";
    AudioFileRequest r = Request(AUDFILE_TYPE_BWF, 192000, 8, 24);
    ASSERT_EQ(0, AUDFILE_Create(&file, Path("huge.wav").c_str(), &r));
    // 24 is the frame size here, 8 channels of 3 bytes, and the 8 divides the second. A piece is
    // 576000 bytes or 24000 whole frames.
    const uint32_t piece = 192000 * 24 / 8;  // 1/8 s of eight 24-bit channels
    std::vector<uint8_t> b(piece);
    for (size_t i = 0; i < b.size(); i++) b[i] = static_cast<uint8_t>(i * 31 + 7);
    // 64 MiB past 4 GiB, so the data alone overflows a 32-bit size. It takes 7574 pieces.
    const int64_t target = (1ll << 32) + (64ll << 20);
    int pieces = 0;
    while (file.info.dataBytes < target) {
        ASSERT_EQ(0, AUDFILE_Write(&file, b.data(), piece));
        // Refreshes the header every 200 pieces, or 25 s of audio, so that updates happen on both
        // sides of the switch to RF64.
        if (++pieces % 200 == 0) AUDFILE_UpdateHeader(&file);
    }
    const int64_t frames = file.info.frames;
    ASSERT_EQ(0, AUDFILE_Close(&file));
    std::string f = Native("huge.wav").string();
    std::printf("wrote %lld bytes, %lld frames\n", static_cast<long long>(frames * 24), static_cast<long long>(frames));
    // Enough for the 12-byte head and the 36-byte ds64 chunk, without loading the whole file into
    // memory.
    std::string head(48, '\0');
    std::ifstream(Native("huge.wav"), std::ios::binary).read(head.data(), 48);
    EXPECT_EQ("RF64", head.substr(0, 4));
    EXPECT_EQ(static_cast<uint64_t>(frames) * 24, Le64(head, 28));
    std::string probe = TEST_Shell("ffprobe -v error -show_streams '" + f + "'");
    EXPECT_EQ(std::to_string(frames), TEST_ValueAfter(probe, "duration_ts="));
    std::string info = TEST_Shell("sox --i '" + f + "'");
    std::printf("%s%s", probe.c_str(), info.c_str());
    EXPECT_NE(std::string::npos, info.find("= " + std::to_string(frames) + " samples")) << info;
    // Decodes just the last 1000 frames, 24000 bytes, which lie past the 4 GiB mark.
    std::string tail = TEST_Shell("sox '" + f + "' -t raw -e signed -b 24 -L - trim " + std::to_string(frames - 1000) +
                                  "s");
    ASSERT_EQ(24000u, tail.size());
    // The byte offset of the tail within the samples. Every piece has the same content, so this
    // offset modulo the piece size finds the expected byte. It needs 64 bits.
    const int64_t start = (frames - 1000) * 24;
    for (size_t k = 0; k < tail.size(); k++)
        ASSERT_EQ(b[static_cast<size_t>((start + static_cast<int64_t>(k)) % piece)], static_cast<uint8_t>(tail[k])) << k;
}

// Every format and channel count at one rate, every rate at one format: three readers agree
// with what was written, and sox decodes exactly the samples (after clamping) we stored.
struct Case {
    int32_t type, bits, channels;
    uint32_t rate;
};

// The first loop gives 32 cases for WAVE, 32 for BWF and 24 for AIFF, and the second adds 20, so
// 108 files are written and read back.
std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (int32_t type : {AUDFILE_TYPE_WAVE, AUDFILE_TYPE_BWF, AUDFILE_TYPE_AIFF})
        for (int32_t bits : {8, 16, 24, 32}) {
            // Request would turn this into 24-bit integer, while CodeOf(32) would still encode
            // floats.
            if (type == AUDFILE_TYPE_AIFF && bits == 32) continue;
            for (int32_t ch = 1; ch <= 8; ch++) cases.push_back({type, bits, ch, 48000});
        }
    // 48000 is missing because the first loop covers it.
    for (uint32_t rate : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 88200u, 96000u, 176400u, 192000u})
        for (int32_t type : {AUDFILE_TYPE_BWF, AUDFILE_TYPE_AIFF}) cases.push_back({type, 24, 2, rate});
    return cases;
}

// The sample code used for encoding. 8-bit is unsigned, as WAVE stores it, and any width other
// than 8, 16 or 24 counts as float.
int32_t CodeOf(int32_t bits)
{
    return bits == 8 ? kSampleU8 : bits == 16 ? kSampleS16 : bits == 24 ? kSampleS24 : kSampleF32;
}

// Has to describe the same layout as CodeOf, because sox's raw output is compared with the encoded
// bytes one for one.
const char* SoxEncoding(int32_t bits)
{
    switch (bits) {
    case 8: return "-e unsigned -b 8";
    case 16: return "-e signed -b 16";
    case 24: return "-e signed -b 24";
    default: return "-e floating-point -b 32";
    }
}

// AIFF differs from WAVE in two ways: its 8-bit samples are signed and its wider ones are
// big-endian. The 32-bit branch ignores the type, since no AIFF case reaches it.
std::string FfCodec(int32_t type, int32_t bits)
{
    if (bits == 8) return type == AUDFILE_TYPE_AIFF ? "pcm_s8" : "pcm_u8";
    if (bits == 32) return "pcm_f32le";
    return std::string("pcm_s") + std::to_string(bits) + (type == AUDFILE_TYPE_AIFF ? "be" : "le");
}

TEST_F(WriterLayout, EveryFormatReadsBackInSoxFfprobeAndMediainfo)
{
    for (const char* tool : {"sox", "ffprobe", "mediainfo"})
        if (!TEST_HaveTool(tool)) GTEST_SKIP() << tool << " is not installed (tools/install-deps.sh)";
    // A fixed seed gives the same samples on each run, so a failing case can be repeated.
    std::mt19937 rng(7);
    // Goes beyond full scale on purpose, so that some samples need the clamp.
    std::uniform_real_distribution<float> dist(-1.3f, 1.3f);
    int n = 0;
    for (const Case& c : AllCases()) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " bits " << c.bits << " ch " << c.channels << " rate "
                                        << c.rate);
        // The length differs from case to case (1000, 1037, 1074 and so on), so a count left over
        // from the previous file would be noticed.
        const int64_t frames = 1000 + 37 * n;
        std::string name = "f" + std::to_string(n++) + (c.type == AUDFILE_TYPE_AIFF ? ".aif" : ".wav");
        AudioFileRequest r = Request(c.type, c.rate, c.channels, c.bits);
        if (c.type == AUDFILE_TYPE_BWF) {
            std::strcpy(r.bwf.description, "Studio take");
            std::strcpy(r.bwf.originator, "Sonderix");
            std::strcpy(r.bwf.originatorReference, "REF42");
            // Date and time are fixed-width fields of 10 and 8 characters without a terminating
            // zero, hence memcpy and not strcpy.
            std::memcpy(r.bwf.originationDate, "2026-12-19", 10);
            std::memcpy(r.bwf.originationTime, "06.50.01", 8);
            // The 64-bit time reference is stored in two halves. The high half of 1 adds 2^32, so
            // the tools must show 4418424085.
            r.bwf.timeReferenceLow = 123456789;
            r.bwf.timeReferenceHigh = 1;
            r.bwf.version = 1;
            std::strcpy(r.bwf.codingHistory, "A=PCM,F=48000,W=24,M=stereo,T=original,\r\n");
        }
        const int32_t code = CodeOf(c.bits);
        const int32_t bps = SMP_SampleBytes(code);
        std::vector<uint8_t> bytes(static_cast<size_t>(frames * c.channels * bps));
        // Integer formats clamp beyond full scale; float is stored as it stands, within it.
        for (size_t i = 0; i < bytes.size() / bps; i++) {
            float x = dist(rng);
            SMP_Encode(&bytes[i * bps], code, code == kSampleF32 ? static_cast<float>(SMP_ClampUnit(x)) : x);
        }
        // Extremes: full scale both ways, and values the clamp must hold.
        SMP_Encode(&bytes[0], code, 1.0f);
        SMP_Encode(&bytes[bps], code, -1.0f);
        // Copied before the write, because the AIFF writer swaps the bytes of the caller's buffer
        // in place.
        std::vector<uint8_t> expected = bytes;
        if (c.type == AUDFILE_TYPE_AIFF && c.bits == 8)
            for (uint8_t& v : expected) v ^= 0x80;  // sox gives signed AIFF bytes unsigned
        ASSERT_EQ(0, AUDFILE_Create(&file, Path(name.c_str()).c_str(), &r));
        // In pieces, with a header update between, as the recorder writes.
        size_t half = static_cast<size_t>(frames / 2) * c.channels * bps;
        ASSERT_EQ(0, AUDFILE_Write(&file, bytes.data(), static_cast<uint32_t>(half)));
        AUDFILE_UpdateHeader(&file);
        ASSERT_EQ(0, AUDFILE_Write(&file, bytes.data() + half, static_cast<uint32_t>(bytes.size() - half)));
        EXPECT_EQ(frames, file.info.frames);
        // Whole milliseconds, rounded down: 1000 frames at 48000 Hz give 20.
        EXPECT_EQ(frames * 1000 / c.rate, file.info.durationMs);
        ASSERT_EQ(0, AUDFILE_Close(&file));
        std::string f = Native(name.c_str()).string();

        std::string info = TEST_Shell("sox --i '" + f + "'");
        EXPECT_EQ(std::to_string(c.rate), TEST_ValueAfter(info, "Sample Rate")) << info;
        EXPECT_EQ(std::to_string(c.channels), TEST_ValueAfter(info, "Channels"));
        // sox reports a precision of 25 bits for 32-bit float samples.
        EXPECT_EQ(std::to_string(c.bits == 32 ? 25 : c.bits) + "-bit", TEST_ValueAfter(info, "Precision"));
        EXPECT_NE(std::string::npos, info.find("= " + std::to_string(frames) + " samples")) << info;
        std::string raw = TEST_SoxRaw(f, SoxEncoding(c.bits));
        // An ASSERT, because the memcmp below reads raw.size() bytes from both strings.
        ASSERT_EQ(expected.size(), raw.size());
        EXPECT_EQ(0, std::memcmp(expected.data(), raw.data(), raw.size())) << "samples differ";

        std::string probe = TEST_Shell("ffprobe -v error -show_streams -show_format '" + f + "'");
        EXPECT_EQ(std::to_string(c.rate), TEST_ValueAfter(probe, "sample_rate="));
        EXPECT_EQ(std::to_string(c.channels), TEST_ValueAfter(probe, "channels="));
        EXPECT_EQ(FfCodec(c.type, c.bits), TEST_ValueAfter(probe, "codec_name="));
        EXPECT_EQ(std::to_string(frames), TEST_ValueAfter(probe, "duration_ts="));
        if (c.type == AUDFILE_TYPE_BWF) {
            EXPECT_EQ("Studio take", TEST_ValueAfter(probe, "TAG:comment="));
            EXPECT_EQ("Sonderix", TEST_ValueAfter(probe, "TAG:encoded_by="));
            EXPECT_EQ("REF42", TEST_ValueAfter(probe, "TAG:originator_reference="));
            EXPECT_EQ("2026-12-19", TEST_ValueAfter(probe, "TAG:date="));
            EXPECT_EQ("06.50.01", TEST_ValueAfter(probe, "TAG:creation_time="));
            EXPECT_EQ(std::to_string(123456789ull + (1ull << 32)), TEST_ValueAfter(probe, "TAG:time_reference="));
            EXPECT_NE(std::string::npos, probe.find("A=PCM,F=48000,W=24")) << probe;
        }

        std::string mi = TEST_Shell("mediainfo --Output=JSON '" + f + "'");
        // The search starts at the audio track, so that fields of the general section before it
        // are not picked up.
        size_t audio = mi.find("\"@type\": \"Audio\"");
        ASSERT_NE(std::string::npos, audio) << mi;
        std::string a = mi.substr(audio);
        EXPECT_EQ(std::to_string(c.rate), TEST_ValueAfter(a, "\"SamplingRate\""));
        EXPECT_EQ(std::to_string(c.channels), TEST_ValueAfter(a, "\"Channels\""));
        EXPECT_EQ(std::to_string(c.bits), TEST_ValueAfter(a, "\"BitDepth\""));
        // mediainfo takes an AIFF's sample bytes from the SSND size and does not skip the
        // chunk's offset field (458 alignment bytes here), so it counts them as frames too.
        const int64_t offsetFrames = c.type == AUDFILE_TYPE_AIFF ? 458 / (c.channels * bps) : 0;
        EXPECT_EQ(std::to_string(frames + offsetFrames), TEST_ValueAfter(a, "\"SamplingCount\""));
        if (c.type == AUDFILE_TYPE_BWF) {
            EXPECT_NE(std::string::npos, mi.find("Studio take")) << mi;
            EXPECT_NE(std::string::npos, mi.find("REF42"));
        }
        // Stops at the first bad case, so its tool output is not buried under that of the cases
        // after it.
        if (HasFailure()) break;
    }
}
#endif

}  // namespace
