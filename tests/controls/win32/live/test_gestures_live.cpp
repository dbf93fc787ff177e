// A value control on a free panel dragged with the real mouse (xdotool): what reaches the
// owner (WM_COMMAND with the float bits or the callback, framed by the begin and end marks),
// the floating value box next to it, and a borderless window moved by a drag. A screenshot of
// the window with the library's pictures and icons is saved for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "controls/num.h"
#include "controls/win32/cv2ctl.h"
#include "controls/win32/edb.h"
#include "controls/win32/gdi.h"
#include "controls/win32/live/livebed.h"

namespace {

// The 0x80000003 is the value box setting the tests start from: the top bit switches the box on
// and the low part picks its corner, here 3.
const CtlInitOptions kAppOptions = {0, 0, 0, 0, 2, (int32_t)0x80000003u, 0, 0, 1, 0, 0, 0};

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// The test's control: a value from 0 to 1 moved 0.01 per pixel of vertical drag.
struct DragControl {
  CtlValueControl v;
  int dragging = 0;
  // Pointer row and value at the button press. Each move is computed from this pair and not from
  // the move before, so rounding and clamping do not build up over a drag.
  int startY = 0;
  float startValue = 0;
};

void PaintControl(HWND w, HDC dc, DragControl* c) {
  GDI_TileBackground(w, dc);
  RECT r;
  GetClientRect(w, &r);
  int h = r.bottom - 10;
  // The bar grows from the bottom. In the 200 pixel high panel h is 190, so a value of 0.5 gives
  // 0.5 * 180 = 90 pixels, drawn from row 102 to row 192.
  int fill = (int)std::lround(c->v.value * (h - 10));
  GDI_Box(dc, 0x80000000u | 0x00, 5, 5, r.right - 6, r.bottom - 6);
  GDI_Box(dc, 0x0050, 8, r.bottom - 8 - fill, r.right - 9, r.bottom - 8);
  char text[32];
  NUM_FloatToText(c->v.value, text, sizeof text, 2, 0);
  SetBkMode(dc, TRANSPARENT);
  GDI_TextOut(dc, 0x80000700u, 8, 8, text);
  if (!c->v.enabled) CV2CTL_DrawDisabledMarks(dc, 0, 0, r.right, r.bottom);
  if (GetFocus() == w) CV2CTL_DrawFocusTriangle(dc, 0, 0);
}

// Client procedure of the free panel; user is the DragControl named in the panel's creation
// record. A gesture runs as begin mark, changed values if asked for, final value, end mark, and
// the tests below check that order.
LRESULT ControlProc(HWND w, UINT m, WPARAM wp, LPARAM lp, void* user) {
  DragControl* c = static_cast<DragControl*>(user);
  switch (m) {
    case WM_COMMAND: {
      LRESULT r = 0;
      // The library writes its answer into r, and returning r is what lets a sent CTLCMD_GET hand
      // back the value.
      CTLVAL_Command(&c->v, (uint32_t)wp, lp, &r);
      return r;
    }
    case WM_LBUTTONDOWN:
      // Leaving before dragging is set makes the later moves and the release of this gesture do
      // nothing as well.
      if (!c->v.enabled) return 0;
      // With the mouse captured, moves and the release still arrive after the pointer has left the
      // 60 pixel wide panel.
      SetCapture(w);
      c->dragging = 1;
      // The row is signed: above the panel a captured pointer has a negative y, and without the
      // cast -10 would read as 65526.
      c->startY = (short)HIWORD(lp);
      c->startValue = c->v.value;
      CV2CTL_NotifyMark(&c->v.header, c->v.id, CTL_MARK_BEGIN);
      CV2CTL_ShowValueBox(w, c->v.value, 2, 0);
      return 0;
    case WM_MOUSEMOVE:
      if (c->dragging) {
        // Rows count downwards, so start minus current makes an upward drag positive. Pressed at
        // row 100 with 0.5 and now at row 80, the value is 0.5 + 20 * 0.01 = 0.70.
        float v = c->startValue + (float)(c->startY - (short)HIWORD(lp)) * 0.01f;
        v = v < c->v.minimum ? c->v.minimum : v > c->v.maximum ? c->v.maximum : v;
        // A sideways move, or one further past a limit already reached, leaves the value alone and
        // so neither reports nor repaints.
        if (v != c->v.value) {
          c->v.value = v;
          if (c->v.header.flags & CTLN_EVERYCHANGE) CV2CTL_Notify(&c->v.header, c->v.id, v);
          char text[32];
          NUM_FloatToText(v, text, sizeof text, 2, 0);
          AVV_UpdateText(text);
          InvalidateRect(w, nullptr, FALSE);
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (c->dragging) {
        c->dragging = 0;
        ReleaseCapture();
        // The final value is sent with or without CTLN_EVERYCHANGE, even if the last move has just
        // reported the same one. It has to come before the end mark, where the tests look for it.
        CV2CTL_Notify(&c->v.header, c->v.id, c->v.value);
        CV2CTL_NotifyMark(&c->v.header, c->v.id, CTL_MARK_END);
        AVV_ArmHide();
      }
      return 0;
    case WM_ERASEBKGND:
      // Non-zero says the erasing is done; WM_PAINT draws the background itself, and erasing first
      // would only add flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      PaintControl(w, dc, c);
      EndPaint(w, &ps);
      return 0;
    }
  }
  return DefWindowProcA(w, m, wp, lp);
}

// The owner shows every library picture and icon, and the style-word drawing routines.
void PaintOwner(HWND w, HDC dc) {
  GDI_TileBackground(w, dc);
  // The pictures flow in rows that start at x = 120, clear of the panel at 20 to 80. A picture
  // that would pass x = 780 starts a new row, placed below the tallest picture of the row before.
  int x = 120, y = 10, rowH = 0;
  for (int i = 0; i < CTL_BITMAP_COUNT; i++) {
    BITMAP bm;
    if (!CV2CTL_Bitmap(i) || !GetObjectA(CV2CTL_Bitmap(i), sizeof bm, &bm)) continue;
    if (x + bm.bmWidth > 780) {
      x = 120;
      y += rowH + 6;
      rowH = 0;
    }
    GDI_DrawBitmap(dc, x, y, CV2CTL_Bitmap(i));
    x += bm.bmWidth + 6;
    if (bm.bmHeight > rowH) rowH = bm.bmHeight;
  }
  y += rowH + 8;
  // Eleven icons to a row in 36 pixel cells: icon 12 goes to column 1, row 1, at (156, y + 36).
  for (int i = 0; i < CTL_ICON_COUNT; i++)
    DrawIconEx(dc, 120 + (i % 11) * 36, y + (i / 11) * 36, CV2CTL_Icon(i), 32, 32, 0, nullptr, DI_NORMAL);
  y += 80;
  SetBkMode(dc, TRANSPARENT);
  GDI_Box(dc, 0x80000000u, 120, y, 300, y + 40);
  GDI_TextOut(dc, 0x80000900u, 128, y + 8, "Relief text, font 9");
  GDI_Line(dc, 0x80000001u, 320, y + 5, 500, y + 5);
  GDI_HighlightRect(dc, 320, y + 12, 420, y + 40);
  GDI_FrameColumn(dc, 0x800000F9u, 520, 600, 60);
}

class Gestures : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings stored in the registry take precedence over kAppOptions, and the library writes
    // them back when it ends. The key is removed before CV2CTL_Init reads it, so that a test such
    // as the one that moves the value box does not affect the next.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Corvane\\CV2CTL\\LiveGestures");
    ASSERT_EQ(CV2CTL_Init(GetModuleHandleA(nullptr), "LiveGestures", &kAppOptions), 1);
    owner_ = live::CreateOwner("gesture owner", 100, 100, 800, 500, PaintOwner);
    // Waits until the X server shows the window, since a mouse event sent earlier could miss it.
    // HostRun pumps meanwhile, so the window can paint and answer.
    ASSERT_EQ(live::HostRun("timeout 20 xdotool search --sync --onlyvisible --name '^gesture owner$'"), 0);
    // A condition that never holds turns PumpUntil into a plain pause that still dispatches
    // messages. Clearing the list afterwards makes each test start from an empty one.
    live::PumpUntil([] { return false; }, 300);
    live::Reports().clear();
  }
  void TearDown() override {
    // The windows go before CV2CTL_Uninit, because Windows does not unregister a class that still
    // has windows. panel_ stays null in tests that make no control.
    if (panel_) DestroyWindow(panel_);
    DestroyWindow(owner_);
    CV2CTL_Uninit();
  }
  void MakeControl(uint32_t flags, CtlNotifyCallback cb = nullptr, void* user = nullptr) {
    c_.v = CtlValueControl{};
    // Exactly one way of reporting is set up: with a callback the header has no owner, otherwise
    // the owner gets WM_COMMAND.
    c_.v.header = CtlNotifyHeader{cb ? nullptr : owner_, cb, flags, user};
    c_.v.id = 7;
    c_.v.kind = CTLKIND_SLIDER;
    c_.v.enabled = 1;
    c_.v.minimum = 0;
    c_.v.maximum = 1;
    c_.v.defaultValue = 0.5f;
    c_.v.value = 0.5f;
    c_.v.decimals = 2;
    // The control is filled in before the panel is created, as the panel's procedure works on &c_
    // from its first message. Only the window handle has to be added afterwards.
    FreePanelRecord rec{owner_, 0, 0, 7, &c_, ControlProc, 0, 0};
    panel_ = CreateWindowExA(0, CV2CTL_CLASS_FREE, "", WS_CHILD | WS_VISIBLE, 20, 20, 60, 200,
                             owner_, nullptr, GetModuleHandleA(nullptr), &rec);
    c_.v.window = panel_;
    UpdateWindow(panel_);
    live::PumpUntil([] { return false; }, 200);
  }
  // A drag on the control from its middle, 10 and then 20 pixels up (screen coordinates of
  // the owner: it sits at 100, 100 with no frame).
  std::string DragScript(const std::string& extra = "") {
    // The owner's corner at 100, the panel's offset of 20 and half the panel's 60 by 200 size give
    // the screen point (150, 220). The two moves then go to rows 210 and 200.
    int x = 100 + 20 + 30, y = 100 + 20 + 100;
    char s[512];
    std::snprintf(s, sizeof s,
                  "xdotool mousemove %d %d\nsleep 0.2\nxdotool mousedown 1\nsleep 0.2\n"
                  "xdotool mousemove %d %d\nsleep 0.2\nxdotool mousemove %d %d\nsleep 0.3\n",
                  x, y, x, y - 10, x, y - 20);
    // extra runs after the last move with the button still down, so a screenshot taken there shows
    // the gesture in progress. It must end with a line feed, or the mouseup command would join its
    // last line.
    return std::string(s) + extra + "xdotool mouseup 1\nsleep 0.2\n";
  }
  HWND owner_ = nullptr, panel_ = nullptr;
  // A member and not a local, so that it outlives the panel, which holds its address until
  // TearDown.
  DragControl c_;
};

