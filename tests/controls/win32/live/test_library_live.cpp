// The control library's start and end, tables, registry settings, notification and command
// protocol, free panel, and the absence of leaked objects, in a real Wine session.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "controls/win32/cmenu.h"
#include "controls/win32/cv2ctl.h"
#include "controls/win32/edb.h"
#include "controls/win32/gdi.h"
#include "controls/win32/live/livebed.h"

namespace {

using live::Report;
using live::Reports;

const CtlInitOptions kAppOptions = {0, 0, 0, 0, 2, (int32_t)0x80000003u, 0, 0, 1, 0, 0, 0};

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

TEST(ControlLibrary, TablesPicturesIconsAndClasses) {
  HINSTANCE inst = GetModuleHandleA(nullptr);
  // With no options given, the library's own defaults apply, and the two settings checked next are
  // among them.
  ASSERT_EQ(CV2CTL_Init(inst, "LiveTables", nullptr), 1);
  EXPECT_EQ(CV2CTL_Settings()->Rot_Mode, 1);
  EXPECT_EQ(CV2CTL_Settings()->S_capture, 1);
  // A COLORREF holds blue, green and red from the high byte down, so 0x1428CC is red 0xCC, green
  // 0x28 and blue 0x14. The brush and the pen of an index must have the colour of that index.
  const COLORREF pal[16] = {0x000000, 0x1428CC, 0x1E3CFC, 0x36EBF0, 0x9D1C06, 0xE25F0F,
                            0xE4938C, 0x7A6B03, 0x31A724, 0x404040, 0x545454, 0x6E6E6E,
                            0x828282, 0xB4B4B4, 0xE6E6E6, 0xFFFFFF};
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(CV2CTL_Color(i), pal[i]) << i;  // a 24-bit screen keeps every colour
    LOGBRUSH lb;
    ASSERT_TRUE(GetObjectA(CV2CTL_Brush(i), sizeof lb, &lb)) << i;
    EXPECT_EQ(lb.lbColor, pal[i]);
    LOGPEN lp;
    ASSERT_TRUE(GetObjectA(CV2CTL_Pen(i), sizeof lp, &lp)) << i;
    EXPECT_EQ(lp.lopnColor, pal[i]);
    LOGFONTA lf;
    ASSERT_TRUE(GetObjectA(CV2CTL_Font(i), sizeof lf, &lf)) << i;
    EXPECT_STREQ(lf.lfFaceName, "Arial");
  }
  LOGFONTA f12, f13;
  GetObjectA(CV2CTL_Font(12), sizeof f12, &f12);
  GetObjectA(CV2CTL_Font(13), sizeof f13, &f13);
  // A positive height asks for the height of the character cell; a negative one would mean the
  // characters without their internal leading.
  EXPECT_EQ(f12.lfHeight, 26);
  EXPECT_EQ(f12.lfWeight, 800);
  EXPECT_EQ(f13.lfWeight, 800);
  LOGPEN xp;
  ASSERT_TRUE(GetObjectA(CV2CTL_XorPen(), sizeof xp, &xp));
  EXPECT_EQ(xp.lopnStyle, (UINT)PS_DASHDOT);
  EXPECT_NE(CV2CTL_CheckerBrush(), nullptr);

