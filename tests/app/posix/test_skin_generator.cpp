// Runs the build-time skin generator and checks what it writes against the program's own
// reading of it: the scramble chain, the picture formats, reproducible bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/layout.h"
#include "app/skin_scramble.h"
#include "foundation/md5.h"

namespace {

// The path is built from the test program's own location, read through /proc/self/exe, so the
// tests find the tool whatever directory they are started from. A failed read gives an empty path,
// which the access check in SetUp then refuses.
std::string GeneratorPath()
{
    char self[4096];
    // readlink adds no terminating zero, so one byte is held back for the one stored at self[n].
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "";
    self[n] = 0;
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/../tools/skingen/skingen";  // the host tree's own build
}

// A file that cannot be opened reads as an empty vector, not as an error. Two missing files would
// compare equal, which is why the tests also check that the bytes are not empty.
std::vector<std::uint8_t> ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

const char* const kOutputs[] = {"skin100.bin", "skin102.bin", "skin103.bin", "skin104.bin",
                                "skin_main.bmp", "skin_settings.bmp", "skin_recorder.bmp", "bmp110.bmp",
                                "bmp120.bmp", "bmp121.bmp", "icon100.ico", "icon103.ico"};

struct GeneratorRun : ::testing::Test {
    std::string dir;
    // A fatal failure in here skips the test body, while TearDown still runs.
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array.
        char tmpl[] = "/tmp/skingen_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(access(GeneratorPath().c_str(), X_OK), 0) << GeneratorPath();
        ASSERT_EQ(std::system((GeneratorPath() + " " + dir).c_str()), 0);
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
    std::vector<std::uint8_t> File(const char* name) const { return ReadAll(dir + "/" + name); }
};

TEST_F(GeneratorRun, StoredPicturesUnscrambleAlongTheChain)
{
    std::vector<std::uint8_t> stored[3] = {File("skin100.bin"), File("skin102.bin"), File("skin103.bin")};
    std::vector<std::uint8_t> plain[3] = {File("skin_main.bmp"), File("skin_settings.bmp"), File("skin_recorder.bmp")};
    std::uint8_t digest[16];
    std::int32_t seed = 0;
    for (int k = 0; k < 3; k++) {
        ASSERT_FALSE(stored[k].empty());
        ASSERT_EQ(stored[k].size(), plain[k].size());
        EXPECT_NE(stored[k], plain[k]);
        std::vector<std::uint8_t> work = stored[k];
        // The first picture needs only the fixed seed. Each later one needs the seed and the
        // digest left by the picture before it.
        if (k == 0)
            SKIN_UnscrambleSeedOnly(SKIN_FIRST_SEED, work.data(), (std::uint32_t)work.size());
        else
            SKIN_UnscrambleWithTable(seed, work.data(), (std::uint32_t)work.size(), digest);
        EXPECT_EQ(work, plain[k]) << "picture " << k;
        // The digest is taken over the scrambled bytes, so the unscrambling works on a copy and
        // stored stays untouched. The old digest may be replaced only now, after this picture has
        // been unscrambled with it.
        MD5_Digest(stored[k].data(), (std::uint32_t)stored[k].size(), digest);
        seed = k == 0 ? SKIN_SecondSeed(digest) : SKIN_NextSeed(seed, digest);
    }
    std::vector<std::uint8_t> link = File("skin104.bin");
    ASSERT_EQ(link.size(), (size_t)SKIN_LINK_LENGTH);
    // The link is the fourth item of the chain and uses the seed and digest made from skin103.bin.
    SKIN_UnscrambleWithTable(seed, link.data(), (std::uint32_t)link.size(), digest);
    EXPECT_EQ(std::string(link.begin(), link.end()).substr(0, 7), "http://");

    SkinBmpInfo info;
    ASSERT_EQ(SKIN_CheckBmpImage(plain[0].data(), (std::uint32_t)plain[0].size(), &info), SKIN_BMP_OK);
    EXPECT_EQ(info.width, LAYOUT_WINDOW_W);
    EXPECT_EQ(info.height, LAYOUT_WINDOW_H);
    ASSERT_EQ(SKIN_CheckBmpImage(plain[1].data(), (std::uint32_t)plain[1].size(), &info), SKIN_BMP_OK);
    EXPECT_GE(info.width, 11 + 34 * 24);  // the row of insert cells
    EXPECT_GE(info.height, 644 + 37);
    ASSERT_EQ(SKIN_CheckBmpImage(plain[2].data(), (std::uint32_t)plain[2].size(), &info), SKIN_BMP_OK);
    EXPECT_EQ(info.width, 1040);
    EXPECT_EQ(info.height, 360);
}

TEST_F(GeneratorRun, OutputIsTheSameBytesOnEveryRun)
{
    char tmpl[] = "/tmp/skingen_again_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string again = tmpl;
    ASSERT_EQ(std::system((GeneratorPath() + " " + again).c_str()), 0);
    for (const char* name : kOutputs) {
        std::vector<std::uint8_t> a = File(name), b = ReadAll(again + "/" + name);
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_EQ(a, b) << name;
    }
    std::system(("rm -rf " + again).c_str());
}

} // namespace