TEST_F(Gestures, DragReportsEveryChangeBetweenTheMarks) {
  MakeControl(CTLN_MARKS | CTLN_EVERYCHANGE);
  std::string shot = live::CwdUnix() + "/controls_screenshot.png";
  ASSERT_EQ(live::HostRun(DragScript("import -window root " + shot + "\n")), 0);
  // The script can end while reports still wait in the queue. The end mark is the last one of a
  // gesture, so seeing it at the back means the list is complete.
  ASSERT_TRUE(live::PumpUntil([] { return !live::Reports().empty() &&
                                          live::Reports().back().id == (7u | CTL_MARK_END); },
                              10000));
  const auto& r = live::Reports();
  ASSERT_GE(r.size(), 4u);
  EXPECT_EQ(r.front().id, 7u | CTL_MARK_BEGIN);
  EXPECT_EQ(r.front().bits, 0u);
  EXPECT_EQ(r.back().bits, 0u);
  // Built with the same float arithmetic as in ControlProc, so the bits can be compared exactly;
  // the literal 0.7f need not have the same bits.
  const float expectEnd = 0.5f + 20 * 0.01f;
  EXPECT_EQ(r[r.size() - 2].id, 7u);
  EXPECT_EQ(r[r.size() - 2].bits, Bits(expectEnd));  // the float's bits, unchanged
  bool sawMiddle = false;
  // Skips the begin mark at the front and the final value and end mark at the back. What remains
  // are the reports of single moves, among which the stop at 10 pixels must appear as 0.60.
  for (size_t i = 1; i + 2 < r.size(); i++) {
    EXPECT_EQ(r[i].id, 7u);
    sawMiddle |= r[i].bits == Bits(0.5f + 10 * 0.01f);
  }
  EXPECT_TRUE(sawMiddle);
  EXPECT_EQ(c_.v.value, expectEnd);

  // The value box stood at the control's right bottom corner (corner 3) during the drag and
  // hides about two seconds after the release.
  HWND box = CV2CTL_GetPopup(CTLPOP_VALUEBOX);
  RECT br;
  GetWindowRect(box, &br);
  // The box's left top corner meets the panel's right bottom corner, at (180, 320) on the screen.
  EXPECT_EQ(br.left, 100 + 20 + 60);
  EXPECT_EQ(br.top, 100 + 20 + 200);
  char text[64];
  GetWindowTextA(box, text, sizeof text);
  EXPECT_STREQ(text, "0.70");
  EXPECT_TRUE(live::PumpUntil([&] { return !IsWindowVisible(box); }, 15000));

  // The screenshot shows the box's light grey next to the control and the tile behind it.
  std::string pix = live::BedUnix() + "/pix.txt";
  char probe[512];
  // The probed point lies 75 right and 17 down in the box, close to its right bottom corner. The
  // doubled percent signs leave single ones for convert.
  std::snprintf(probe, sizeof probe, "convert %s -format '%%[pixel:p{%d,%d}]' info: > %s",
                shot.c_str(), (int)br.left + 75, (int)br.top + 17, pix.c_str());
  ASSERT_EQ(live::HostRun(probe), 0);
  std::string px = live::ReadUnixFile(pix);
  // convert may write the same grey as decimal parts, as hex digits or as a colour name, so each
  // spelling is accepted.
  EXPECT_TRUE(px.find("230,230,230") != std::string::npos || px.find("E6E6E6") != std::string::npos ||
              px.find("gray90") != std::string::npos || px.find("grey90") != std::string::npos)
      << px;
}