  // The position in this table is the picture's index. The loop runs to CTL_BITMAP_COUNT, so a
  // picture added to the library needs a row here too.
  const SIZE sizes[19] = {{24, 16}, {24, 16}, {33, 23}, {33, 23}, {16, 16},  {16, 16}, {160, 96},
                          {32, 32}, {17, 128}, {15, 20}, {128, 17}, {20, 15}, {80, 80},  {12, 12},
                          {300, 50}, {50, 100}, {100, 50}, {50, 50}, {80, 100}};
  for (int i = 0; i < CTL_BITMAP_COUNT; i++) {
    BITMAP bm;
    ASSERT_TRUE(CV2CTL_Bitmap(i) && GetObjectA(CV2CTL_Bitmap(i), sizeof bm, &bm)) << i;
    EXPECT_EQ(bm.bmWidth, sizes[i].cx) << i;
    EXPECT_EQ(bm.bmHeight, sizes[i].cy) << i;
  }
  for (int i = 0; i < CTL_ICON_COUNT; i++) {
    ICONINFO ii;
    ASSERT_TRUE(CV2CTL_Icon(i) && GetIconInfo(CV2CTL_Icon(i), &ii)) << i;
    BITMAP bm;
    // A monochrome icon has no colour bitmap, and its mask then holds two images one above the
    // other. The width is 32 in either case, while the height would differ.
    GetObjectA(ii.hbmColor ? ii.hbmColor : ii.hbmMask, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 32) << i;
    // GetIconInfo makes new bitmaps on each call, which belong to the caller and have to be
    // deleted here.
    if (ii.hbmColor) DeleteObject(ii.hbmColor);
    if (ii.hbmMask) DeleteObject(ii.hbmMask);
  }

  struct { const char* name; UINT style; } classes[] = {
      {CV2CTL_CLASS_KNOB, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS},
      {CV2CTL_CLASS_BUTTON, CS_HREDRAW | CS_VREDRAW},
      {CV2CTL_CLASS_FREE, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS},
      {CV2CTL_CLASS_FREE_WDB, CS_HREDRAW | CS_VREDRAW},
      {CV2CTL_CLASS_SLIDE, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS},
      {CV2CTL_CLASS_3DLIST, CS_HREDRAW | CS_VREDRAW},
      {CV2CTL_CLASS_VGRID, CS_HREDRAW | CS_VREDRAW},
      {CV2CTL_CLASS_2DLIST, CS_HREDRAW | CS_VREDRAW},
      {CV2CTL_CLASS_VALUEBOX, CS_HREDRAW | CS_VREDRAW},
  };
  for (auto& c : classes) {
    WNDCLASSEXA wc;
    wc.cbSize = sizeof wc;
    ASSERT_TRUE(GetClassInfoExA(inst, c.name, &wc)) << c.name;
    EXPECT_EQ(wc.style, c.style) << c.name;
    // Eight extra bytes for each window are room for one 64-bit value.
    EXPECT_EQ(wc.cbWndExtra, 8) << c.name;
    EXPECT_EQ(wc.hbrBackground, nullptr);
    EXPECT_EQ(wc.hIcon, nullptr);
  }
  // The cast matters where char is signed: the byte 0xA9 would otherwise compare as -87.
  EXPECT_EQ((unsigned char)CV2CTL_CLASS_FREE[16], 0xA9);  // one byte, not UTF-8

  HWND box = CV2CTL_GetPopup(CTLPOP_VALUEBOX);
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(IsWindowVisible(box));
  EXPECT_TRUE(GetWindowLongA(box, GWL_EXSTYLE) & WS_EX_TOPMOST);
  RECT r;
  GetWindowRect(box, &r);
  EXPECT_EQ(r.right - r.left, 80);
  EXPECT_EQ(r.bottom - r.top, 20);

  // These handles are fetched while the library runs, so that the checks after CV2CTL_Uninit can
  // show that the objects themselves are gone.
  HICON icon0 = CV2CTL_Icon(0);
  HBRUSH brush3 = CV2CTL_Brush(3);
  CV2CTL_Uninit();
  EXPECT_FALSE(IsWindow(box));
  WNDCLASSEXA wc;
  wc.cbSize = sizeof wc;
  EXPECT_FALSE(GetClassInfoExA(inst, CV2CTL_CLASS_KNOB, &wc));
  EXPECT_EQ(GetObjectType(brush3), 0u);
  ICONINFO ii;
  EXPECT_FALSE(GetIconInfo(icon0, &ii));
  // After the end the getter returns null and not the old handle.
  EXPECT_EQ(CV2CTL_Brush(3), nullptr);
}

