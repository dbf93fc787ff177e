// The popup menu and the popup edit box driven by real mouse and key input (xdotool) while
// their modal loops run. A thread timer of the test watches the popup, tells the input script
// where to act and closes the popup after a time-out so that no test can block.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "controls/win32/cmenu.h"
#include "controls/win32/cv2ctl.h"
#include "controls/win32/edb.h"
#include "controls/win32/live/livebed.h"

namespace {

const CtlInitOptions kAppOptions = {0, 0, 0, 0, 2, (int32_t)0x80000003u, 0, 0, 1, 0, 0, 0};

// What the watcher does once the popup is open.
struct Watch {
  int popup;            // CTLPOP_MENU or CTLPOP_EDIT
  int item = -1;        // menu item to point at (index), -1: the popup's centre
  int x = 0, y = 0;     // or a fixed screen point, when item is -2
  std::string mark;     // marker file to write with "x y"; also the popup's window name
  DWORD openedAt = 0;
  bool marked = false;
  bool timedOut = false;
  void (*onOpen)(HWND popup) = nullptr;
  bool waitShown = true;  // the script waits until X shows the popup
};
Watch* g_watch;

void CALLBACK WatchTimer(HWND, UINT, UINT_PTR, DWORD) {
  Watch* w = g_watch;
  if (!w) return;
  HWND p = CV2CTL_GetPopup(w->popup);
  if (!p || !IsWindowVisible(p)) return;
  if (!w->openedAt) w->openedAt = GetTickCount();
  if (!w->marked) {
    w->marked = true;
    // A name lets the input script wait until X shows the popup before it acts.
    SetWindowTextA(p, w->mark.c_str());
    if (w->onOpen) w->onOpen(p);
    RECT r;
    GetWindowRect(p, &r);
    int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    if (w->item >= 0 && CMENU_Item(w->item)) {
      const CtlMenuItem* it = CMENU_Item(w->item);
      x = r.left + it->x + it->width / 2;
      y = r.top + it->y + it->height / 2;
    } else if (w->item == -2) {
      x = w->x;
      y = w->y;
    }
    FILE* f = std::fopen(live::BedWin(w->mark).c_str(), "w");
    if (f) {
      // the point to act at, and where the popup stands as this program sees it
      std::fprintf(f, "%d %d %d %d\n", x, y, (int)r.left, (int)r.top);
      std::fclose(f);
    }
  }
  if (GetTickCount() - w->openedAt > 30000) {  // the input never came: end the loop
    w->timedOut = true;
    SendMessageA(p, WM_CLOSE, 0, 0);
  }
}

// Shell helpers of the input scripts. An input event that arrives while the display is still
// settling can be lost, so a click or key that must close the popup is repeated until the
// popup has gone (at most five times).
const char* kHelpers =
    "gone() { ! xdotool search --onlyvisible --name \"^$NAME\\$\" >/dev/null 2>&1; }\n"
    "waitgone() { for j in $(seq 20); do gone && return 0; sleep 0.1; done; return 1; }\n"
    "clickuntil() { for i in 1 2 3 4 5; do xdotool mousemove $X $Y; sleep 0.2; xdotool click $1;"
    " waitgone && return 0; done; return 9; }\n"
    "keyuntil() { for i in 1 2 3 4 5; do xdotool mousemove $X $Y; sleep 0.1;"
    " timeout 10 xdotool windowfocus --sync $P; sleep 0.1; xdotool key $1; waitgone && return 0;"
    " done; return 9; }\n"
    // A click elsewhere takes the focus from a popup that has it, as a user's click would.
    "clickoutside() { timeout 10 xdotool windowfocus --sync $P; sleep 0.2; clickuntil 1; }\n";

// Waits until X has the popup where the program placed it (at most 5 s).
const char* kWaitPlaced =
    "for i in $(seq 50); do G=$(xdotool getwindowgeometry $P 2>/dev/null | sed -n "
    "'s/.*Position: \\([0-9-]*\\),\\([0-9-]*\\).*/\\1 \\2/p'); [ \"$G\" = \"$AX $AY\" ] && break;"
    " sleep 0.1; done\n";

class Popups : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, "Corvane\\CV2CTL\\LivePopups");
    ASSERT_EQ(CV2CTL_Init(GetModuleHandleA(nullptr), "LivePopups", &kAppOptions), 1);
    owner_ = live::CreateOwner("popup owner", 100, 100, 400, 300);
    other_ = live::CreateOwner("other", 1200, 100, 200, 200);
    timer_ = SetTimer(nullptr, 0, 50, WatchTimer);
    ASSERT_EQ(live::HostRun("timeout 20 xdotool search --sync --onlyvisible --name '^other$'"), 0);
    live::PumpUntil([] { return false; }, 300);
    live::Reports().clear();
  }
  void TearDown() override {
    KillTimer(nullptr, timer_);
    g_watch = nullptr;
    DestroyWindow(other_);
    DestroyWindow(owner_);
    CV2CTL_Uninit();
  }
  // Starts the input script: it waits for the marker with the point, then runs `actions`
  // (shell text that may use $X and $Y).
  bool StartInput(Watch* w, const std::string& actions) {
    static int n = 0;
    // unique over the whole test bed: a marker left by an earlier program must not be read
    w->mark = "point" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++n);
    DeleteFileA(live::BedWin(w->mark).c_str());
    g_watch = w;
    std::string sh = live::WaitMarkSh(w->mark) + "read X Y AX AY < " + live::BedUnix() + "/" + w->mark +
                     "\n" +
                     (w->waitShown ? "P=$(timeout 20 xdotool search --sync --onlyvisible --name '^" +
                                         w->mark + "$' | head -n1)\n[ -n \"$P\" ] || exit 8\n" +
                                         kWaitPlaced
                                   : std::string()) +
                     "NAME=" + w->mark + "\n" + kHelpers + "sleep 0.3\n" + actions;
    return live::HostStart(sh, &job_);
  }
  int FinishInput() {
    int rc = -1;
    if (!live::HostWait(&job_, 30000, &rc)) return -1000;
    live::PumpUntil([] { return false; }, 200);
    return rc;
  }
  HWND owner_ = nullptr, other_ = nullptr;
  UINT_PTR timer_ = 0;
  live::HostJob job_;
};