TEST_F(Gestures, WithoutEveryChangeOnlyTheEndIsReported) {
  MakeControl(CTLN_MARKS);
  ASSERT_EQ(live::HostRun(DragScript()), 0);
  ASSERT_TRUE(live::PumpUntil([] { return live::Reports().size() >= 3; }, 10000));
  // Three reports are already there; the pause gives an unwanted fourth one time to arrive before
  // the exact count is checked.
  live::PumpUntil([] { return false; }, 200);
  const auto& r = live::Reports();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].id, 7u | CTL_MARK_BEGIN);
  EXPECT_EQ(r[1].bits, Bits(0.5f + 20 * 0.01f));
  EXPECT_EQ(r[2].id, 7u | CTL_MARK_END);
}

struct Calls {
  std::vector<std::pair<unsigned, float>> list;
};
void Record(void* user, unsigned id, float value) {
  static_cast<Calls*>(user)->list.push_back({id, value});
}

TEST_F(Gestures, CallbackReceivesTheGestureAndNothingIsPosted) {
  Calls calls;
  MakeControl(CTLN_CALLBACK | CTLN_MARKS, Record, &calls);
  ASSERT_EQ(live::HostRun(DragScript()), 0);
  ASSERT_TRUE(live::PumpUntil([&] { return calls.list.size() >= 3; }, 10000));
  EXPECT_EQ(calls.list.front().first, 7u | CTL_MARK_BEGIN);
  EXPECT_EQ(calls.list[1].second, 0.5f + 20 * 0.01f);
  EXPECT_EQ(calls.list.back().first, 7u | CTL_MARK_END);
  // The owner window is alive and would have recorded a WM_COMMAND, so an empty list shows that
  // the callback took its place.
  EXPECT_TRUE(live::Reports().empty());
}