std::string Hex(const void* p, size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    uint8_t b = static_cast<const uint8_t*>(p)[i];
    // The high half of a byte comes first and the bytes keep their memory order, as in the output
    // of reg query: the integer 7 on a little-endian machine reads 07000000.
    s += d[b >> 4];
    s += d[b & 15];
  }
  return s;
}

std::string Upper(std::string s) {
  // toupper is undefined for negative values, hence the step through unsigned char.
  for (char& c : s) c = (char)std::toupper((unsigned char)c);
  return s;
}

// The value line of `wine reg query` output: "    name    REG_BINARY    hex".
std::string RegLine(const std::string& out, const std::string& name) {
  size_t pos = 0;
  while ((pos = out.find(name, pos)) != std::string::npos) {
    size_t end = out.find('\n', pos);
    std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A hit counts only if a blank follows it, so a longer name with the same beginning is passed
    // over and the search goes on. If no line qualifies, the result is an empty string.
    if (line.size() > name.size() && (line[name.size()] == ' ' || line[name.size()] == '\t'))
      return line;
    pos += name.size();
  }
  return "";
}

TEST(ControlLibrary, RegistrySettingsReadWithTheirRulesAndWrittenBack) {
  // The single quotes keep the shell from treating the backslashes as escapes.
  const std::string key = "'HKCU\\Corvane\\CV2CTL\\LiveReg'";
  // 86 hex digits make 43 bytes, a length the library must refuse for this value.
  std::string ctx43(86, '1');
  // set -e ends the script at the first command that fails, so the one check for exit code 0
  // covers every value. The cases mix good values with a wrong type, a wrong length and a number
  // out of range.
  std::string setup =
      "set -e\n"
      "wine reg add " + key + " /v Rot_Mode /t REG_BINARY /d 07000000 /f\n"
      "wine reg add " + key + " /v INp_Mode /t REG_DWORD /d 2 /f\n"
      "wine reg add " + key + " /v infovalue /t REG_BINARY /d 0100008000 /f\n"
      "wine reg add " + key + " /v KeyboardType /t REG_BINARY /d 09000000 /f\n"
      "wine reg add " + key + " /v Rot_Move /t REG_BINARY /d 07000000 /f\n"
      "wine reg add " + key + " /v Rot_Latency /t REG_BINARY /d f5010000 /f\n"
      "wine reg add " + key + " /v S_capture /t REG_BINARY /d 00000000 /f\n"
      "wine reg add " + key + " /v S_settopos /t REG_BINARY /d f4010000 /f\n"
      "wine reg add " + key + " /v A_imode /t REG_SZ /d 1 /f\n"
      "wine reg add " + key + " /v Dial_tCtx /t REG_BINARY /d " + ctx43 + " /f\n"
      "wine reg add " + key + " /v DuvodurizMode /t REG_BINARY /d 03000000 /f\n";
  ASSERT_EQ(live::HostRun(setup), 0);

  ASSERT_EQ(CV2CTL_Init(GetModuleHandleA(nullptr), "LiveReg", &kAppOptions), 1);
  const CtlInitOptions* s = CV2CTL_Settings();
  EXPECT_EQ(s->Rot_Mode, 7);        // taken as it is
  EXPECT_EQ(s->INp_Mode, 0);        // REG_DWORD ignored
  EXPECT_EQ((uint32_t)s->infovalue, 0x80000003u);  // 5 bytes ignored
  EXPECT_EQ(s->KeyboardType, 9);
  EXPECT_EQ(s->Rot_Move, 1);        // non-zero is 1
  // The bytes f5010000 are 501 in little-endian order, one more than the limit; the setting falls
  // back to 0 and is not cut to 500.
  EXPECT_EQ(s->Rot_Latency, 0);     // above 500
  EXPECT_EQ(s->S_capture, 0);
  EXPECT_EQ(s->S_settopos, 1);
  EXPECT_EQ(s->A_imode, 0);         // REG_SZ ignored
  EXPECT_EQ(s->DuvodurizMode, 3);
  EXPECT_EQ(s->EditOptions, 0);     // missing
  VdlgTimeContext def;
  CTLSET_DefaultTimeContext(&def);
  EXPECT_EQ(std::memcmp(CV2CTL_TimeContext(), &def, sizeof def), 0);  // 43 bytes ignored

  // changes of this run, through the library-wide menu codes
  CTLSET_Command(CV2CTL_Settings(), CTLKIND_KNOB, 2004);
  // Code 2004 sets the corner to 4 and 1250 sets the latency to 250, which is 0xFA. They come back
  // below as 04000080, with the box still switched on, and FA000000.
  CTLSET_Command(CV2CTL_Settings(), CTLKIND_KNOB, 1250);
  // The settings are written to the registry when the library ends, so this has to come before the
  // query.
  CV2CTL_Uninit();

  std::string out = live::BedUnix() + "/reg.txt";
  ASSERT_EQ(live::HostRun("wine reg query " + key + " > " + out), 0);
  std::string text = Upper(live::ReadUnixFile(out));
  // The names are in capitals because the whole query output was converted. Values ignored on
  // reading are replaced as well: INp_Mode went in as a REG_DWORD and comes back as REG_BINARY
  // zero.
  struct { const char* name; std::string hex; } expect[] = {
      {"ROT_MODE", "07000000"},     {"INP_MODE", "00000000"},     {"INFOVALUE", "04000080"},
      {"KEYBOARDTYPE", "09000000"}, {"ROT_MOVE", "01000000"},     {"ROT_LATENCY", "FA000000"},
      {"S_CAPTURE", "00000000"},    {"S_SETTOPOS", "01000000"},   {"A_IMODE", "00000000"},
      {"DIAL_TCTX", Hex(&def, sizeof def)}, {"DUVODURIZMODE", "03000000"},
      {"EDITOPTIONS", "00000000"},
  };
  for (auto& e : expect) {
    std::string line = RegLine(text, e.name);
    EXPECT_NE(line.find("REG_BINARY"), std::string::npos) << e.name << ": " << line;
    // The data is the last word of the line. For an empty line the search gives npos, and adding 1
    // wraps to 0, so the tail is empty and the comparison fails without an exception.
    std::string tail = line.substr(line.find_last_of(" \t") + 1);
    EXPECT_EQ(tail, e.hex) << e.name;
  }
  EXPECT_EQ(RegLine(text, "RESERVED"), "");
}

