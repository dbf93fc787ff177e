// The drawing routines on memory bitmaps, pixels read back: disc masks, the masked blit,
// style-word text, boxes and the disabled marks; text extent, placement and screen tests.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "controls/layout.h"
#include "controls/win32/cv2ctl.h"
#include "controls/win32/gdi.h"

namespace {

// Draws into a 64 by 64 memory bitmap and reads single pixels back, so nothing has to appear on
// screen. SetUp initialises the library before the first drawing call and makes a hidden window
// for the routines that need one; TearDown undoes it in reverse. Fill gives each drawing test a
// known background, against which changed and untouched pixels can be told apart. Pixels are
// masked with 0xFFFFFF to compare just the three colour bytes. The last two tests check text
// extents and window placement and leave the bitmap alone.
class Drawing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CV2CTL_Init(GetModuleHandleA(nullptr), "DrawingTest", nullptr), 1);
    window_ = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window_, nullptr);
    screen_ = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen_);
    // Made from the screen DC because a new memory DC holds a monochrome bitmap, and a bitmap
    // compatible with that would have no colours.
    bitmap_ = CreateCompatibleBitmap(screen_, 64, 64);
    old_ = SelectObject(dc_, bitmap_);
  }
  void TearDown() override {
    // The bitmap has to leave the DC first: GDI does not delete a bitmap that is still selected.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
    ReleaseDC(nullptr, screen_);
    DestroyWindow(window_);
    CV2CTL_Uninit();
  }
  void Fill(COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    // FillRect leaves out the right and bottom edges, so 64 covers pixels 0 to 63.
    RECT r = {0, 0, 64, 64};
    FillRect(dc_, &r, b);
    DeleteObject(b);
  }
  HWND window_ = nullptr;
  HDC screen_ = nullptr, dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

TEST_F(Drawing, DiscMasksAreCachedUpTo31Diameters) {
  HBITMAP first = GDI_GetDiscBitmap(window_, 20);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GDI_GetDiscBitmap(window_, 20), first);
  HDC m = CreateCompatibleDC(screen_);
  HGDIOBJ o = SelectObject(m, first);
  EXPECT_EQ(GetPixel(m, 10, 10) & 0xFFFFFF, 0x000000u);  // the disc is black
  EXPECT_EQ(GetPixel(m, 0, 0) & 0xFFFFFF, 0xFFFFFFu);    // its corners white
  // A bitmap can be selected into one DC at a time, so the cached mask is released before the
  // library is called again.
  SelectObject(m, o);
  DeleteDC(m);
  // Diameters 21 to 50 join the 20 from above, which makes 31. This count needs a cache that was
  // empty at the start.
  for (int d = 1; d <= 30; d++) EXPECT_NE(GDI_GetDiscBitmap(window_, 20 + d), nullptr) << d;
  EXPECT_EQ(GDI_GetDiscBitmap(window_, 99), nullptr);  // the 32nd distinct diameter
  // A full cache still has to serve the diameters it already holds.
  EXPECT_EQ(GDI_GetDiscBitmap(window_, 25), GDI_GetDiscBitmap(window_, 25));
}

TEST_F(Drawing, MaskedBlitKeepsTheBackgroundInTheCorners) {
  Fill(RGB(255, 0, 0));
  // a picture black outside its disc, green inside
  HBITMAP pic = CreateCompatibleBitmap(screen_, 20, 20);
  HDC p = CreateCompatibleDC(screen_);
  HGDIOBJ o = SelectObject(p, pic);
  RECT all = {0, 0, 20, 20};
  FillRect(p, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  HGDIOBJ ob = SelectObject(p, green);
  HGDIOBJ op = SelectObject(p, GetStockObject(NULL_PEN));
  // Without a pen the shape comes out one pixel smaller, so 21 gives a disc 20 pixels wide.
  Ellipse(p, 0, 0, 21, 21);
  SelectObject(p, op);
  SelectObject(p, ob);
  DeleteObject(green);
  SelectObject(p, o);
  DeleteDC(p);
  GDI_BlitMasked(dc_, pic, GDI_GetDiscBitmap(window_, 20), 10, 10, 20, 20);
  // The picture's corner lands here, where the mask is white, so the red stays. Point (20, 20) is
  // the picture's own (10, 10), inside the disc, and (5, 5) lies outside the target.
  EXPECT_EQ(GetPixel(dc_, 10, 10) & 0xFFFFFF, (COLORREF)RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc_, 20, 20) & 0xFFFFFF, (COLORREF)RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dc_, 5, 5) & 0xFFFFFF, (COLORREF)RGB(255, 0, 0));
  DeleteObject(pic);
}

TEST_F(Drawing, ReliefTextDrawsWhiteUnderBlack) {
  Fill(RGB(128, 128, 128));
  // An opaque background would paint white boxes behind the letters and spoil the count of white
  // pixels.
  SetBkMode(dc_, TRANSPARENT);
  GDI_TextOut(dc_, 0x80000900u, 4, 4, "WWW");
  int black = 0, white = 0, blackOverWhite = 0;
  // Stops at 62 so that x + 1 and y + 1 stay in the bitmap. Outside it GetPixel returns
  // CLR_INVALID, which the mask turns into 0xFFFFFF, and that would count as white.
  for (int y = 0; y < 63; y++)
    for (int x = 0; x < 63; x++) {
      COLORREF c = GetPixel(dc_, x, y) & 0xFFFFFF;
      if (c == 0) {
        black++;
        if ((GetPixel(dc_, x + 1, y + 1) & 0xFFFFFF) == 0xFFFFFF) blackOverWhite++;
      }
      if (c == 0xFFFFFF) white++;
    }
  EXPECT_GT(black, 10);
  EXPECT_GT(white, 3);
  EXPECT_GT(blackOverWhite, 0);
}