TEST_F(Gestures, OwnerCommandsDriveTheControlAndTheValueBox) {
  MakeControl(CTLN_MARKS);
  // disabled: the drag does nothing
  SendMessageA(panel_, WM_COMMAND, CTLCMD_DISABLE, 0);
  ASSERT_EQ(live::HostRun(DragScript()), 0);
  live::PumpUntil([] { return false; }, 300);
  EXPECT_TRUE(live::Reports().empty());
  EXPECT_EQ(c_.v.value, 0.5f);
  SendMessageA(panel_, WM_COMMAND, CTLCMD_ENABLE, 0);
  SendMessageA(panel_, WM_COMMAND, CTLCMD_SET, Bits(0.25f));
  EXPECT_EQ((uint32_t)SendMessageA(panel_, WM_COMMAND, CTLCMD_GET, 0), Bits(0.25f));
  // The value is changed by a direct call here instead of a command, and the call returns 0 rather
  // than the value.
  EXPECT_EQ(GDI_SetControlValue(panel_, 0.3f), 0.0f);
  EXPECT_EQ(c_.v.value, 0.3f);
  // value box off: the drag shows nothing
  SendMessageA(panel_, WM_COMMAND, CTLCMD_VALUEBOX, 0);
  // Only the top bit has gone; corner 3 is remembered for when the box is switched on again.
  EXPECT_EQ((uint32_t)CV2CTL_Settings()->infovalue, 3u);
  ASSERT_EQ(live::HostRun(DragScript()), 0);
  // Counting to three works because nothing is in the list yet: the drag on the disabled control
  // and the value changes above reported nothing.
  ASSERT_TRUE(live::PumpUntil([] { return live::Reports().size() >= 3; }, 10000));
  EXPECT_FALSE(IsWindowVisible(CV2CTL_GetPopup(CTLPOP_VALUEBOX)));
  EXPECT_EQ(live::Reports()[1].bits, Bits(0.3f + 20 * 0.01f));
  // on again, at the left top corner
  SendMessageA(panel_, WM_COMMAND, CTLCMD_VALUEBOX, 0);
  SendMessageA(panel_, WM_COMMAND, 2001, 0);
  EXPECT_EQ((uint32_t)CV2CTL_Settings()->infovalue, 0x80000001u);
  // Without this the three reports of the drag before would satisfy the wait below at once.
  live::Reports().clear();
  ASSERT_EQ(live::HostRun(DragScript()), 0);
  ASSERT_TRUE(live::PumpUntil([] { return live::Reports().size() >= 3; }, 10000));
  RECT br;
  GetWindowRect(CV2CTL_GetPopup(CTLPOP_VALUEBOX), &br);
  // At corner 1 the 80 by 20 box ends where the panel begins, at (120, 120), so its own corner is
  // at (40, 100).
  EXPECT_EQ(br.left, 100 + 20 - 80);
  EXPECT_EQ(br.top, 100 + 20 - 20);
}