// A control of the test: a free panel holding a value that answers the command protocol.
struct PanelControl {
  CtlValueControl v;
  // Records only WM_CREATE and WM_DESTROY, in order of arrival, to show that the panel passes both
  // on to its client procedure.
  std::vector<UINT> clientMessages;
};

LRESULT PanelProc(HWND w, UINT m, WPARAM wp, LPARAM lp, void* user) {
  PanelControl* c = static_cast<PanelControl*>(user);
  if (m == WM_CREATE || m == WM_DESTROY) c->clientMessages.push_back(m);
  if (m == WM_COMMAND) {
    LRESULT r = 0;
    CTLVAL_Command(&c->v, (uint32_t)wp, lp, &r);
    return r;
  }
  return DefWindowProcA(w, m, wp, lp);
}

HWND MakePanel(HWND owner, PanelControl* c, int closeToOwner) {
  FreePanelRecord rec{};
  rec.owner = owner;
  // The id is copied from the control, so FillControl has to run before this; it also clears the
  // window handle that is stored below.
  rec.id = c->v.id;
  rec.user = c;
  rec.proc = PanelProc;
  rec.closeToOwner = closeToOwner;
  HWND p = CreateWindowExA(0, CV2CTL_CLASS_FREE, "", WS_CHILD | WS_VISIBLE, 10, 10, 60, 60, owner,
                           nullptr, GetModuleHandleA(nullptr), &rec);
  c->v.window = p;
  return p;
}

