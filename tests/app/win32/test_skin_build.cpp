// The skin builder against the generator's own pictures, on memory bitmaps.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <vector>

#include "app/app_context.h"
#include "app/layout.h"
#include "app/skin.h"
#include "app/skin_scramble.h"
#include "foundation/md5.h"
#include "skin_support.h"

using skintest::Picture;

namespace {

const std::uint32_t kEraseColour = 0x2C3D4D;  // RGB(44, 61, 77) as 0xRRGGBB

// Shared fixture: it reads the three generator pictures that the built pieces are compared with
// and makes the drawing state in a fresh AppContext. A fatal assertion in SetUp keeps the test
// body from running, but TearDown still runs, so its calls can meet a half-made context.
struct SkinBuild : ::testing::Test {
    std::unique_ptr<AppContext> app{new AppContext()};
    Picture main, settings, recorder;
    void SetUp() override
    {
        main = skintest::ReadGeneratorPicture("skin_main.bmp");
        settings = skintest::ReadGeneratorPicture("skin_settings.bmp");
        recorder = skintest::ReadGeneratorPicture("skin_recorder.bmp");
        ASSERT_EQ(main.w, LAYOUT_WINDOW_W) << skintest::GeneratorFolder();
        ASSERT_GT(settings.w, 0);
        ASSERT_GT(recorder.w, 0);
        ASSERT_EQ(MWDRAW_Create(&app->drawing), 0);
    }
    void TearDown() override
    {
        // The set may already have been freed by the test, or be partly filled by a refused build,
        // so this call has to accept both. The source hook is global; putting it back keeps a fake
        // source from reaching the next test.
        SKIN_Free(app.get());
        MWDRAW_Free(&app->drawing);
        g_skinResourceSource = saved;
    }
    // Taken when the fixture object is constructed, before SetUp runs, so it holds the source that
    // was in force before SkinRefusal installs its own.
    SkinResourceSourceFn saved = g_skinResourceSource;
};

// Compares a piece with the rectangle (x, y) of a source picture; returns the first mismatch.
::testing::AssertionResult SameAs(void* piece, const Picture& src, int x, int y, int w, int h)
{
    Picture p = skintest::ReadBitmap(static_cast<HBITMAP>(piece));
    // Comparing the size first keeps the loop below inside the piece. The coordinates in a
    // mismatch message count from the piece's own corner; add x and y to find the pixel in the
    // source picture.
    if (p.w != w || p.h != h)
        return ::testing::AssertionFailure() << "size " << p.w << " x " << p.h << ", want " << w << " x " << h;
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
            if (p.At(i, j) != src.At(x + i, y + j))
                return ::testing::AssertionFailure() << "pixel (" << i << ", " << j << ") " << std::hex << p.At(i, j)
                                                     << " want " << src.At(x + i, y + j);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameAsRow(void* piece, const Picture& src, int row)
{
    const LayoutRow& r = ControlLayoutTable[row];
    return SameAs(piece, src, r.x, r.y, r.w, r.h);
}

// The pointer to member lets one loop reach different handles of the set through s.*member and
// compare each with its row of ControlLayoutTable.
struct PieceRow {
    void* SkinBitmapSet::*member;
    int row;
};

// Rows erased after their cut, and rows the background keeps.
const int kErased[] = {293, 294, 295, 16, 17, 19, 18, 51, 62, 52, 53, 129, 323, 322, 296, 297, 25, 24, 27, 26,
                       43, 44, 45, 48, 49, 276, 277, 278, 281, 282, 284, 285, 286, 287, 288, 289, 290, 291, 292,
                       327, 328, 329, 330, 331, 158, 149, 150, 151, 152, 298, 299, 300, 301, 302, 303, 304, 305,
                       306, 307, 308, 309, 310, 311, 312, 313, 314, 315, 316, 317, 318, 319, 320, 321, 46, 47, 50,
                       279, 280, 283, 324, 275, 274};
// The background keeps the picture of many idle states: row 40 (monoOff) is here while row 51
// (monoOn) is in kErased. A row must not be in both lists, since the two checks demand different
// pixels.
const int kKept[] = {40, 41, 42, 128, 32, 33, 34, 35, 36, 37, 38, 39, 184, 185, 186, 187, 188, 189, 190, 191,
                     192, 193, 194, 195, 196, 157, 165, 166, 250, 242, 325, 227, 222, 266, 258, 326};

// Tells whether a pixel lies in the meter area of the second or third virtual strip (k = 1 and 2).
// Those areas are overwritten by a copy of the first strip's area, so the erase colour can't be
// expected there. Right and bottom edges are exclusive.
bool InMeterCopy(int x, int y)
{
    for (int k = 1; k < 3; k++) {
        int l = LAYOUT_VMETER_AREA_X + LAYOUT_VMETER_STRIP_STEP * k;
        if (x >= l && x < l + LAYOUT_VMETER_AREA_W && y >= LAYOUT_VMETER_AREA_Y &&
            y < LAYOUT_VMETER_AREA_Y + LAYOUT_VMETER_AREA_H)
            return true;
    }
    return false;
}

TEST_F(SkinBuild, EveryPieceHoldsTheGeneratorsRectangle)
{
    ASSERT_EQ(SKIN_Build(app.get(), nullptr), 0);
    const SkinBitmapSet& s = app->skin;
    const PieceRow rows[] = {
        {&SkinBitmapSet::stripMeterLit, 0},      {&SkinBitmapSet::stripMeterUnlit, 4},
        {&SkinBitmapSet::stripMeterLitAlt, 2},   {&SkinBitmapSet::busMeterLit, 13},
        {&SkinBitmapSet::busMeterUnlit, 15},     {&SkinBitmapSet::busMeterLit2, 14},
        {&SkinBitmapSet::virtualMeterLit, 10},   {&SkinBitmapSet::virtualMeterUnlit, 12},
        {&SkinBitmapSet::virtualMeterLitAlt, 11}, {&SkinBitmapSet::stripCap, 293},
        {&SkinBitmapSet::stripCapHot, 294},      {&SkinBitmapSet::knobDot, 295},
        {&SkinBitmapSet::stripTrackLit, 16},     {&SkinBitmapSet::stripTrack, 17},
        {&SkinBitmapSet::stripTrackLitHot, 19},  {&SkinBitmapSet::stripTrackHot, 18},
        {&SkinBitmapSet::monoOn, 51},            {&SkinBitmapSet::monoOff, 40},
        {&SkinBitmapSet::busMonoCross, 62},      {&SkinBitmapSet::soloOn, 52},
        {&SkinBitmapSet::soloOff, 41},           {&SkinBitmapSet::muteOn, 53},
        {&SkinBitmapSet::muteOff, 42},           {&SkinBitmapSet::knob, 129},
        {&SkinBitmapSet::knobZero, 128},         {&SkinBitmapSet::mcOn, 323},
        {&SkinBitmapSet::mcOff, 322},            {&SkinBitmapSet::busCap, 296},
        {&SkinBitmapSet::busCapHot, 297},        {&SkinBitmapSet::busTrackLit, 25},
        {&SkinBitmapSet::busTrack, 24},          {&SkinBitmapSet::busTrackLitHot, 27},
        {&SkinBitmapSet::busTrackHot, 26},       {&SkinBitmapSet::eqOn, 158},
        {&SkinBitmapSet::eqOff, 157},            {&SkinBitmapSet::selOn, 165},
        {&SkinBitmapSet::selOff, 166},           {&SkinBitmapSet::appListCover, 324},
        {&SkinBitmapSet::sendKnob, 250},         {&SkinBitmapSet::sendKnobZero, 242},
        {&SkinBitmapSet::sendKnobDot, 325},      {&SkinBitmapSet::postOn, 227},
        {&SkinBitmapSet::postOff, 222},          {&SkinBitmapSet::fxButtonOn, 275},
        {&SkinBitmapSet::fxButtonOff, 274},      {&SkinBitmapSet::smallKnob, 266},
        {&SkinBitmapSet::smallKnobZero, 258},    {&SkinBitmapSet::smallKnobDot, 326},
    };
    // EXPECT instead of ASSERT, so a single run names each wrong row and not just the first.
    for (const PieceRow& pr : rows)
        EXPECT_TRUE(SameAsRow(s.*pr.member, main, pr.row)) << "row " << pr.row;
    // The eight buses use consecutive rows, so the row is a base plus the bus index: bus 3 has its
    // lit assign picture in row 46 and its unlit one in row 35.
    for (int b = 0; b < 8; b++) {
        EXPECT_TRUE(SameAsRow(SKIN_BusAssignPicture(&s, b, true), main, 43 + b)) << "bus " << b;
        EXPECT_TRUE(SameAsRow(SKIN_BusAssignPicture(&s, b, false), main, 32 + b)) << "bus " << b;
        EXPECT_TRUE(SameAsRow(SKIN_TapeRoutePicture(&s, b, true), main, 276 + b)) << "bus " << b;
        EXPECT_TRUE(SameAsRow(SKIN_TapeRoutePicture(&s, b, false), main, 184 + b)) << "bus " << b;
        EXPECT_TRUE(SameAsRow(s.eqCellOff[b], main, 306 + b)) << "cell " << b;
        EXPECT_TRUE(SameAsRow(s.eqCellOn[b], main, 314 + b)) << "cell " << b;
    }
    // The transport array interleaves two row ranges: even entries come from 284 on, odd ones from
    // 192 on. For k = 2, entry 4 is row 286 and entry 5 is row 194.
    for (int k = 0; k < 5; k++) {
        EXPECT_TRUE(SameAsRow(s.transport[2 * k], main, 284 + k));
        EXPECT_TRUE(SameAsRow(s.transport[2 * k + 1], main, 192 + k));
        EXPECT_TRUE(SameAsRow(s.karaoke[k], main, 327 + k));
    }
    for (int k = 0; k < 4; k++)
        EXPECT_TRUE(SameAsRow(s.tapeDisplay[k], main, 289 + k));
    // Spelled out because the rows are not consecutive: they run from 149 to 152 and go on at 298.
    const int modeRows[12] = {149, 150, 151, 152, 298, 299, 300, 301, 302, 303, 304, 305};
    for (int k = 0; k < 12; k++)
        EXPECT_TRUE(SameAsRow(s.channelMode[k], main, modeRows[k])) << "mode " << k;
    // The bars and insert pictures are checked by explicit rectangles instead of layout rows. The
    // insert pictures come from the settings picture, not the main one.
    EXPECT_TRUE(SameAs(s.recBarLit, main, 1171, 164, 38, 2));
    EXPECT_TRUE(SameAs(s.recBarUnlit, main, 1171, 167, 38, 2));
    EXPECT_TRUE(SameAs(s.insertOn, settings, 59, 644, 24, 37));
    EXPECT_TRUE(SameAs(s.insertOff, settings, 11, 644, 24, 37));
    const int pieces[SKIN_RECORDER_PIECES][4] = {
        {338, 40, 90, 44},  {437, 40, 90, 44},  {239, 40, 90, 44},   {338, 111, 90, 44}, {437, 111, 90, 44},
        {240, 111, 90, 44}, {14, 114, 34, 35},  {14, 46, 34, 35},    {447, 184, 40, 40}, {447, 239, 40, 40},
        {17, 239, 165, 40}, {17, 184, 165, 40}, {200, 239, 165, 40}, {200, 184, 165, 40}};
    for (int k = 0; k < SKIN_RECORDER_PIECES; k++)
        EXPECT_TRUE(SameAs(s.recorderPieces[k], recorder, pieces[k][0], pieces[k][1], pieces[k][2], pieces[k][3]))
            << "recorder piece " << k;
    // The build leaves this handle null; the free test below fills it by hand for that reason.
    EXPECT_EQ(s.faderWork, nullptr);
}

TEST_F(SkinBuild, BackgroundShowsEmptyPanelsWhereTheLiveControlsGo)
{
    ASSERT_EQ(SKIN_Build(app.get(), nullptr), 0);
    const SkinBitmapSet& s = app->skin;
    Picture bg = skintest::ReadBitmap(static_cast<HBITMAP>(s.background));
    ASSERT_EQ(bg.w, LAYOUT_WINDOW_W);
    ASSERT_EQ(bg.h, LAYOUT_WINDOW_H);
    for (int row : kErased) {
        // The loops reach one pixel past each side of the row, so the erased area must be larger
        // than the piece: a row at x = 100 with width 10 is checked from 99 to 110.
        const LayoutRow& r = ControlLayoutTable[row];
        for (int y = r.y - 1; y <= r.y + r.h; y++)
            for (int x = r.x - 1; x <= r.x + r.w; x++) {
                if (!InMeterCopy(x, y)) {
                    ASSERT_EQ(bg.At(x, y), kEraseColour) << "row " << row << " at (" << x << ", " << y << ")";
                }
            }
    }
    for (int row : kKept) {
        const LayoutRow& r = ControlLayoutTable[row];
        for (int y = 0; y < r.h; y++)
            for (int x = 0; x < r.w; x++)
                ASSERT_EQ(bg.At(r.x + x, r.y + y), main.At(r.x + x, r.y + y)) << "row " << row;
    }
    // Lit meter places show the unlit picture; the recorder's lit bar place shows the unlit bar.
    const int meters[][2] = {{0, 4}, {2, 4}, {10, 12}, {11, 12}, {13, 15}, {14, 15}};
    // Each pair is a lit row and the unlit row that must show in its place. Two lit variants can
    // share one unlit picture, as rows 0 and 2 do with row 4. The size is taken from the lit row.
    for (const auto& m : meters) {
        const LayoutRow& lit = ControlLayoutTable[m[0]];
        const LayoutRow& unlit = ControlLayoutTable[m[1]];
        for (int y = 0; y < lit.h; y++)
            for (int x = 0; x < lit.w; x++)
                ASSERT_EQ(bg.At(lit.x + x, lit.y + y), main.At(unlit.x + x, unlit.y + y)) << "row " << m[0];
    }
    for (int x = 0; x < 38; x++)
        for (int y = 0; y < 2; y++)
            ASSERT_EQ(bg.At(1171 + x, 164 + y), main.At(1171 + x, 167 + y));
    // The first virtual strip's meter area (after its unlit pastes) is copied to the other two.
    for (int k = 1; k < 3; k++)
        for (int y = 0; y < LAYOUT_VMETER_AREA_H; y++)
            for (int x = 0; x < LAYOUT_VMETER_AREA_W; x++)
                ASSERT_EQ(bg.At(LAYOUT_VMETER_AREA_X + 110 * k + x, LAYOUT_VMETER_AREA_Y + y),
                          bg.At(LAYOUT_VMETER_AREA_X + x, LAYOUT_VMETER_AREA_Y + y));

    Picture set = skintest::ReadBitmap(static_cast<HBITMAP>(s.settingsPicture));
    ASSERT_EQ(set.w, settings.w);
    // The unlit insert picture at x = 11 must appear at both places. The one at 59 is where the
    // lit picture was cut from, so the cut has to come before the paste.
    for (int at : {35, 59})
        for (int y = 0; y < 37; y++)
            for (int x = 0; x < 24; x++)
                ASSERT_EQ(set.At(at + x, 644 + y), settings.At(11 + x, 644 + y)) << at;

    Picture rec = skintest::ReadBitmap(static_cast<HBITMAP>(s.recorderPicture));
    ASSERT_EQ(rec.w, recorder.w);
    struct Fill {
        int l, t, r, b;
        std::uint32_t colour;
    };
    // Right and bottom are exclusive. The first band covers the places of recorder pieces 0 to 2
    // and the second those of pieces 3 to 5, each with its own colour.
    const Fill fills[] = {{235, 35, 585, 90, 0x36495A}, {235, 105, 585, 160, kEraseColour}};
    for (const Fill& f : fills)
        for (int y = f.t; y < f.b; y++)
            for (int x = f.l; x < f.r; x++)
                ASSERT_EQ(rec.At(x, y), f.colour) << "(" << x << ", " << y << ")";
    // The place of recorder piece 6, at y = 114, shows piece 7, whose source is at y = 46.
    for (int y = 0; y < 35; y++)
        for (int x = 0; x < 34; x++)
            ASSERT_EQ(rec.At(14 + x, 114 + y), recorder.At(14 + x, 46 + y));
}

TEST_F(SkinBuild, KeyStateOpensTheStoredLinkAndFreeClearsTheSet)
{
    ASSERT_EQ(SKIN_Build(app.get(), nullptr), 0);
    char link[64];
    ASSERT_EQ(SKIN_ReadStoredLink(app.get(), SKIN_LINK_LENGTH, link, sizeof link), 0);
    EXPECT_STREQ(link, "http://example.org/sonderix");
    // A length beyond the stored block reads no further than the block.
    ASSERT_EQ(SKIN_ReadStoredLink(app.get(), 1000, link, sizeof link), 0);
    // The length also shows that the result is terminated inside the 64-byte buffer.
    EXPECT_EQ(std::strlen(link), (size_t)SKIN_LINK_LENGTH);

    // Gives SKIN_Free a handle that the build does not make, so the loop below also proves that
    // this one is cleared.
    app->skin.faderWork = CreateBitmap(80, 350, 1, 32, nullptr);
    SKIN_Free(app.get());
    // Reads the set as a plain array of SKIN_HANDLES pointers. This holds only while the set
    // begins with that many handles and nothing else between them.
    void* const* h = reinterpret_cast<void* const*>(&app->skin);
    for (int i = 0; i < SKIN_HANDLES; i++)
        ASSERT_EQ(h[i], nullptr) << i;
}

// ---- stored pictures that must be refused ----

struct Resources {
    std::vector<std::uint8_t> bytes[5];  // 100, 102, 103, 104 by index 0, 2, 3, 4
};
// The source hook is a plain function without a context argument, so the fake finds the running
// fixture's bytes through this pointer.
Resources* g_res;

const std::uint8_t* FakeSource(int resource, std::uint32_t* length)
{
    // Resource 103 maps to index 3. Resource 101 passes the range check too, but its vector is not
    // filled, so it is reported with length 0.
    int k = resource - 100;
    if (k < 0 || k > 4 || !g_res) {
        *length = 0;
        return nullptr;
    }
    *length = (std::uint32_t)g_res->bytes[k].size();
    return g_res->bytes[k].data();
}

// Feeds the builder from memory, so a test can damage one stored picture and check which code
// comes back and which handles remain.
struct SkinRefusal : SkinBuild {
    Resources res;
    void SetUp() override
    {
        SkinBuild::SetUp();
        res.bytes[0] = skintest::ReadGeneratorFile("skin100.bin");
        res.bytes[2] = skintest::ReadGeneratorFile("skin102.bin");
        res.bytes[3] = skintest::ReadGeneratorFile("skin103.bin");
        res.bytes[4] = skintest::ReadGeneratorFile("skin104.bin");
        ASSERT_FALSE(res.bytes[3].empty());
        g_res = &res;
        g_skinResourceSource = FakeSource;
    }
    void TearDown() override
    {
        // The base puts the real source back first; only then is the pointer dropped, since res
        // dies with the fixture.
        SkinBuild::TearDown();
        g_res = nullptr;
    }
    // Seeds and tables of the three pictures along the chain of the stored bytes.
    void Chain(std::int32_t seed[3], std::uint8_t table[3][16])
    {
        // The digests are taken over the stored, still scrambled bytes. Picture 0 needs only its
        // fixed seed, so table[0] stays unset. Changing resource 100 alters the seeds of both
        // later pictures, and changing 102 alters that of the last.
        std::uint8_t d[16];
        seed[0] = SKIN_FIRST_SEED;
        MD5_Digest(res.bytes[0].data(), (std::uint32_t)res.bytes[0].size(), d);
        std::memcpy(table[1], d, 16);
        seed[1] = SKIN_SecondSeed(d);
        MD5_Digest(res.bytes[2].data(), (std::uint32_t)res.bytes[2].size(), d);
        std::memcpy(table[2], d, 16);
        seed[2] = SKIN_NextSeed(seed[1], d);
    }
    // Unscrambles picture k, lets edit change it, scrambles it back.
    template <class Edit> void Patch(int k, Edit edit)
    {
        std::int32_t seed[3];
        std::uint8_t table[3][16];
        // Computed once before the edit, so both runs use the same seed and table. The same call
        // unscrambles and scrambles.
        Chain(seed, table);
        // k counts pictures, not resources: 0, 1 and 2 are resources 100, 102 and 103, because
        // index 1 is unused.
        std::vector<std::uint8_t>& b = res.bytes[k == 0 ? 0 : k + 1];
        auto run = [&] {
            if (k == 0)
                SKIN_UnscrambleSeedOnly(seed[0], b.data(), (std::uint32_t)b.size());
            else
                SKIN_UnscrambleWithTable(seed[k], b.data(), (std::uint32_t)b.size(), table[k]);
        };
        // The size is read again on each run, so after an edit that shortens the vector the second
        // run scrambles at the new length.
        run();
        edit(b);
        run();
    }
};

TEST_F(SkinRefusal, UnchangedResourcesBuild)
{
    EXPECT_EQ(SKIN_Build(app.get(), nullptr), 0);
}

TEST_F(SkinRefusal, BackgroundStoredWith32BitsIsRefused)
{
    // In a BMP file, byte 28 is the low byte of the bit count: 14 bytes of file header plus 14
    // into the info header.
    Patch(0, [](std::vector<std::uint8_t>& b) { b[28] = 32; });
    EXPECT_EQ(SKIN_Build(app.get(), nullptr), -2);
    EXPECT_EQ(app->skin.background, nullptr);
    EXPECT_EQ(app->skin.stripMeterUnlit, nullptr);
}

TEST_F(SkinRefusal, EmptyOrMissingPicturesGiveTheirCodes)
{
    res.bytes[0].clear();
    EXPECT_EQ(SKIN_Build(app.get(), nullptr), -2);
    SKIN_Free(app.get());
    // The first picture must be whole again, or the build would stop at -2 before it reaches
    // resource 102.
    res.bytes[0] = skintest::ReadGeneratorFile("skin100.bin");
    res.bytes[2].clear();
    EXPECT_EQ(SKIN_Build(app.get(), nullptr), -3);
    EXPECT_NE(app->skin.background, nullptr);  // what was made stays until freed
    EXPECT_EQ(app->skin.recorderPicture, nullptr);
}

TEST_F(SkinRefusal, TruncatedSettingsAndDeepRecorderPicturesAreRefused)
{
    std::vector<std::uint8_t> full = res.bytes[2];
    res.bytes[2].resize(full.size() - 1);  // one pixel byte short, so it unscrambles differently too
    EXPECT_EQ(SKIN_Build(app.get(), nullptr), -3);
    SKIN_Free(app.get());
    // Patch(2) digests these bytes to get the seed and table for resource 103, so they have to be
    // restored before it is called.
    res.bytes[2] = full;
    Patch(2, [](std::vector<std::uint8_t>& b) { b[28] = 32; });
    EXPECT_EQ(SKIN_Build(app.get(), nullptr), -4);
    EXPECT_NE(app->skin.settingsPicture, nullptr);
    EXPECT_EQ(app->skin.recorderPicture, nullptr);
}

TEST_F(SkinRefusal, TruncatedPixelsAreRefusedEvenWithAGoodHeader)
{
    // The cut is made on the unscrambled bytes, which leaves the header readable, so the refusal
    // must come from the missing pixels.
    Patch(0, [](std::vector<std::uint8_t>& b) { b.resize(b.size() - 4936); });
    EXPECT_EQ(SKIN_Build(app.get(), nullptr), -2);
}

}  // namespace