// A borderless window moved by a drag in its client area.
struct Dragged {
  CtlDragState s;
};
LRESULT CALLBACK DragWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // Null while the window is being created, since the test stores the pointer afterwards; those
  // messages get only the default handling.
  Dragged* d = reinterpret_cast<Dragged*>(GetWindowLongPtrA(w, GWLP_USERDATA));
  if (d) {
    int x = (short)LOWORD(lp), y = (short)HIWORD(lp);
    if (m == WM_LBUTTONDOWN) DRAG_Begin(&d->s, x, y);
    if (m == WM_MOUSEMOVE) DRAG_Move(&d->s, x, y);
    if (m == WM_LBUTTONUP) DRAG_End(&d->s, x, y);
    if (m == WM_CANCELMODE) DRAG_End(&d->s, x, y);
  }
  return DefWindowProcA(w, m, wp, lp);
}

// A frameless top-level test window of its own class at (1000, 600).
HWND MakeTestWindow(const char* cls, WNDPROC proc, int brush, const char* title, int w, int h) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hbrBackground = CV2CTL_Brush(brush);
  wc.lpszClassName = cls;
  // Registering the same name again fails and leaves the first class in force, so the drag test
  // can call this once for each of its flags.
  RegisterClassA(&wc);
  return CreateWindowExA(0, cls, title, WS_POPUP | WS_VISIBLE, 1000, 600, w, h, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

TEST_F(Gestures, WindowDragMovesTheWindow) {
  for (int flags : {0, (int)DRAG_NO_OUTLINE, (int)DRAG_LIVE_MOVE}) {
    // The window keeps a pointer to d, so it is destroyed at the end of each pass, before d goes
    // out of scope.
    Dragged d{};
    HWND w = MakeTestWindow("SdxLiveDragged", DragWndProc, 5, "dragged", 120, 80);
    ASSERT_NE(w, nullptr);
    d.s.window = w;
    d.s.flags = flags;
    SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&d));
    ASSERT_EQ(live::HostRun("timeout 20 xdotool search --sync --onlyvisible --name '^dragged$'"), 0);
    live::PumpUntil([] { return false; }, 200);
    ASSERT_EQ(live::HostRun("xdotool mousemove 1060 640\nsleep 0.2\nxdotool mousedown 1\nsleep 0.2\n"
                            "xdotool mousemove 1080 660\nsleep 0.2\nxdotool mousemove 1100 690\n"
                            "sleep 0.2\nxdotool mouseup 1\nsleep 0.2\n"),
              0);
    // active is also 0 before the drag begins, so a non-zero left is needed to tell a finished
    // drag from one not yet started.
    ASSERT_TRUE(live::PumpUntil([&] { return !d.s.active && d.s.left != 0; }, 10000)) << flags;
    RECT r;
    GetWindowRect(w, &r);
    // The pointer goes from (1060, 640) to (1100, 690), so the window moves by (40, 50) from
    // (1000, 600).
    EXPECT_EQ(r.left, 1040) << flags;
    EXPECT_EQ(r.top, 650) << flags;
    EXPECT_EQ(GetCapture(), nullptr);
    DestroyWindow(w);
  }
}

}  // namespace