void FillControl(PanelControl* c, HWND owner, uint32_t flags) {
  c->v = CtlValueControl{};
  c->v.header.owner = owner;
  c->v.header.flags = flags;
  c->v.id = 42;
  c->v.kind = CTLKIND_KNOB;
  c->v.enabled = 1;
  c->v.minimum = 0.0f;
  c->v.maximum = 1.0f;
  c->v.defaultValue = 0.5f;
  // Starts apart from the minimum, the default and every preset, so that a command which takes
  // effect always shows as a change.
  c->v.value = 0.1f;
  c->v.decimals = 3;
  c->v.presetCount = 3;
  c->v.presets[0] = 0.2f;
  c->v.presets[1] = 0.4f;
  c->v.presets[2] = 0.8f;
}

LRESULT Cmd(HWND p, uint32_t code, float v = 0.0f) {
  // The bits are widened as an unsigned number, so the upper half of lParam is zero.
  return SendMessageA(p, WM_COMMAND, code, (LPARAM)(uint64_t)Bits(v));
}

std::vector<Report> Drain() {
  // Reports may still be in the message queue, so messages are pumped for 100 ms before the list
  // is copied and emptied.
  live::PumpUntil([] { return false; }, 100);
  std::vector<Report> r = Reports();
  Reports().clear();
  return r;
}

TEST(ControlLibrary, OwnerCommandsAndReports) {
  ASSERT_EQ(CV2CTL_Init(GetModuleHandleA(nullptr), "LiveCmd", &kAppOptions), 1);
  HWND owner = live::CreateOwner("cmd owner", 50, 50, 200, 200);
  PanelControl c;
  FillControl(&c, owner, CTLN_MARKS);
  HWND p = MakePanel(owner, &c, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(c.clientMessages, std::vector<UINT>{1u});  // WM_CREATE arrives as message 1
  // Discards what creating the windows may have reported, so the checks below see only the
  // commands' own effects.
  Drain();

  EXPECT_EQ((uint32_t)Cmd(p, CTLCMD_GET), Bits(0.1f));
  Cmd(p, CTLCMD_SET, 0.25f);
  EXPECT_EQ((uint32_t)Cmd(p, CTLCMD_GET), Bits(0.25f));
  Cmd(p, CTLCMD_SET, 5.0f);  // out of range: refused
  EXPECT_EQ(c.v.value, 0.25f);
  EXPECT_TRUE(Drain().empty());  // setting reports nothing

  Cmd(p, CTLCMD_DISABLE);
  EXPECT_EQ(c.v.enabled, 0);
  Cmd(p, CTLCMD_DEFAULT);  // only while enabled
  EXPECT_TRUE(Drain().empty());
  Cmd(p, CTLCMD_ENABLE);
  Cmd(p, CTLCMD_DEFAULT);
  Cmd(p, CTLCMD_MAXIMUM);
  Cmd(p, CTLCMD_PRESET0 + 2);
  Cmd(p, CTLCMD_PRESET0 + 3);  // names no preset: ignored
  Cmd(p, CTLCMD_MINIMUM);
  std::vector<Report> r = Drain();
  const float seq[] = {0.5f, 1.0f, 0.8f, 0.0f};
  // Four of the five commands sent since enabling take effect, each with a begin mark, a value and
  // an end mark: 4 * 3 = 12. The code for a fourth preset adds nothing, as the control has only
  // three.
  ASSERT_EQ(r.size(), 12u);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(r[3 * i].id, 42u | CTL_MARK_BEGIN);
    EXPECT_EQ(r[3 * i].bits, 0u);
    EXPECT_EQ(r[3 * i + 1].id, 42u);
    EXPECT_EQ(r[3 * i + 1].Value(), seq[i]);
    EXPECT_EQ(r[3 * i + 2].id, 42u | CTL_MARK_END);
  }

  // value box on and off, and its corner: library-wide settings
  Cmd(p, CTLCMD_VALUEBOX);
  // The command flips the top bit and leaves the corner, so sending it twice restores 0x80000003.
  EXPECT_EQ((uint32_t)CV2CTL_Settings()->infovalue, 0x3u);
  Cmd(p, CTLCMD_VALUEBOX);
  EXPECT_EQ((uint32_t)CV2CTL_Settings()->infovalue, 0x80000003u);
  Cmd(p, 2001);
  EXPECT_EQ((uint32_t)CV2CTL_Settings()->infovalue, 0x80000001u);
  Cmd(p, 11);
  EXPECT_EQ(CV2CTL_Settings()->Rot_Mode, 1);
  Cmd(p, 1300);
  // The code carries the number: 1300 gives 300, as 1250 gives 250 in the registry test.
  EXPECT_EQ(CV2CTL_Settings()->Rot_Latency, 300);

  // without marks only the value is reported; an out-of-range minimum still reports
  c.v.header.flags = 0;
  Cmd(p, CTLCMD_MAXIMUM);
  r = Drain();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].id, 42u);
  EXPECT_EQ(r[0].bits, Bits(1.0f));

  // close-to-owner: WM_CLOSE goes to the owner and the panel stays
  live::OwnerCloses() = 0;
  SendMessageA(p, WM_CLOSE, 0, 0);
  Drain();
  EXPECT_EQ(live::OwnerCloses(), 1);
  EXPECT_TRUE(IsWindow(p));
  DestroyWindow(p);
  EXPECT_EQ(c.clientMessages, (std::vector<UINT>{1u, 2u}));  // WM_DESTROY as message 2

  // a panel without close-to-owner is destroyed by WM_CLOSE
  PanelControl c2;
  FillControl(&c2, owner, 0);
  HWND p2 = MakePanel(owner, &c2, 0);
  SendMessageA(p2, WM_CLOSE, 0, 0);
  // The message was sent and not posted, so the window is already gone when SendMessageA returns.
  EXPECT_FALSE(IsWindow(p2));
  DestroyWindow(owner);
  CV2CTL_Uninit();
}