// Focus for keys: X sends them to the window under the pointer once it has the focus.
const char* kFocusUnderPointer =
    "xdotool mousemove $X $Y\nsleep 0.2\n"
    "timeout 10 xdotool windowfocus --sync $P || xdotool windowfocus $P\nsleep 0.2\n";

void BuildMenu() {
  CMENU_Reset();
  CMENU_AddItem(CMENU_TITLE, 0, "Knob", nullptr, 0);
  CMENU_AddItem(0, 11, "Eleven", CV2CTL_Icon(CTLICON_EDIT), 0);
  CMENU_AddItem(0, 12, "Twelve", CV2CTL_Icon(CTLICON_ADJUST), 0);
  CMENU_AddItem(CMENU_EXIT, 0, "Exit", CV2CTL_Icon(CTLICON_EXIT), 0);
  CMENU_AddItem(0, 21, "Twenty-one\nsecond line", CV2CTL_Icon(CTLICON_TICKED), 1);
  CMENU_AddItem(CMENU_INERT, 22, "inert", nullptr, 1);
  CMENU_CheckItem(12);
}

TEST_F(Popups, MenuReportsTheClickedItem) {
  BuildMenu();
  Watch w;
  w.popup = CTLPOP_MENU;
  w.item = 4;  // "Twenty-one", in the second column
  std::string shot = live::CwdUnix() + "/controls_menu_screenshot.png";
  ASSERT_TRUE(StartInput(&w, "sleep 0.3\nimport -window root " + shot + "\nclickuntil 1\n"));
  int r = CMENU_Show(owner_, 200, 200);
  EXPECT_EQ(FinishInput(), 0);
  EXPECT_FALSE(w.timedOut);
  EXPECT_EQ(r, 21);
  ASSERT_EQ(live::Reports().size(), 1u);
  EXPECT_EQ(live::Reports()[0].id, 21u);
  EXPECT_EQ(live::Reports()[0].bits, 0u);
  EXPECT_EQ(CV2CTL_GetPopup(CTLPOP_MENU), nullptr);
  // layout: the second column starts at the first column's width
  EXPECT_EQ(CMENU_Item(4)->x, CMENU_Item(1)->width);
  EXPECT_EQ(CMENU_Item(0)->height, 22);
  EXPECT_EQ(CMENU_Item(5)->height, 16);
  EXPECT_GT(GetFileAttributesA(("Z:" + shot).c_str()), 0u);
}

TEST_F(Popups, MenuClosesWithoutResult) {
  struct Case {
    const char* what;
    int item;
    std::string actions;
  } cases[] = {
      {"Escape", 1, "keyuntil Escape\n"},
      {"any key", 1, "keyuntil a\n"},
      {"click outside", -2, "clickoutside\n"},
      {"title", 0, "clickuntil 1\n"},
      {"exit item", 3, "clickuntil 1\n"},
      {"right button", 1, "clickuntil 3\n"},
  };
  for (const Case& c : cases) {
    BuildMenu();
    live::Reports().clear();
    Watch w;
    w.popup = CTLPOP_MENU;
    w.item = c.item;
    w.x = 1300;  // inside the other window
    w.y = 200;
    ASSERT_TRUE(StartInput(&w, c.actions));
    int r = CMENU_Show(owner_, 200, 200);
    EXPECT_EQ(FinishInput(), 0) << c.what;
    EXPECT_FALSE(w.timedOut) << c.what;
    EXPECT_EQ(r, 0) << c.what;
    EXPECT_TRUE(live::Reports().empty()) << c.what;
  }
}

int g_secondShow;
void ShowAgain(HWND) { g_secondShow = CMENU_Show(nullptr, 10, 10); }