namespace {

// A window in which a 40 x 30 rubber rectangle is dragged, kept inside (10, 10)-(150, 110).
CtlRectDragState g_rect;
LRESULT CALLBACK RectWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  int x = (short)LOWORD(lp), y = (short)HIWORD(lp);
  switch (m) {
    case WM_LBUTTONDOWN:
      g_rect.window = w;
      g_rect.active = 1;
      g_rect.outlineDrawn = 0;
      // Remembers where inside the rectangle it was grabbed, in the test 30 - 20 = 10 both ways,
      // so that it keeps its place under the pointer instead of jumping to it.
      g_rect.grabX = x - g_rect.left;
      g_rect.grabY = y - g_rect.top;
      SetCapture(w);
      return 0;
    case WM_MOUSEMOVE:
      DRAG_RectMove(&g_rect, x, y);
      return 0;
    case WM_LBUTTONUP:
      DRAG_RectEnd(&g_rect);
      return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

TEST_F(Gestures, RubberRectangleStaysInsideItsBounds) {
  HWND w = MakeTestWindow("SdxLiveRect", RectWndProc, 14, "rubber", 200, 150);
  ASSERT_NE(w, nullptr);
  // The state is global because the window procedure gets no user pointer, so it is reset before
  // the window is used.
  g_rect = CtlRectDragState{};
  g_rect.left = 20;
  g_rect.top = 20;
  g_rect.width = 40;
  g_rect.height = 30;
  g_rect.minX = 10;
  g_rect.minY = 10;
  g_rect.maxX = 150;
  g_rect.maxY = 110;
  ASSERT_EQ(live::HostRun("timeout 20 xdotool search --sync --onlyvisible --name '^rubber$'"), 0);
  live::PumpUntil([] { return false; }, 200);
  // grabbed at (30, 30) of the window, pulled far to the right and down: the rectangle stops
  // with its right edge at 150 and its bottom at 110
  ASSERT_EQ(live::HostRun("xdotool mousemove 1030 630\nsleep 0.2\nxdotool mousedown 1\nsleep 0.2\n"
                          "xdotool mousemove 1100 680\nsleep 0.2\nxdotool mousemove 1190 745\n"
                          "sleep 0.2\nxdotool mouseup 1\nsleep 0.2\n"),
            0);
  ASSERT_TRUE(live::PumpUntil([] { return g_rect.active == 0 && g_rect.finalLeft != 0; }, 10000));
  // The pointer ends at (190, 145) in the window, which would put the corner at (180, 135) after
  // taking off the grab offset of 10. The limits hold it at (110, 80).
  EXPECT_EQ(g_rect.finalLeft, 150 - 40);
  EXPECT_EQ(g_rect.finalTop, 110 - 30);
  // Zero means that no outline is left on the screen, and the next line that the mouse has been
  // released.
  EXPECT_EQ(g_rect.outlineDrawn, 0);
  EXPECT_EQ(GetCapture(), nullptr);
  DestroyWindow(w);
}

}  // namespace