struct CallbackLog {
  std::vector<std::pair<unsigned, float>> calls;
};
void LogCallback(void* user, unsigned id, float value) {
  static_cast<CallbackLog*>(user)->calls.push_back({id, value});
}

TEST(ControlLibrary, CallbackReportsAndNothingAfterTheEnd) {
  ASSERT_EQ(CV2CTL_Init(GetModuleHandleA(nullptr), "LiveCb", &kAppOptions), 1);
  CallbackLog log;
  CtlNotifyHeader h{nullptr, LogCallback, CTLN_CALLBACK | CTLN_MARKS, &log};
  CV2CTL_NotifyMark(&h, 7, CTL_MARK_BEGIN);
  CV2CTL_Notify(&h, 7, 0.75f);
  CV2CTL_NotifyMark(&h, 7, CTL_MARK_END);
  ASSERT_EQ(log.calls.size(), 3u);  // a NULL owner does not stop the callback
  // The marks are single bits added to the id, 0x8000 for the begin and 0x4000 for the end, so a
  // control's id must leave both clear.
  EXPECT_EQ(log.calls[0].first, 7u | 0x8000u);
  EXPECT_EQ(log.calls[1].second, 0.75f);
  EXPECT_EQ(log.calls[2].first, 7u | 0x4000u);
  // no callback flag and no owner: nothing happens anywhere
  CtlNotifyHeader none{nullptr, LogCallback, CTLN_MARKS, &log};
  // The flag decides and not the pointer: LogCallback is set in this header, but without
  // CTLN_CALLBACK it is not called.
  CV2CTL_Notify(&none, 7, 1.0f);
  EXPECT_EQ(log.calls.size(), 3u);
  CV2CTL_Uninit();
  CV2CTL_Notify(&h, 7, 1.0f);  // the library has ended: nothing is reported
  EXPECT_EQ(log.calls.size(), 3u);
}