TEST_F(Popups, MenuRefusesASecondShowAndEmptyMenus) {
  CMENU_Reset();
  EXPECT_EQ(CMENU_Show(owner_, 10, 10), -1);  // no items
  std::string longText(200, 'x');
  ASSERT_EQ(CMENU_AddItem(0, 5, longText.c_str(), nullptr, 0), 1);
  EXPECT_EQ(std::strlen(CMENU_Item(0)->text), 127u);
  EXPECT_EQ(CMENU_CheckItem(99), 0);
  Watch w;
  w.popup = CTLPOP_MENU;
  w.item = 0;
  w.onOpen = ShowAgain;
  g_secondShow = 1;
  ASSERT_TRUE(StartInput(&w, "keyuntil Escape\n"));
  EXPECT_EQ(CMENU_Show(owner_, 300, 300), 0);
  EXPECT_EQ(FinishInput(), 0);
  EXPECT_EQ(g_secondShow, -1);
  EXPECT_TRUE(live::Reports().empty());
}

std::string EditAnsi(HWND owner, const char* initial, Watch* w) {
  char* t = static_cast<char*>(EDB_EditText(owner, 300, 300, 100, 20, initial, 0));
  std::string s = t ? std::string(t) : std::string("<NULL>");
  free(t);
  (void)w;
  return s;
}

TEST_F(Popups, EditBoxAcceptsOnEnterAndCancelsOtherwise) {
  struct Case {
    const char* what;
    const char* initial;
    int item;
    std::string actions;
    std::string result;
  } cases[] = {
      {"typed and Enter", "7", -1,
       std::string(kFocusUnderPointer) + "xdotool type --delay 30 '12,5 dB'\nkeyuntil Return\n",
       "12,5 dB"},
      {"Escape", "7", -1, std::string(kFocusUnderPointer) + "xdotool type 99\nkeyuntil Escape\n",
       "<NULL>"},
      {"Enter on empty text", "", -1, "keyuntil Return\n", ""},
      {"click outside", "7", -2, "clickoutside\n", "<NULL>"},
      {"F10", "7", -1, "keyuntil F10\n", "<NULL>"},
  };
  for (const Case& c : cases) {
    Watch w;
    w.popup = CTLPOP_EDIT;
    w.item = c.item;
    w.x = 1300;
    w.y = 200;
    ASSERT_TRUE(StartInput(&w, c.actions));
    std::string got = EditAnsi(owner_, c.initial, &w);
    EXPECT_EQ(FinishInput(), 0) << c.what;
    EXPECT_FALSE(w.timedOut) << c.what;
    EXPECT_EQ(got, c.result) << c.what;
    EXPECT_EQ(CV2CTL_GetPopup(CTLPOP_EDIT), nullptr);
  }
}

void FillLong(HWND dialog) {
  std::string text(1500, 'k');
  SetWindowTextA(GetDlgItem(dialog, 10), text.c_str());
}

TEST_F(Popups, EditBoxKeepsTheFirst1023Characters) {
  Watch w;
  w.popup = CTLPOP_EDIT;
  w.onOpen = FillLong;
  ASSERT_TRUE(StartInput(&w, "keyuntil Return\n"));
  std::string got = EditAnsi(owner_, "", &w);
  EXPECT_EQ(FinishInput(), 0);
  EXPECT_EQ(got, std::string(1023, 'k'));
}

std::string g_firstResult, g_secondResult;
UINT_PTR g_acceptTimer;
void CALLBACK AcceptSecond(HWND, UINT, UINT_PTR, DWORD) {
  HWND e = CV2CTL_GetPopup(CTLPOP_EDIT);
  if (e && IsWindowVisible(e)) {
    KillTimer(nullptr, g_acceptTimer);
    PostMessageA(e, WM_COMMAND, IDOK, 0);  // Enter, through the same command as the key
  }
}
void OpenSecond(HWND) {
  // A second box closes the first; the first's caller gets NULL.
  g_acceptTimer = SetTimer(nullptr, 0, 100, AcceptSecond);
  g_secondResult = EditAnsi(nullptr, "second", nullptr);
}

TEST_F(Popups, ASecondEditBoxClosesTheFirst) {
  Watch w;
  w.popup = CTLPOP_EDIT;
  w.onOpen = OpenSecond;
  w.waitShown = false;  // the first box closes at once
  ASSERT_TRUE(StartInput(&w, "true\n"));
  g_firstResult = EditAnsi(owner_, "first", &w);
  EXPECT_EQ(FinishInput(), 0);
  EXPECT_EQ(g_firstResult, "<NULL>");
  EXPECT_EQ(g_secondResult, "second");
  EXPECT_FALSE(w.timedOut);
}

TEST_F(Popups, WideEditBoxReturnsUtf16) {
  Watch w;
  w.popup = CTLPOP_EDIT;
  ASSERT_TRUE(StartInput(&w, std::string(kFocusUnderPointer) + "xdotool key End\nkeyuntil Return\n"));
  const wchar_t initial[] = L"Gr\u00FC\u00DFe \u263A";
  wchar_t* t = static_cast<wchar_t*>(EDB_EditText(owner_, 300, 300, 120, 20, initial, 1));
  EXPECT_EQ(FinishInput(), 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::wstring(t), std::wstring(initial));
  free(t);
}

}  // namespace