TEST_F(Drawing, SunkenBoxAndDisabledMarks) {
  Fill(RGB(128, 128, 128));
  GDI_Box(dc_, 0x80000050u, 2, 2, 30, 30);
  EXPECT_EQ(GetPixel(dc_, 10, 2) & 0xFFFFFF, CV2CTL_Color(9));   // top edge
  EXPECT_EQ(GetPixel(dc_, 2, 10) & 0xFFFFFF, CV2CTL_Color(9));   // left edge
  EXPECT_EQ(GetPixel(dc_, 30, 10) & 0xFFFFFF, CV2CTL_Color(15)); // right edge, inclusive
  EXPECT_EQ(GetPixel(dc_, 10, 30) & 0xFFFFFF, CV2CTL_Color(15)); // bottom edge
  EXPECT_EQ(GetPixel(dc_, 15, 15) & 0xFFFFFF, CV2CTL_Color(5));  // fill
  // Wipes the box, whose top edge runs through (20, 2), a point that must still be grey after the
  // marks are drawn.
  Fill(RGB(128, 128, 128));
  CV2CTL_DrawDisabledMarks(dc_, 0, 0, 40, 40);
  EXPECT_EQ(GetPixel(dc_, 20, 20) & 0xFFFFFF, 0xFFFFFFu);  // the cross's middle
  EXPECT_EQ(GetPixel(dc_, 1, 1) & 0xFFFFFF, (COLORREF)RGB(128, 128, 128));
  EXPECT_EQ(GetPixel(dc_, 20, 2) & 0xFFFFFF, (COLORREF)RGB(128, 128, 128));
}

TEST_F(Drawing, TextBlockExtentCountsEmptyLinesLikeTheOneBefore) {
  HFONT f = CV2CTL_Font(9);
  int w1, h1, w3, h3, wAll, hAll, wEnd, hEnd;
  SCR_TextBlockExtent(window_, f, "a", &w1, &h1);
  SCR_TextBlockExtent(window_, f, "ccc", &w3, &h3);
  SCR_TextBlockExtent(window_, f, "a\n\nccc", &wAll, &hAll);
  SCR_TextBlockExtent(window_, f, "ccc\n", &wEnd, &hEnd);
  EXPECT_GT(h1, 0);
  // The middle line has no text but takes the height of "a": with a line height of 16, the block
  // is 48 high.
  EXPECT_EQ(hAll, 3 * h1);
  EXPECT_EQ(wAll, w3 > w1 ? w3 : w1);
  EXPECT_GE(hEnd, h3);  // plus the measured empty line (the system may measure it as 0)
  EXPECT_LE(hEnd, 2 * h3);
  EXPECT_EQ(wEnd, w3);
}

TEST_F(Drawing, PlacementAndScreenTests) {
  // Reaches to x 2001 and y 1081, past the edges of a 1920 by 1080 screen, so that the window has
  // to move there.
  HWND w = CreateWindowExA(0, "STATIC", "", WS_POPUP, 1900, 1030, 101, 51, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  RECT before;
  GetWindowRect(w, &before);
  RECT work;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  GDI_KeepInWorkArea(w);
  RECT after;
  GetWindowRect(w, &after);
  CtlRect area{work.left, work.top, work.right, work.bottom};
  CtlRect win{before.left, before.top, before.right, before.bottom};
  int32_t x, y;
  // The expected place is computed from the rectangle read before the move, so the test does not
  // depend on one screen size.
  PLACE_KeepInArea(&area, &win, &x, &y);
  EXPECT_EQ(after.left, x);
  EXPECT_EQ(after.top, y);
  EXPECT_LE(after.right, work.right);
  // The window was created without WS_VISIBLE, so GDI_KeepInWorkArea must also have shown it.
  EXPECT_TRUE(IsWindowVisible(w));
  GDI_CenterInWorkArea(w);
  GetWindowRect(w, &after);
  EXPECT_NEAR(after.left + 51, (work.left + work.right) / 2, 2);
  // The helper clears the variable it is given; w keeps the old handle for the IsWindow check.
  HWND copy = w;
  GDI_DestroyAndClear(&copy);
  EXPECT_EQ(copy, nullptr);
  EXPECT_FALSE(IsWindow(w));
  GDI_DestroyAndClear(nullptr);
  EXPECT_EQ(SCR_IsPointOnScreen(10, 10), 1);
  EXPECT_EQ(SCR_IsPointOnScreen(-5000, 10), 0);
  int b = -1, c = -1, m = -1;
  SCR_GetFrameMetrics(&b, &c, &m);
  EXPECT_GE(b, 0);
  EXPECT_GT(c, 0);
  EXPECT_GT(m, 0);
  SCR_GetFrameMetrics(nullptr, nullptr, nullptr);
  EXPECT_EQ(GDI_PtInClient(window_, 5, 5), 1);
  // The client area is 10 wide, so x runs from 0 to 9 and 10 is just outside.
  EXPECT_EQ(GDI_PtInClient(window_, 10, 5), 0);
}

}  // namespace