// Closes any popup menu or edit box as soon as it is open: the seam that ends modal loops
// in the leak test.
void CALLBACK ClosePopups(HWND, UINT, UINT_PTR, DWORD) {
  // Runs from the message loops of the menu and the edit box, which dispatch timer messages like
  // any others. When neither is open it does nothing.
  HWND m = CV2CTL_GetPopup(CTLPOP_MENU);
  if (m) SendMessageA(m, WM_CLOSE, 0, 0);
  HWND e = CV2CTL_GetPopup(CTLPOP_EDIT);
  if (e) SendMessageA(e, WM_CLOSE, 0, 0);
}

// One pass through the parts that create objects: a panel, the value box with its hide timer, a
// menu with icons and the edit box. The ClosePopups timer must already be running, or the menu and
// the edit box would wait for a user.
void OneRound(HWND owner) {
  PanelControl c;
  FillControl(&c, owner, 0);
  HWND p = MakePanel(owner, &c, 0);
  CV2CTL_ShowValueBox(p, 0.5f, 3, 0);
  AVV_ArmHide();
  // The panel holds a pointer to the local c, so it must be gone before this function returns.
  DestroyWindow(p);
  CMENU_Reset();
  CMENU_AddItem(CMENU_TITLE, 0, "Title", CV2CTL_Icon(CTLICON_DEFAULT), 0);
  CMENU_AddItem(0, 5, "Five", CV2CTL_Icon(CTLICON_EDIT), 0);
  CMENU_AddItem(0, 6, "Six", nullptr, 1);
  CMENU_CheckItem(6);
  CMENU_Show(owner, 300, 300);
  void* t = EDB_EditText(owner, 300, 300, 100, 20, "12", 0);
  // The caller owns the returned text and releases it with free, which also accepts null.
  free(t);
}

TEST(ControlLibrary, CreatingAndDestroyingLeavesNoObjectsBehind) {
  HINSTANCE inst = GetModuleHandleA(nullptr);
  HWND owner = live::CreateOwner("leak owner", 20, 20, 200, 200);
  // A timer without a window gets its id from the system, and that id is needed to stop it at the
  // end.
  UINT_PTR timer = SetTimer(nullptr, 0, 20, ClosePopups);
  // one round first: the system makes its own caches on first use
  ASSERT_EQ(CV2CTL_Init(inst, "LiveLeak", &kAppOptions), 1);
  OneRound(owner);
  CV2CTL_Uninit();
  // First baseline, taken with the library ended: the rounds of start and end that follow must
  // return to it exactly. With 100 rounds even one object lost in each shows as a difference of
  // 100.
  int gdi0 = live::CountGdiObjects(), user0 = live::CountUserObjects();
  for (int i = 0; i < 100; i++) {
    ASSERT_EQ(CV2CTL_Init(inst, "LiveLeak", &kAppOptions), 1);
    CV2CTL_Uninit();
  }
  EXPECT_EQ(live::CountGdiObjects(), gdi0) << "start and end";
  EXPECT_EQ(live::CountUserObjects(), user0);
  ASSERT_EQ(CV2CTL_Init(inst, "LiveLeak", &kAppOptions), 1);
  // Second baseline, taken with the library running, because its own brushes, fonts and pictures
  // now count too. What is compared here is the cost of the controls alone.
  int gdi1 = live::CountGdiObjects(), user1 = live::CountUserObjects();
  for (int i = 0; i < 100; i++) OneRound(owner);
  EXPECT_EQ(live::CountGdiObjects(), gdi1) << "controls";
  EXPECT_EQ(live::CountUserObjects(), user1);
  CV2CTL_Uninit();
  KillTimer(nullptr, timer);
  DestroyWindow(owner);
  // Guards the comparisons above: a counter that returned 0 each time would make them all pass
  // without testing anything.
  EXPECT_GT(gdi0, 0);
}

}  // namespace
