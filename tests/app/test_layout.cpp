/*
 * Checks the main window's table of control rectangles and the hit test that turns a point into a
 * zone number. The hit tests run on a fresh AppContext, whose rectangles MWMOUSE_SetHitRects has
 * to fill before MWMOUSE_HitTest is asked. Fixed sample points cover the window areas, and points
 * worked out from ControlLayoutTable cover the rows. A separate test compares that table with
 * literal coordinates, so a wrong entry cannot hide behind hit tests that read the same table.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/app_context.h"
#include "app/hit_test.h"
#include "app/layout.h"

namespace {

struct HitTestFixture : ::testing::Test {
    std::unique_ptr<AppContext> app{new AppContext()};
    void SetUp() override { MWMOUSE_SetHitRects(app.get()); }
    int Hit(int x, int y) const { return MWMOUSE_HitTest(app.get(), x, y); }
};

TEST_F(HitTestFixture, PointsOfTheWindowAreas)
{
    struct Case {
        int x, y, zone;
    };
    // Several points come in close pairs to pin an edge: x 1639 still belongs to the close box and
    // x 1640 no longer does. A zone of -1 means that nothing is hit. Where areas overlap, the
    // expected zone also fixes which one is tested first.
    const Case cases[] = {
        {1599, 7, 100},   // grown close box, above the box itself
        {1639, 42, 100},  {1640, 20, 110}, {1598, 20, 102},  // the minimise box's grown edge
        {1580, 25, 102},  {570, 10, 103},  {1080, 20, 104},  {320, 20, 105},
        {1500, 20, 348},  // menu button before the title strip
        {10, 10, 110},    {700, 34, 110},
        {80, 70, 120},    {700, 60, 124},  {1160, 20, 140}, {1230, 70, 144}, {1190, 60, 143},
        {850, 60, 130},   {850, 90, 135},  {1100, 97, 137}, {850, 78, -1},
        {1200, 150, 347}, {1200, 170, 180},
        {850, 400, 190},  {1100, 460, 192},
        {886, 300, 150},  {884, 300, 150}, {902, 300, -1},  {995, 300, 151}, {1110, 336, 152},
        {1300, 100, -1},  {300, 600, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hit(c.x, c.y), c.zone) << "(" << c.x << ", " << c.y << ")";
}

// Areas tested before the table rows take these rows' centres.
int ShadowedCentre(int id)
{
    // Zero means that no earlier area wins, so the callers can use the result as a condition. Row
    // 10, for example, has its centre at (886, 307), inside the limit slider's area, which reaches
    // beyond the row's own two pixels of width.
    switch (id) {
    case 10: case 11: case 12: return MWZONE_LIMIT_SLIDER;
    case 147: return MWZONE_TAPE_POSITION;
    default: return 0;
    }
}

TEST_F(HitTestFixture, EveryRowCentreGivesItsRowUnlessAnEarlierAreaWins)
{
    for (int id = 0; id < LAYOUT_CONTROL_ROWS; id++) {
        const LayoutRow& r = ControlLayoutTable[id];
        int want = ShadowedCentre(id) ? ShadowedCentre(id) : MWZONE_ROW + id;
        EXPECT_EQ(Hit(r.x + r.w / 2, r.y + r.h / 2), want) << "row " << id;
    }
}

// Borders are outside: the border point never gives the row, the point one step inside does.
TEST_F(HitTestFixture, RowBordersAreOutsideTheRow)
{
    for (int id = 0; id < LAYOUT_CONTROL_ROWS; id++) {
        if (ShadowedCentre(id))
            continue;
        const LayoutRow& r = ControlLayoutTable[id];
        int cx = r.x + r.w / 2, cy = r.y + r.h / 2;
        // Left, right, top and bottom edges are all excluded, so a row of width w answers for w -
        // 1 columns. Rows 13 and 14 show the tightest case: they meet at x 1145, which belongs to
        // neither, and each has a single column inside, 1144 and 1146. There both the left and the
        // right inside point are that same column.
        const int border[4][2] = {{r.x, cy}, {r.x + r.w, cy}, {cx, r.y}, {cx, r.y + r.h}};
        const int inside[4][2] = {{r.x + 1, cy}, {r.x + r.w - 1, cy}, {cx, r.y + 1}, {cx, r.y + r.h - 1}};
        for (int k = 0; k < 4; k++) {
            // Only the row itself is ruled out here, since another area may rightly answer at its
            // border.
            EXPECT_NE(Hit(border[k][0], border[k][1]), MWZONE_ROW + id) << "row " << id << " side " << k;
            EXPECT_EQ(Hit(inside[k][0], inside[k][1]), MWZONE_ROW + id) << "row " << id << " side " << k;
        }
    }
}

// The table as its groups describe it: first row, x list (or one x), y list (or one y), w and h.
struct Group {
    // Number of the group's first row; the entries of the lists belong to this row and the ones
    // after it.
    int first;
    std::vector<int> xs, ys, ws, hs;
};

void ExpectGroup(const Group& g)
{
    // The longest list sets the number of rows. Every other list must have that same length or
    // exactly one value, because at() repeats a single value but indexes all others without a
    // check. Group 10 has three x values and one y, so row 12 is expected at x 889, y 277.
    size_t n = std::max({g.xs.size(), g.ys.size(), g.ws.size(), g.hs.size()});
    auto at = [](const std::vector<int>& v, size_t i) { return v.size() == 1 ? v[0] : v[i]; };
    for (size_t i = 0; i < n; i++) {
        const LayoutRow& r = ControlLayoutTable[g.first + i];
        EXPECT_EQ(r.id, (int)(g.first + i));
        EXPECT_EQ(r.x, at(g.xs, i)) << "row " << g.first + i;
        EXPECT_EQ(r.y, at(g.ys, i)) << "row " << g.first + i;
        EXPECT_EQ(r.w, at(g.ws, i)) << "row " << g.first + i;
        EXPECT_EQ(r.h, at(g.hs, i)) << "row " << g.first + i;
    }
}

TEST(LayoutTable, RowsFollowTheGroupFormulas)
{
    // The bus columns are not evenly spaced, and the mute row at 120 differs from this list in two
    // places (1335 and 1524 against 1337 and 1526). That is why it has a list of its own.
    const std::vector<int> busX = {1149, 1211, 1273, 1337, 1397, 1462, 1526, 1586};
    const std::vector<int> sendA = {34, 194, 353, 513, 673}, sendB = {85, 245, 404, 564, 724};
    const std::vector<int> postA = {10, 170, 329, 489, 649}, postB = {127, 287, 446, 606, 766};
    const std::vector<int> fxRet = {1458, 1481, 1504, 1527, 1550, 1573, 1596, 1619};
    // The groups leave out rows 32 to 119 and 306 to 321, which the two formulas further down
    // check. Widths and heights are lists too, since some rows side by side differ in size.
    const Group groups[] = {
        {0, {13, 27, 173, 187, 333, 347, 492, 506, 652, 666}, {505}, {14, 11, 14, 11, 14, 11, 14, 11, 14, 11}, {234}},
        {10, {885, 887, 889}, {277}, {2}, {60}},
        {13, {1143, 1145, 1147}, {608}, {2}, {136}},
        {16, {51, 211, 371, 530, 689, 805, 915, 1025}, {496}, {48}, {250}},
        {24, {1160, 1222, 1284, 1346, 1408, 1473, 1535, 1597}, {582}, {40}, {165}},
        {120, {1149, 1211, 1273, 1335, 1397, 1462, 1524, 1586}, {551}, {41}, {24}},
        {128, {23, 183, 342, 502, 662}, {285}, {48}, {48}},
        {133, {807, 850, 807, 918, 961, 918, 1029, 1072, 1029}, {128, 170, 212, 128, 170, 212, 128, 170, 212}, {48}, {48}},
        {142, {7, 167, 327, 486, 646}, {129}, {143}, {128}},
        {147, {1159}, {116}, {229}, {118}},
        {148, {1459}, {7}, {90}, {30}},
        {149, busX, {342}, {41}, {36}},
        {157, busX, {522}, {41}, {24}},
        {165, busX, {310}, {41}, {24}},
        {173, {804, 914, 1024}, {273}, {76}, {67}},
        {176, busX, {493}, {41}, {24}},
        {184, {1404}, {108, 128, 148, 168, 188, 216, 236, 256}, {35}, {18}},
        {192, {1159, 1200, 1241, 1290, 1349}, {253}, {39, 39, 47, 57, 39}, {30}},
        {197, {83, 243, 403, 562, 722}, {285}, {48}, {48}},
        {202, sendA, {363}, {40}, {40}}, {207, sendB, {363}, {40}, {40}},
        {212, sendA, {438}, {40}, {40}}, {217, sendB, {438}, {40}, {40}},
        {222, postA, {389}, {22}, {17}}, {227, postB, {389}, {22}, {17}},
        {232, postA, {464}, {22}, {17}}, {237, postB, {464}, {22}, {17}},
        {242, busX, {397}, {40}, {40}}, {250, busX, {442}, {40}, {40}},
        {258, fxRet, {196}, {20}, {20}}, {266, fxRet, {237}, {20}, {20}},
        {274, {1461, 1551}, {107}, {85}, {43}},
        {276, {1030}, {467, 487, 507, 527, 547, 567, 587, 607}, {35}, {18}},
        {284, {914, 975, 914, 914, 975}, {272, 272, 305, 339, 305}, {39, 39, 47, 57, 39}, {30}},
        {289, {889}, {450, 480, 510, 540}, {119}, {26}},
        {293, {83, 402}, {285}, {48}, {48}},
        {295, {263}, {305}, {8}, {8}},
        {296, {915, 970}, {377}, {40}, {40}},
        {298, {1397, 1462, 972, 972, 972, 879, 923, 967}, {342, 342, 130, 169, 208, 576, 576, 576}, {41}, {36}},
        {322, {853, 853}, {360, 392}, {41}, {24}},
        {324, {1027}, {351}, {98}, {96}},
        {325, {1220}, {422}, {6}, {6}},
        {326, {1484}, {245}, {4}, {4}},
        {327, {1076}, {468, 494, 520, 546, 572}, {41}, {24}},
    };
    for (const Group& g : groups)
        ExpectGroup(g);

    // Strip buttons: row 32 + 11 s + b at (strip x, button y).
    const int stripX[8] = {105, 265, 425, 584, 744, 860, 970, 1080};
    const int buttonY[11] = {495, 516, 537, 558, 579, 603, 624, 645, 669, 696, 724};
    const int buttonH[11] = {19, 19, 19, 19, 19, 19, 19, 19, 24, 25, 24};
    for (int s = 0; s < 8; s++)
        for (int b = 0; b < 11; b++) {
            // Strips come first and buttons second: strip 5, button 8 is row 32 + 55 + 8 = 95, at
            // x 860, y 669, with height 24. The last one, strip 7 button 10, is row 119, just
            // before the bus group at 120.
            const LayoutRow& r = ControlLayoutTable[32 + 11 * s + b];
            EXPECT_EQ(r.id, 32 + 11 * s + b);
            EXPECT_EQ(r.x, stripX[s]) << "strip " << s << " button " << b;
            EXPECT_EQ(r.y, buttonY[b]) << "strip " << s << " button " << b;
            EXPECT_EQ(r.w, 41);
            EXPECT_EQ(r.h, buttonH[b]) << "strip " << s << " button " << b;
        }
    // The bus equaliser cells: four columns of four.
    const int cellX[4] = {806, 846, 889, 929}, cellY[4] = {130, 159, 188, 217};
    for (int i = 0; i < 16; i++) {
        const LayoutRow& r = ControlLayoutTable[306 + i];
        // The numbering runs down each column before moving right. Row 311 has i = 5, so it lies
        // in column 1, cell 1, at (846, 159).
        EXPECT_EQ(r.x, cellX[i / 4]) << "row " << 306 + i;
        EXPECT_EQ(r.y, cellY[i % 4]) << "row " << 306 + i;
        EXPECT_EQ(r.w, 35);
        EXPECT_EQ(r.h, 26);
    }
    // Every row lies inside the window.
    for (const LayoutRow& r : ControlLayoutTable) {
        // The right and bottom limits allow equality, because x + w is the first column after the
        // rectangle.
        EXPECT_GE(r.x, 0);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.x + r.w, LAYOUT_WINDOW_W) << "row " << r.id;
        EXPECT_LE(r.y + r.h, LAYOUT_WINDOW_H) << "row " << r.id;
    }
}

} // namespace
