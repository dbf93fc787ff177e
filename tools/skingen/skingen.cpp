// Draws the main window's skin and its companion pictures and writes them, ready for the
// resource compiler, into the folder given:
//   skin100.bin, skin102.bin, skin103.bin  the stored pictures (BMP file images, scrambled)
//   skin104.bin                            the stored link, scrambled with the key state
//   skin_main.bmp, skin_settings.bmp, skin_recorder.bmp   the same pictures unscrambled
//   bmp110.bmp, bmp120.bmp, bmp121.bmp     menu item pictures
//   icon100.ico, icon103.ico               program icon, tape icon
// Plain C++ with no platform headers: it runs on the build machine and shares the layout table
// and the scrambler with the program. The output depends on nothing but this code.
//
//   skingen <output folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/layout.h"
#include "app/skin_scramble.h"
#include "foundation/md5.h"

namespace {

// Holds colour only; opacity is kept apart in Canvas::alpha. The members run red, green, blue,
// while Bmp24 and Ico write blue first, so both pick the bytes out one by one instead of copying
// the struct.
struct Rgb {
  uint8_t r, g, b;
};
// Narrows without clamping: 256 would wrap to 0. Callers have to keep their sums inside 0..255.
constexpr Rgb C(int r, int g, int b) { return Rgb{(uint8_t)r, (uint8_t)g, (uint8_t)b}; }

// The console's colours. kPanel is the painters' box colour, so erased places blend in.
const Rgb kBase = C(22, 30, 38);
const Rgb kPanel = C(44, 61, 77);
// kPanelHi and kPanelLo are the light and dark bevel pair. Panel puts the light one at the top
// left to look raised; Inset swaps them to look sunken.
const Rgb kPanelHi = C(76, 98, 118);
const Rgb kPanelLo = C(18, 26, 33);
const Rgb kGround = C(18, 32, 41);
const Rgb kFrame = C(54, 73, 90);
const Rgb kCaption = C(111, 140, 160);
const Rgb kText = C(205, 215, 225);
const Rgb kTitle = C(104, 230, 250);
const Rgb kButton = C(62, 80, 96);
const Rgb kButtonText = C(175, 190, 202);
const Rgb kKnobFace = C(68, 82, 95);
const Rgb kBlack = C(8, 10, 12);

// Linear blend, t = 0 giving a and t = 1 giving b, rounded to the nearest step: a channel of 68
// mixed 0.12 towards 255 is 90.44 and becomes 90. Keep t within 0..1, because C does not clamp.
Rgb Mix(Rgb a, Rgb b, double t) {
  return C((int)std::lround(a.r + (b.r - a.r) * t), (int)std::lround(a.g + (b.g - a.g) * t),
           (int)std::lround(a.b + (b.b - a.b) * t));
}
// Scales towards black, f being the share of brightness kept: (60, 220, 90) at 0.22 becomes (13,
// 48, 20).
Rgb Dim(Rgb a, double f) { return Mix(C(0, 0, 0), a, f); }

// Pixels are stored row by row from the top left, px and alpha sharing the index y * w + x. The
// drawing methods all end in Set, which does the clipping, so a shape may hang over the edge.
struct Canvas {
  int w, h;
  std::vector<Rgb> px;
  // 255 is opaque, 0 transparent. Ico writes it out; Bmp24 ignores it.
  std::vector<uint8_t> alpha;
  Canvas(int w_, int h_, Rgb fill) : w(w_), h(h_), px((size_t)w_ * h_, fill), alpha((size_t)w_ * h_, 255) {}
  // Drops points outside the canvas and makes the pixel opaque. IconPicture relies on the second
  // part: it clears alpha first and lets the drawing itself define the visible shape.
  void Set(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    px[(size_t)y * w + x] = c;
    alpha[(size_t)y * w + x] = 255;
  }
  // Has no range check, unlike Set, so callers must test the coordinates first.
  Rgb Get(int x, int y) const { return px[(size_t)y * w + x]; }
  void Fill(int l, int t, int r, int b, Rgb c) {  // right and bottom exclusive
    for (int y = t; y < b; y++)
      for (int x = l; x < r; x++) Set(x, y, c);
  }
  // Dividing by the height less one puts the exact top colour on the first row and the exact
  // bottom colour on the last: over 24 rows, t runs 0/23 to 23/23. A single row takes the top
  // colour, which also avoids 0/0.
  void FillV(int l, int t, int r, int b, Rgb top, Rgb bottom) {
    for (int y = t; y < b; y++) Fill(l, y, r, y + 1, Mix(top, bottom, b - t > 1 ? (double)(y - t) / (b - t - 1) : 0));
  }
  void Frame(int l, int t, int r, int b, Rgb c) {
    for (int x = l; x < r; x++) { Set(x, t, c); Set(x, b - 1, c); }
    for (int y = t; y < b; y++) { Set(l, y, c); Set(r - 1, y, c); }
  }
  // The vertical edges are drawn second and win the corners: the bottom left corner ends up hi and
  // the top right one lo.
  void Bevel(int l, int t, int r, int b, Rgb hi, Rgb lo) {
    for (int x = l; x < r; x++) { Set(x, t, hi); Set(x, b - 1, lo); }
    for (int y = t; y < b; y++) { Set(l, y, hi); Set(r - 1, y, lo); }
  }
  // Steps once per pixel along the longer axis, so the line has no gaps, and includes both end
  // points. When the ends coincide, n is 0 and the one point is still drawn.
  void Line(int x0, int y0, int x1, int y1, Rgb c) {
    int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= n; i++) {
      double t = n ? (double)i / n : 0;
      Set((int)std::lround(x0 + (x1 - x0) * t), (int)std::lround(y0 + (y1 - y0) * t), c);
    }
  }
  // Discs and rings with their edge pixels blended into what lies below.
  void Disc(double cx, double cy, double r, Rgb c) {
    // The box reaches a pixel beyond the radius so that the partly covered edge pixels are visited
    // too.
    for (int y = (int)(cy - r - 1); y <= (int)(cy + r + 1); y++)
      for (int x = (int)(cx - r - 1); x <= (int)(cx + r + 1); x++) {
        // Needed although Set clips, because the blend below reads the old pixel through Get,
        // which does not.
        if (x < 0 || y < 0 || x >= w || y >= h) continue;
        double d = std::sqrt((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy));
        // Coverage is judged from the pixel's centre and fades over one pixel: for r = 3, a
        // distance of 2.5 gives 1, 3 gives 0.5 and 3.5 gives 0.
        double cover = std::clamp(r - d + 0.5, 0.0, 1.0);
        if (cover > 0) Set(x, y, Mix(Get(x, y), c, cover));
      }
  }
  void Ring(double cx, double cy, double r, double width, Rgb c) {
    for (int y = (int)(cy - r - 1); y <= (int)(cy + r + 1); y++)
      for (int x = (int)(cx - r - 1); x <= (int)(cx + r + 1); x++) {
        if (x < 0 || y < 0 || x >= w || y >= h) continue;
        double d = std::sqrt((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy));
        // The smaller of the outer and inner edge coverage, so the band lies between r - width and
        // r. With r = 6 and width = 2, a distance of 5 is fully covered, while 4 and 6 are half
        // covered.
        double cover = std::clamp(std::min(r - d + 0.5, d - (r - width) + 0.5), 0.0, 1.0);
        if (cover > 0) Set(x, y, Mix(Get(x, y), c, cover));
      }
  }
  void Triangle(double x0, double y0, double x1, double y1, double x2, double y2, Rgb c) {
    // The sign tells on which side of the line a-b the point q lies; 0 means on the line.
    auto edge = [](double ax, double ay, double bx, double by, double qx, double qy) {
      return (bx - ax) * (qy - ay) - (by - ay) * (qx - ax);
    };
    int l = (int)std::min({x0, x1, x2}), r = (int)std::max({x0, x1, x2}) + 1;
    int t = (int)std::min({y0, y1, y2}), b = (int)std::max({y0, y1, y2}) + 1;
    for (int y = t; y <= b; y++)
      for (int x = l; x <= r; x++) {
        double qx = x + 0.5, qy = y + 0.5;
        double e0 = edge(x0, y0, x1, y1, qx, qy), e1 = edge(x1, y1, x2, y2, qx, qy), e2 = edge(x2, y2, x0, y0, qx, qy);
        // Inside means the same side of all three edges. Both signs are accepted, so the corners
        // may come in either turning direction; TransportButton depends on this when it mirrors
        // its arrows.
        if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) Set(x, y, c);
      }
  }
  void Blit(const Canvas& src, int x, int y) {
    for (int j = 0; j < src.h; j++)
      for (int i = 0; i < src.w; i++) Set(x + i, y + j, src.Get(i, j));
  }
};

// ---- lettering: a 5 x 7 font and a 3 x 5 font for the smallest labels ----

struct Glyph {
  char c;
  // Rows run top to bottom. Text tests 0x10 for the leftmost pixel and 0x01 for the rightmost, so
  // the upper three bits are unused.
  uint8_t rows[7];
};
// Holds capitals, digits and some signs, but no small letters and no space. Text draws nothing for
// a character it can't find yet still advances, which is how spaces work. Table order is free,
// since Text scans all of it.
const Glyph kFont5[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0, 0, 0, 0, 0, 0x0C, 0x0C}},               {'-', {0, 0, 0, 0x1F, 0, 0, 0}},
    {'+', {0, 0x04, 0x04, 0x1F, 0x04, 0x04, 0}},      {'/', {0, 0x01, 0x02, 0x04, 0x08, 0x10, 0}},
    {':', {0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0}},         {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}}, {'>', {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}},
    {'<', {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}}, {'=', {0, 0, 0x1F, 0, 0x1F, 0, 0}},
    {'_', {0, 0, 0, 0, 0, 0, 0x1F}},                  {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0, 0x04}},
};
// 3 x 5: each row one octal digit, left pixel = 4.
struct Glyph3 {
  char c;
  const char* rows;
};
// Covers fewer signs than kFont5: brackets, colon and question mark, for example, are absent and
// would leave a gap. Keep that in mind for labels that may fall back to the small font.
const Glyph3 kFont3[] = {
    {'A', "25755"}, {'B', "65656"}, {'C', "34443"}, {'D', "65556"}, {'E', "74647"}, {'F', "74644"},
    {'G', "34553"}, {'H', "55755"}, {'I', "72227"}, {'J', "11152"}, {'K', "55655"}, {'L', "44447"},
    {'M', "57755"}, {'N', "65555"}, {'O', "25552"}, {'P', "65644"}, {'Q', "25573"}, {'R', "65655"},
    {'S', "34216"}, {'T', "72222"}, {'U', "55557"}, {'V', "55552"}, {'W', "55775"}, {'X', "55255"},
    {'Y', "55222"}, {'Z', "71247"}, {'0', "75557"}, {'1', "26227"}, {'2', "71747"}, {'3', "71717"},
    {'4', "55711"}, {'5', "74717"}, {'6', "74757"}, {'7', "71111"}, {'8', "75757"}, {'9', "75717"},
    {'-', "00700"}, {'+', "02720"}, {'.', "00002"}, {'/', "11244"},
};

enum Font { kBig, kSmall };

// Each character takes its width plus one blank column, and the last blank is taken off: "MENU" is
// 4 * 6 - 1 = 23 wide in kBig and 4 * 4 - 1 = 15 in kSmall. An empty string is 0, not -scale.
int TextWidth(const std::string& s, Font f, int scale = 1) {
  int adv = (f == kBig ? 6 : 4) * scale;
  return s.empty() ? 0 : (int)s.size() * adv - scale;
}
int TextHeight(Font f, int scale = 1) { return (f == kBig ? 7 : 5) * scale; }

// (x, y) is the top left corner of the first character. Only set bits are painted, so the
// background shows through and must be drawn before the text.
void Text(Canvas& c, int x, int y, const std::string& s, Rgb col, Font f = kBig, int scale = 1) {
  for (char ch : s) {
    if (f == kBig) {
      for (const Glyph& g : kFont5)
        if (g.c == ch)
          for (int r = 0; r < 7; r++)
            for (int b = 0; b < 5; b++)
              if (g.rows[r] & (0x10 >> b)) c.Fill(x + b * scale, y + r * scale, x + (b + 1) * scale, y + (r + 1) * scale, col);
      // Outside the glyph search on purpose, so that an unknown character still takes up its
      // place.
      x += 6 * scale;
    } else {
      // Subtracting '0' turns the octal digit into its three pixel bits.
      for (const Glyph3& g : kFont3)
        if (g.c == ch)
          for (int r = 0; r < 5; r++)
            for (int b = 0; b < 3; b++)
              if ((g.rows[r] - '0') & (4 >> b)) c.Fill(x + b * scale, y + r * scale, x + (b + 1) * scale, y + (r + 1) * scale, col);
      x += 4 * scale;
    }
  }
}
// Centred in the rectangle (l, t)-(r, b).
void TextIn(Canvas& c, int l, int t, int r, int b, const std::string& s, Rgb col, Font f = kBig, int scale = 1) {
  // An odd leftover pixel goes above the text, because of the + 1, and to its right: 7 high text
  // in a 26 high box starts at (26 - 7 + 1) / 2 = 10, leaving 9 below. Text that is too wide
  // sticks out on both sides rather than being cut.
  Text(c, l + (r - l - TextWidth(s, f, scale)) / 2, t + (b - t - TextHeight(f, scale) + 1) / 2, s, col, f, scale);
}

// ---- parts of the console ----

void Panel(Canvas& c, int l, int t, int r, int b) {
  // The fill comes first; done after the bevel, it would wipe out the edges.
  c.Fill(l, t, r, b, kPanel);
  c.Bevel(l, t, r, b, kPanelHi, kPanelLo);
}
void Inset(Canvas& c, int l, int t, int r, int b, Rgb fill = kGround) {
  c.Fill(l, t, r, b, fill);
  c.Bevel(l, t, r, b, kPanelLo, kPanelHi);
}

// While the live look is drawn, controls that share their place with a skin-only picture are
// left as a plain panel: the builder paints those places over and the painters draw the
// controls there, so no half control shows through.
bool g_live = false;
// Takes the rows from LAYOUT_CONTROL_ROWS up as the skin-only pictures and reports whether the
// rectangle, right and bottom exclusive, meets one of them.
bool CoveredBySkinPiece(int l, int t, int r, int b) {
  for (int row = LAYOUT_CONTROL_ROWS; row < LAYOUT_ROWS; row++) {
    const LayoutRow& q = ControlLayoutTable[row];
    // Each picture is grown by one pixel all round, so a mere neighbour counts as well. For a
    // picture at x = 100 with w = 20 the tested span is 99 up to 121: a control whose right edge
    // is 100 is covered, one whose right edge is 99 is not.
    if (l < q.x + q.w + 1 && q.x - 1 < r && t < q.y + q.h + 1 && q.y - 1 < b) return true;
  }
  return false;
}
// A true result means the place has already been filled with plain panel and the caller must draw
// nothing more. With g_live off it has no effect, so the same drawing functions serve the state
// pictures.
bool SkipLive(Canvas& c, int x, int y, int w, int h) {
  if (!g_live || !CoveredBySkinPiece(x, y, x + w, y + h)) return false;
  c.Fill(x, y, x + w, y + h, kPanel);
  return true;
}

// A push button picture of w x h at (x, y): raised when off, lit when on.
void Button(Canvas& c, int x, int y, int w, int h, const std::string& label, bool on, Rgb lit,
            Rgb onText = kBlack) {
  if (SkipLive(c, x, y, w, h)) return;
  // Leaves a dark one pixel rim; the gradient and the bevel that follow stay inside it.
  c.Fill(x, y, x + w, y + h, kPanelLo);
  if (on) {
    c.FillV(x + 1, y + 1, x + w - 1, y + h - 1, Mix(lit, C(255, 255, 255), 0.25), Dim(lit, 0.8));
    c.Bevel(x + 1, y + 1, x + w - 1, y + h - 1, Mix(lit, C(255, 255, 255), 0.5), Dim(lit, 0.5));
  } else {
    c.FillV(x + 1, y + 1, x + w - 1, y + h - 1, C(74, 92, 108), C(52, 68, 82));
    c.Bevel(x + 1, y + 1, x + w - 1, y + h - 1, C(98, 120, 138), C(34, 46, 56));
  }
  // Keeps two pixels free at each side: "MUTE" is 23 wide in kBig and needs a button of at least
  // 27, otherwise the small font is taken. The small font is not checked against the width.
  Font f = TextWidth(label, kBig) <= w - 4 ? kBig : kSmall;
  TextIn(c, x, y, x + w, y + h, label, on ? onText : kButtonText, f);
}
// The rectangle comes from the shared layout table, so the picture follows when its row is edited.
// The other Row... helpers work the same way.
void RowButton(Canvas& c, int row, const std::string& label, bool on, Rgb lit, Rgb onText = kBlack) {
  const LayoutRow& r = ControlLayoutTable[row];
  Button(c, r.x, r.y, r.w, r.h, label, on, lit, onText);
}

// Level meter segments in a column of w x h at (x, y): lit, unlit or the muted look.
enum MeterLook { kUnlit, kLit, kMuted };
// Paints the whole column black first, so the gaps between segments need no drawing of their own.
void MeterColumn(Canvas& c, int x, int y, int w, int h, MeterLook look) {
  c.Fill(x, y, x + w, y + h, kBlack);
  // Segments are two pixels high with a one pixel gap. The condition drops a segment that would
  // not fit whole: h = 60 gives 20 segments, h = 136 gives 45.
  for (int sy = 0; sy + 2 <= h; sy += 3) {
    // Measured at the segment's middle. For h = 60 the top 4 segments come out red, the next 3
    // yellow and the remaining 13 green.
    double level = 1.0 - (double)(sy + 1) / h;  // 1 at the top
    Rgb col = level > 0.83 ? C(240, 50, 40) : level > 0.66 ? C(240, 210, 40) : C(60, 220, 90);
    // The muted look replaces the colour zones with one blue-grey ramp, whereas the unlit look
    // keeps the zones and only darkens them.
    if (look == kMuted) col = Mix(C(120, 150, 190), C(200, 210, 230), level);
    if (look == kUnlit) col = Dim(col, 0.22);
    // Wide columns get a black margin of one pixel at each side. The two pixel columns of the
    // eight-channel meters have to skip it, or nothing would be left to paint.
    int l = x + (w > 4 ? 1 : 0), r = x + w - (w > 4 ? 1 : 0);
    c.Fill(l, y + sy, r, y + sy + 2, col);
  }
}
void RowMeter(Canvas& c, int row, MeterLook look) {
  const LayoutRow& r = ControlLayoutTable[row];
  MeterColumn(c, r.x, r.y, r.w, r.h, look);
}

// Fader track of w x h: the slot, its scale and, when lit, the glowing part.
void FaderTrack(Canvas& c, int x, int y, int w, int h, bool lit, bool hot, bool bus) {
  if (SkipLive(c, x, y, w, h)) return;
  c.Fill(x, y, x + w, y + h, kPanel);
  // The same margin is kept above and below the travel, so a cap centred on either end still fits:
  // a strip track 250 high leaves 186, a bus track 165 high leaves 109. DrawMain uses these two
  // travel figures as literals when it places the caps.
  int top = bus ? 28 : 32, travel = h - (bus ? 56 : 64);
  // The slot lies right of the label column (x 14..34 strips, 11..31 buses) where the fader's
  // name runs up, the scale numbers left of it.
  int cx = x + (bus ? 34 : 38);
  int numRight = x + (bus ? 10 : 13);
  Rgb glow = hot ? C(250, 120, 40) : C(70, 220, 120);
  c.Fill(cx - 3, y + top - 6, cx + 3, y + top + travel + 6, kBlack);
  c.Bevel(cx - 3, y + top - 6, cx + 3, y + top + travel + 6, kPanelLo, kPanelHi);
  if (lit) c.FillV(cx - 2, y + top - 5, cx + 2, y + top + travel + 5, Mix(glow, C(255, 255, 255), 0.3), Dim(glow, 0.7));
  const int marks[] = {12, 6, 0, -6, -12, -24, -36, -48, -60};
  for (int db : marks) {
    // The scale is linear over 72 dB, from +12 at the top to -60 at the bottom. 0 dB lies at
    // 12/72, one sixth of the travel: 31 pixels down for a travel of 186.
    int ty = y + top + (int)std::lround((12.0 - db) / 72.0 * travel);
    Rgb tick = db > 0 ? (hot ? C(250, 120, 40) : kCaption) : db == 0 ? kText : kCaption;
    // Multiples of 12 get a tick six pixels long, +6 and -6 one of three. The limit keeps ticks
    // inside the track's own rectangle.
    c.Fill(cx + 4, ty, std::min(x + w - 1, cx + (db % 12 == 0 ? 10 : 7)), ty + 1, tick);
    // Only multiples of 12 are numbered, and buses leave out 48.
    if (db % 12 == 0 && !(bus && (db == -48))) {
      std::string t = std::to_string(db < 0 ? -db : db);
      // Digits are aligned at their right edge, so one and two digit numbers line up. The minus
      // sign is left out of the string and drawn as a two pixel dash in front, which keeps it from
      // shifting them.
      int tx = numRight - TextWidth(t, kSmall);
      Text(c, tx, ty - 2, t, db > 0 ? (hot ? C(250, 140, 60) : kCaption) : db == 0 ? kText : kCaption, kSmall);
      if (db < 0) c.Fill(tx - 3, ty, tx - 1, ty + 1, kCaption);
    }
  }
}
void RowTrack(Canvas& c, int row, bool lit, bool hot, bool bus) {
  const LayoutRow& r = ControlLayoutTable[row];
  FaderTrack(c, r.x, r.y, r.w, r.h, lit, hot, bus);
}

// Fader cap, opaque, centred in its square.
void FaderCap(Canvas& c, int x, int y, int size, bool hot) {
  if (SkipLive(c, x, y, size, size)) return;
  c.Fill(x, y, x + size, y + size, kPanel);
  // For the two sizes in use, 48 gives a cap of 40 x 20 and 40 gives one of 32 x 16. The four
  // pixel side margin has room for the shadow.
  int bw = size - 8, bh = size * 5 / 12;
  int l = x + (size - bw) / 2, t = y + (size - bh) / 2;
  // Has to come before the cap, which then covers all but its right and lower edges.
  c.Fill(l + 2, t + 2, l + bw + 2, t + bh + 2, kPanelLo);  // shadow
  c.FillV(l, t, l + bw, t + bh / 2, C(215, 222, 228), C(150, 160, 170));
  c.FillV(l, t + bh / 2, l + bw, t + bh, C(120, 130, 140), C(185, 192, 200));
  c.Bevel(l, t, l + bw, t + bh, C(240, 244, 248), C(70, 78, 86));
  // The index line straddles the middle of the square, so the square's centre marks the fader
  // value. That is why DrawMain subtracts half the size, 24 or 20, when placing a cap.
  c.Fill(l + 2, y + size / 2 - 1, l + bw - 2, y + size / 2 + 1, hot ? C(240, 60, 30) : C(30, 34, 40));
}

// Knob of size s: face, scale ring; the zero picture shows the ring unlit.
void Knob(Canvas& c, int x, int y, int s, bool zero) {
  if (SkipLive(c, x, y, s, s)) return;
  c.Fill(x, y, x + s, y + s, kPanel);
  // The outer radius stays one pixel inside the square. For s = 40 it is 19: marks run from 17 to
  // 19, the rim reaches 16 and the face 14.
  double cx = x + s / 2.0, cy = y + s / 2.0, r = s / 2.0 - 1;
  const double kPi = 3.14159265358979;
  for (int i = 0; i <= 10; i++) {  // scale marks from 7 to 5 o'clock
    // y grows downwards, so growing angles turn clockwise on the screen. The sweep starts at 135
    // degrees, lower left, and adds 27 per mark until it ends at 405, lower right.
    double a = kPi * (0.75 + 1.5 * i / 10.0);
    double ca = std::cos(a), sa = std::sin(a);
    Rgb m = zero ? C(90, 110, 128) : C(104, 230, 250);
    c.Line((int)std::lround(cx + ca * (r - 2)), (int)std::lround(cy + sa * (r - 2)),
           (int)std::lround(cx + ca * r), (int)std::lround(cy + sa * r), m);
  }
  // Painted from back to front: shadow, rim, face, ring, highlight. Each covers part of the one
  // before, so the order matters.
  c.Disc(cx + 1, cy + 1, r - 3, kPanelLo);
  c.Disc(cx, cy, r - 3, C(40, 50, 60));
  c.Disc(cx, cy, r - 5, kKnobFace);
  c.Ring(cx, cy, r - 5, 1.2, zero ? C(96, 112, 126) : C(120, 200, 220));
  c.Disc(cx - r * 0.15, cy - r * 0.15, r * 0.35, Mix(kKnobFace, C(255, 255, 255), 0.12));
}
// Pointer dot of s x s, corners in the knob-face colour.
void KnobDot(Canvas& c, int x, int y, int s) {
  // The corners carry the knob's face colour so that the whole square can be laid on a knob
  // without a visible edge.
  c.Fill(x, y, x + s, y + s, kKnobFace);
  c.Disc(x + s / 2.0, y + s / 2.0, s / 2.0 - 0.3, C(250, 250, 250));
}
// Passes only the width, so a knob's row is taken to be square.
void RowKnob(Canvas& c, int row, bool zero) {
  const LayoutRow& r = ControlLayoutTable[row];
  Knob(c, r.x, r.y, r.w, zero);
}

// Pan pad of w x h: grid, cross and corner letters; kind 0 3D, 1 colour, 2 modulation.
void PanPad(Canvas& c, int x, int y, int w, int h, int kind) {
  if (SkipLive(c, x, y, w, h)) return;
  Inset(c, x, y, x + w, y + h, C(14, 22, 30));
  // Tints the inside while leaving the two pixel border alone. It runs before the grid, which it
  // would otherwise hide. The sums keep each channel between 40 and 140, well inside what C can
  // take.
  if (kind == 1)
    for (int j = 2; j < h - 2; j++)
      for (int i = 2; i < w - 2; i++) {
        double u = (double)i / w, v = (double)j / h;
        c.Set(x + i, y + j, Mix(C(14, 22, 30), C((int)(60 + 80 * u), (int)(40 + 60 * (1 - v)), (int)(90 - 50 * u)), 0.6));
      }
  Rgb grid = kind == 2 ? C(60, 70, 40) : C(34, 52, 66);
  // Seven lines each way cut the pad into eighths. The fourth falls exactly on the middle and is
  // then painted over by the brighter centre cross, so the cross must come second.
  for (int i = 1; i < 8; i++) {
    c.Line(x + w * i / 8, y + 2, x + w * i / 8, y + h - 3, grid);
    c.Line(x + 2, y + h * i / 8, x + w - 3, y + h * i / 8, grid);
  }
  c.Line(x + w / 2, y + 2, x + w / 2, y + h - 3, kFrame);
  c.Line(x + 2, y + h / 2, x + w - 3, y + h / 2, kFrame);
  // Only wide pads have room for all four direction letters and the name; small ones get just L
  // and R. kind indexes the name list and must be 0, 1 or 2.
  if (w > 100) {
    Text(c, x + 4, y + h / 2 - 3, "L", kCaption);
    Text(c, x + w - 9, y + h / 2 - 3, "R", kCaption);
    Text(c, x + w / 2 - 2, y + 4, "F", kCaption);
    Text(c, x + w / 2 - 2, y + h - 11, "B", kCaption);
    const char* names[] = {"3D", "COLOR", "MOD"};
    Text(c, x + 4, y + 4, names[kind], C(80, 100, 118), kSmall);
  } else {
    Text(c, x + 3, y + h / 2 - 2, "L", kCaption, kSmall);
    Text(c, x + w - 6, y + h / 2 - 2, "R", kCaption, kSmall);
  }
}

// Centres one line in a band seven pixels high, falling back to the small font when the big one is
// wider than the band. Small text then sits one pixel lower, at (7 - 5 + 1) / 2 = 1.
void Caption(Canvas& c, int l, int r, int y, const std::string& s, Rgb col = kCaption) {
  TextIn(c, l, y, r, y + 7, s, col, TextWidth(s, kBig) <= r - l ? kBig : kSmall);
}

// Indexes 0 to 4 are the A buses and 5 to 7 the B buses; the tests b < 5 further down rely on this
// order.
const char* const kBusNames[8] = {"A1", "A2", "A3", "A4", "A5", "B1", "B2", "B3"};
const Rgb kBusOnA = C(245, 175, 45), kBusOnB = C(80, 210, 130);
const Rgb kMuteOn = C(225, 55, 45), kSoloOn = C(240, 220, 50), kMonoOn = C(70, 180, 230);
const Rgb kMcOn = C(180, 120, 230), kSelOn = C(250, 135, 35), kEqOn = C(90, 220, 200);

// Read as a pair with kStripRight: indexes 0 to 4 are the hardware strips, 5 to 7 the virtual
// ones. The right edges are exclusive, as Panel expects.
const int kStripLeft[8] = {3, 161, 321, 479, 641, 799, 909, 1019};
const int kStripRight[8] = {157, 315, 475, 633, 795, 908, 1018, 1128};

// Buses are 62 pixels apart, with 3 more before the B group: bus 4 starts at 1391 and bus 5 at
// 1456 rather than 1453.
int BusColumn(int b) { return 1143 + 62 * b + (b >= 5 ? 3 : 0); }

// Draws every button in its off look, so the lit colours passed here do not show; the on looks are
// drawn later in DrawMain.
void StripButtons(Canvas& c, int s) {
  for (int b = 0; b < 11; b++) {
    // Each strip owns 11 consecutive rows in a fixed order: eight bus routes, one special button,
    // solo, mute. The special button of strip 6 is LAYOUT_STRIP_BUTTON + 66 + 8.
    int row = LAYOUT_STRIP_BUTTON + 11 * s + b;
    if (b < 8) RowButton(c, row, kBusNames[b], false, kBusOnA);
    else if (b == 8) RowButton(c, row, s < 5 ? "MONO" : s == 6 ? "KAR 0" : "M.C", false, kMonoOn);
    else if (b == 9) RowButton(c, row, "SOLO", false, kSoloOn);
    else RowButton(c, row, "MUTE", false, kMuteOn);
  }
}

const char* const kModeNames[12] = {"NORMAL", "FOLD 1", "FOLD 2", "FOLD 3", "UP 4", "UP 6",
                                    "UP 8",   "CH 12",  "CH 34",  "CH 56",  "CH 78", "SUB"};
void ModeButton(Canvas& c, int x, int y, int mode) {
  // The label is left empty because two lines of text are placed by hand below. Mode 0 counts as
  // off; every other mode uses the lit look.
  Button(c, x, y, 41, 36, "", mode != 0, C(70, 120, 170));
  TextIn(c, x, y + 4, x + 41, y + 13, "MODE", mode ? C(200, 230, 250) : kCaption, kSmall);
  TextIn(c, x, y + 17, x + 41, y + 30, kModeNames[mode], mode ? C(255, 255, 255) : kButtonText,
         TextWidth(kModeNames[mode], kBig) <= 37 ? kBig : kSmall);
}

// Indexed by the cell's type; DrawMain draws all eight in this order, once plain and once
// selected.
const char* const kCellNames[8] = {"OFF", "PEQ", "LSH", "HSH", "LPF", "HPF", "BPF", "NOT"};
void EqCell(Canvas& c, int x, int y, int type, bool selected) {
  Rgb fill = selected ? C(40, 110, 130) : C(30, 42, 52);
  c.Fill(x, y, x + 35, y + 26, fill);
  c.Bevel(x, y, x + 35, y + 26, selected ? C(104, 230, 250) : kPanelHi, kPanelLo);
  TextIn(c, x, y, x + 35, y + 26, kCellNames[type], selected ? C(230, 250, 255) : kCaption);
}

// Transport symbol in (l, t)-(r, b).
void TransportButton(Canvas& c, int row, int which, bool on) {
  const LayoutRow& r = ControlLayoutTable[row];
  // Indexed by which, in the order of the switch below: double arrow left, double arrow right,
  // single arrow, square, disc.
  const Rgb lit[5] = {C(90, 170, 230), C(90, 170, 230), C(70, 220, 110), C(200, 200, 200), C(235, 50, 40)};
  Button(c, r.x, r.y, r.w, r.h, "", on, lit[which]);
  Rgb sym = on ? kBlack : kButtonText;
  // The disc keeps a red tone even when its button is off; when on, it turns black like the other
  // symbols.
  if (which == 4 && !on) sym = C(200, 70, 60);
  double cx = r.x + r.w / 2.0, cy = r.y + r.h / 2.0;
  switch (which) {
  case 0:
    c.Triangle(cx - 9, cy, cx, cy - 6, cx, cy + 6, sym);
    c.Triangle(cx, cy, cx + 9, cy - 6, cx + 9, cy + 6, sym);
    break;
  case 1:
    // The mirror image of case 0. Mirroring reverses the turning direction of the corners, which
    // Triangle allows.
    c.Triangle(cx + 9, cy, cx, cy - 6, cx, cy + 6, sym);
    c.Triangle(cx, cy, cx - 9, cy - 6, cx - 9, cy + 6, sym);
    break;
  case 2: c.Triangle(cx - 6, cy - 8, cx - 6, cy + 8, cx + 9, cy, sym); break;
  case 3: c.Fill((int)cx - 7, (int)cy - 7, (int)cx + 7, (int)cy + 7, sym); break;
  case 4: c.Disc(cx, cy, 7, sym); break;
  }
}

// Tape counter picture: two turning reels, phase 0-3.
void TapePicture(Canvas& c, int x, int y, int phase) {
  c.Fill(x, y, x + 119, y + 26, C(16, 20, 24));
  c.Bevel(x, y, x + 119, y + 26, kPanelLo, kPanelHi);
  const double kPi = 3.14159265358979;
  for (int reel = 0; reel < 2; reel++) {
    double cx = x + (reel ? 97 : 22), cy = y + 13;
    c.Disc(cx, cy, 11, C(60, 50, 40));
    c.Disc(cx, cy, 8, C(200, 195, 180));
    c.Disc(cx, cy, 3, C(16, 20, 24));
    for (int k = 0; k < 3; k++) {
      // Each phase turns the reel by 30 degrees and the three spokes stand 120 apart. A fifth
      // phase would look like phase 0, so the four pictures repeat without a jump.
      double a = phase * kPi / 6 + k * 2 * kPi / 3;
      c.Line((int)std::lround(cx + std::cos(a) * 3), (int)std::lround(cy + std::sin(a) * 3),
             (int)std::lround(cx + std::cos(a) * 7), (int)std::lround(cy + std::sin(a) * 7), C(16, 20, 24));
    }
  }
  // The tape runs level with the lower edge of both reels, 11 pixels below their centres.
  c.Line(x + 22, y + 24, x + 97, y + 24, C(90, 70, 50));
  c.Fill(x + 44, y + 9, x + 75, y + 17, C(30, 36, 40));
  TextIn(c, x + 44, y + 9, x + 75, y + 17, "TAPE", C(150, 160, 150), kSmall);
}

// Effect section button: a dark face (its name is written on it at run time) with a lamp at the
// right and, when on, a lit frame.
void EffectButton(Canvas& c, int row, bool on) {
  const LayoutRow& r = ControlLayoutTable[row];
  c.Fill(r.x, r.y, r.x + r.w, r.y + r.h, kPanelLo);
  c.FillV(r.x + 1, r.y + 1, r.x + r.w - 1, r.y + r.h - 1, C(40, 54, 66), C(26, 36, 46));
  c.Bevel(r.x + 1, r.y + 1, r.x + r.w - 1, r.y + r.h - 1, on ? C(104, 230, 250) : C(80, 100, 118),
          on ? C(50, 140, 160) : C(20, 28, 36));
  if (on) c.Frame(r.x + 2, r.y + 2, r.x + r.w - 2, r.y + r.h - 2, C(60, 170, 200));
  c.Disc(r.x + r.w - 12, r.y + r.h / 2.0, 4.5, on ? C(140, 245, 255) : C(30, 50, 60));
}

// ---- the main window ----

Canvas DrawMain() {
  // Works in two passes on one canvas: first the console as it looks with everything off, then
  // single state pictures at the table rows they are cut from. The second pass overwrites parts of
  // the first, so the passes cannot be swapped.
  Canvas c(LAYOUT_WINDOW_W, LAYOUT_WINDOW_H, kBase);
  const LayoutRow* T = ControlLayoutTable;
  // Must be set before the first control is drawn, since SkipLive does nothing without it.
  g_live = true;

  // Title strip.
  c.FillV(0, 0, c.w, LAYOUT_TITLE_H, C(34, 46, 58), C(14, 20, 26));
  c.Fill(0, LAYOUT_TITLE_H, c.w, LAYOUT_TITLE_H + 1, kPanelLo);
  Text(c, 12, 3, "SONDERIX", kTitle, kBig, 3);
  Text(c, 640, 14, "VIRTUAL AUDIO MIXING CONSOLE", kCaption);
  Inset(c, LAYOUT_LINK_L + 4, 6, LAYOUT_LINK_R - 4, 30, C(24, 34, 44));
  TextIn(c, LAYOUT_LINK_L + 4, 6, LAYOUT_LINK_R - 4, 30, "HELP", kCaption);
  Inset(c, LayoutCallbackBox[0], LayoutCallbackBox[1], LayoutCallbackBox[2], LayoutCallbackBox[3], C(30, 40, 48));
  Text(c, 198, 19, "CLIENTS", kCaption, kSmall);
  Inset(c, LayoutNetworkBox[0], LayoutNetworkBox[1], LayoutNetworkBox[2], LayoutNetworkBox[3], C(30, 40, 48));
  TextIn(c, LayoutNetworkBox[0], LayoutNetworkBox[1], LayoutNetworkBox[2], LayoutNetworkBox[3], "NETWORK", C(95, 112, 124));
  RowButton(c, LAYOUT_MENU_BUTTON, "MENU", false, kTitle);
  Button(c, LAYOUT_MIN_L, LAYOUT_MIN_T, LAYOUT_MIN_R - LAYOUT_MIN_L, LAYOUT_MIN_B - LAYOUT_MIN_T, "", false, kTitle);
  c.Fill(LAYOUT_MIN_L + 11, LAYOUT_MIN_B - 11, LAYOUT_MIN_R - 11, LAYOUT_MIN_B - 8, kText);
  Button(c, LAYOUT_CLOSE_L, LAYOUT_CLOSE_T, LAYOUT_CLOSE_R - LAYOUT_CLOSE_L, LAYOUT_CLOSE_B - LAYOUT_CLOSE_T, "", false, kTitle);
  // Three copies of the cross, each shifted by one pixel, make its strokes thicker.
  for (int d = -1; d <= 1; d++) {
    c.Line(LAYOUT_CLOSE_L + 11 + d, LAYOUT_CLOSE_T + 9, LAYOUT_CLOSE_R - 11 + d, LAYOUT_CLOSE_B - 9, kText);
    c.Line(LAYOUT_CLOSE_R - 11 + d, LAYOUT_CLOSE_T + 9, LAYOUT_CLOSE_L + 11 + d, LAYOUT_CLOSE_B - 9, kText);
  }

  // Hardware strips.
  for (int s = 0; s < 5; s++) {
    int l = kStripLeft[s], r = kStripRight[s];
    Panel(c, l, 37, r, 767);
    Caption(c, l, r, 39, "HARDWARE INPUT " + std::to_string(s + 1));
    // The box tables hold left, top, right, bottom, unlike the layout rows, which hold position
    // and size.
    const int32_t* bn = LayoutInputBanner[s];
    Inset(c, bn[0], bn[1], bn[2], bn[3], C(16, 26, 34));
    c.Fill(bn[0] + 2, bn[3] - 4, bn[2] - 2, bn[3] - 2, Dim(kTitle, 0.35));
    Caption(c, l, r, 108, "PAN / SPACE");
    // s % 3 picks the pad kind, so strips 1 to 5 show kinds 0, 1, 2, 0, 1.
    PanPad(c, T[LAYOUT_PAN_PAD + s].x, T[LAYOUT_PAN_PAD + s].y, T[LAYOUT_PAN_PAD + s].w, T[LAYOUT_PAN_PAD + s].h, s % 3);
    const LayoutRow& comp = T[LAYOUT_COMP_KNOB + s];
    const LayoutRow& gate = T[LAYOUT_GATE_KNOB + s];
    (void)comp;
    (void)gate;  // their captions are drawn with the knobs
    RowKnob(c, LAYOUT_COMP_KNOB + s, true);
    RowKnob(c, LAYOUT_GATE_KNOB + s, true);
    c.Fill(l + 4, 342, r - 4, 343, kFrame);
    Caption(c, l, r, 346, "SENDS");
    // Each entry is the row of the first strip's knob; adding s gives that of strip s.
    const int sendRows[4] = {LAYOUT_REVERB_SEND, LAYOUT_DELAY_SEND, LAYOUT_FX1_SEND, LAYOUT_FX2_SEND};
    const char* sendNames[4] = {"REV", "DLY", "FX1", "FX2"};
    for (int k = 0; k < 4; k++) {
      const LayoutRow& kr = T[sendRows[k] + s];
      RowKnob(c, sendRows[k] + s, true);
      Text(c, kr.x + (kr.w - TextWidth(sendNames[k], kSmall)) / 2, kr.y + kr.h + 1, sendNames[k], kCaption, kSmall);
    }
    const int postRows[4] = {LAYOUT_REVERB_POST, LAYOUT_DELAY_POST, LAYOUT_FX1_POST, LAYOUT_FX2_POST};
    for (int k = 0; k < 4; k++) RowButton(c, postRows[k] + s, "POST", false, kSelOn);
    c.Fill(l + 4, 486, r - 4, 487, kFrame);
    // Two meter rows per strip, side by side in the table: strip 0 has rows 0 and 1, strip 4 has
    // rows 8 and 9.
    RowMeter(c, 2 * s, kUnlit);
    RowMeter(c, 2 * s + 1, kUnlit);
    RowTrack(c, LAYOUT_STRIP_FADER + s, false, false, false);
    const LayoutRow& f = T[LAYOUT_STRIP_FADER + s];
    // Rests the cap at 0 dB: the top margin of 32, plus one sixth of the travel (31), less half
    // the cap (24), is 39 below the track's top.
    FaderCap(c, f.x, f.y + 32 + 186 / 6 - 24, 48, false);
    StripButtons(c, s);
    Caption(c, l, r, 756, "IN " + std::to_string(s + 1), kText);
  }

  // Virtual strips.
  for (int v = 0; v < 3; v++) {
    // s numbers the strip among all eight and serves the strip tables, faders and buttons; v
    // numbers it among the virtual ones and serves the tables that have only three entries.
    int s = 5 + v, l = kStripLeft[s], r = kStripRight[s];
    Panel(c, l, 37, r, 767);
    Caption(c, l, r, 39, "VIRTUAL " + std::to_string(v + 1));
    const int32_t* lb = LayoutLabelBox[v];
    Inset(c, lb[0], lb[1], lb[2], lb[3], C(16, 26, 34));
    c.Triangle(lb[2] - 12, lb[3] + 6, lb[2] - 4, lb[3] + 6, lb[2] - 8, lb[3] + 11, kCaption);
    Caption(c, l, r, 106, "EQUALIZER");
    for (int k = 0; k < 3; k++) RowKnob(c, LAYOUT_VIRTUAL_EQ_KNOB + 3 * v + k, true);
    const LayoutRow& mid = T[LAYOUT_VIRTUAL_EQ_KNOB + 3 * v + 1];
    Text(c, mid.x - 41, mid.y + 2, "MID", kCaption, kSmall);  // treble and bass are drawn with the knobs
    const LayoutRow& pan = T[LAYOUT_VIRTUAL_PAN + v];
    PanPad(c, pan.x, pan.y, pan.w, pan.h, 0);
    int mx = LAYOUT_VMETER_AREA_X + LAYOUT_VMETER_STRIP_STEP * v;
    // The whole area goes black first, because the eight columns fill only the 16 pixels from mx +
    // 2 on.
    c.Fill(mx, LAYOUT_VMETER_AREA_Y, mx + LAYOUT_VMETER_AREA_W, LAYOUT_VMETER_AREA_Y + LAYOUT_VMETER_AREA_H, kBlack);
    for (int ch = 0; ch < 8; ch++) MeterColumn(c, mx + 2 + 2 * ch, 277, 2, 60, kUnlit);
    const int32_t* ap = LayoutAppListPanel[v];
    // Asked here directly, because Inset and TextIn do not check for skin-only pictures
    // themselves.
    if (!SkipLive(c, ap[0], ap[1], ap[2] - ap[0], ap[3] - ap[1])) {
      Inset(c, ap[0], ap[1], ap[2], ap[3], C(16, 26, 34));
      TextIn(c, ap[0], ap[1] + 4, ap[2], ap[1] + 12, "APPLICATIONS", C(70, 90, 108), kSmall);
    }
    RowTrack(c, LAYOUT_STRIP_FADER + s, false, false, false);
    const LayoutRow& f = T[LAYOUT_STRIP_FADER + s];
    FaderCap(c, f.x, f.y + 32 + 186 / 6 - 24, 48, false);
    StripButtons(c, s);
    Caption(c, l, r, 756, "VIN " + std::to_string(v + 1), kText);
  }

  // Output section: device buttons, output banner.
  Panel(c, 1136, 1, 1642, 96);
  for (int n = 0; n < 5; n++) {
    const int32_t* ob = LayoutOutputButton[n];
    Button(c, ob[0], ob[1], ob[2] - ob[0], ob[3] - ob[1], kBusNames[n], false, kBusOnA);
  }
  Inset(c, 1248, 19, 1450, 91, C(16, 26, 34));
  Text(c, 1252, 9, "OUTPUT DEVICES", kCaption, kSmall);

  // Tape deck.
  Panel(c, 1136, 98, 1452, 292);
  Text(c, 1160, 103, "TAPE DECK", kCaption);
  const LayoutRow& td = T[LAYOUT_TAPE_DISPLAY];
  Inset(c, td.x, td.y, td.x + td.w, td.y + td.h, C(12, 18, 22));
  c.Frame(td.x + 2, td.y + 2, td.x + td.w - 2, td.y + td.h - 2, C(220, 220, 200));
  c.Fill(td.x + 6, td.y + 45, td.x + td.w - 6, td.y + 46, C(40, 56, 64));
  Text(c, td.x + 6, td.y + 40, "REC", C(95, 112, 124), kSmall);
  // The record bar is drawn twice at two heights, once lit and once dark, so the picture holds
  // both looks.
  c.Fill(LAYOUT_REC_BAR_X, LAYOUT_REC_BAR_LIT_Y, LAYOUT_REC_BAR_X + LAYOUT_REC_BAR_W,
         LAYOUT_REC_BAR_LIT_Y + LAYOUT_REC_BAR_H, C(240, 70, 50));
  c.Fill(LAYOUT_REC_BAR_X, LAYOUT_REC_BAR_UNLIT_Y, LAYOUT_REC_BAR_X + LAYOUT_REC_BAR_W,
         LAYOUT_REC_BAR_UNLIT_Y + LAYOUT_REC_BAR_H, C(70, 30, 28));
  Inset(c, td.x + 53, td.y + 96, td.x + 53 + 124, td.y + 96 + 18, C(20, 28, 34));
  Text(c, 1392, 103, "ROUTE", kCaption, kSmall);
  for (int b = 0; b < 8; b++) RowButton(c, LAYOUT_TAPE_ROUTE + b, kBusNames[b], false, b < 5 ? kBusOnA : kBusOnB);
  for (int k = 0; k < 5; k++) TransportButton(c, LAYOUT_TRANSPORT + k, k, false);

  // Effects.
  Panel(c, 1454, 98, 1642, 292);
  EffectButton(c, LAYOUT_REVERB_BUTTON, false);
  EffectButton(c, LAYOUT_DELAY_BUTTON, false);
  Text(c, 1458, 157, "EFFECT RETURNS", kCaption);
  Text(c, 1458, 184, "FX 1", kCaption, kSmall);
  Text(c, 1458, 225, "FX 2", kCaption, kSmall);
  for (int b = 0; b < 8; b++) {
    RowKnob(c, LAYOUT_FX1_RETURN + b, true);
    RowKnob(c, LAYOUT_FX2_RETURN + b, true);
    const LayoutRow& kr = T[LAYOUT_FX2_RETURN + b];
    // One bus name per column serves both rows of return knobs; it is centred on the lower knob.
    Text(c, kr.x + (kr.w - TextWidth(kBusNames[b], kSmall)) / 2, 260, kBusNames[b], kCaption, kSmall);
  }

  // Buses.
  for (int b = 0; b < 8; b++) {
    // A panel is 59 wide on a 62 pixel pitch, leaving a gap of three between neighbours.
    int l = BusColumn(b) - 3, r = l + 59;
    Panel(c, l, 296, r, 767);
    RowButton(c, LAYOUT_BUS_SEL + b, "SEL", false, kSelOn);
    ModeButton(c, T[LAYOUT_BUS_MODE + b].x, T[LAYOUT_BUS_MODE + b].y, 0);
    Text(c, T[LAYOUT_REVERB_RETURN + b].x, 384, "REV", kCaption, kSmall);
    RowKnob(c, LAYOUT_REVERB_RETURN + b, true);
    RowKnob(c, LAYOUT_DELAY_RETURN + b, true);
    // The name is stacked letter by letter, six pixels apart: five for the small font and one
    // blank.
    Text(c, T[LAYOUT_DELAY_RETURN + b].x + 41, 444, "D", kCaption, kSmall);
    Text(c, T[LAYOUT_DELAY_RETURN + b].x + 41, 450, "L", kCaption, kSmall);
    Text(c, T[LAYOUT_DELAY_RETURN + b].x + 41, 456, "Y", kCaption, kSmall);
    RowButton(c, LAYOUT_BUS_MONO + b, "MONO", false, kMonoOn);
    RowButton(c, LAYOUT_BUS_EQ + b, "EQ", false, kEqOn);
    RowButton(c, LAYOUT_BUS_MUTE + b, "MUTE", false, kMuteOn);
    Inset(c, BusColumn(b), 577, BusColumn(b) + 20, 590, C(12, 18, 22));
    for (int ch = 0; ch < 8; ch++) MeterColumn(c, BusColumn(b) + 2 * ch, 608, 2, 136, kUnlit);
    RowTrack(c, LAYOUT_BUS_FADER + b, false, false, true);
    const LayoutRow& f = T[LAYOUT_BUS_FADER + b];
    // 0 dB again, with the bus figures: 28 + 109 / 6 - 20 = 26 below the track's top. The division
    // drops 18.17 to 18, the same pixel FaderTrack rounds its tick to.
    FaderCap(c, f.x, f.y + 28 + 109 / 6 - 20, 40, false);
    Caption(c, l, r, 756, std::string("BUS ") + kBusNames[b], kText);
  }

  // ---- the state pictures at their rows ----
  g_live = false;
  // The plain row numbers in this part are positions in ControlLayoutTable, so renumbering the
  // table means changing them here too.
  RowMeter(c, 0, kLit);
  RowMeter(c, 2, kMuted);
  RowMeter(c, 4, kUnlit);
  RowMeter(c, 10, kLit);
  RowMeter(c, 11, kMuted);
  RowMeter(c, 12, kUnlit);
  RowMeter(c, 13, kLit);
  RowMeter(c, 14, kLit);
  RowMeter(c, 15, kUnlit);
  // The four mixes of lit and hot. Mind the order: strips start with lit and then plain (16, 17),
  // buses with plain and then lit (24, 25).
  RowTrack(c, 16, true, false, false);
  RowTrack(c, 17, false, false, false);
  // Hot without lit draws no glow; it only turns the +6 and +12 marks orange.
  RowTrack(c, 18, false, true, false);
  RowTrack(c, 19, true, true, false);
  RowTrack(c, 24, false, false, true);
  RowTrack(c, 25, true, false, true);
  RowTrack(c, 26, false, true, true);
  RowTrack(c, 27, true, true, true);
  for (int b = 0; b < 8; b++) RowButton(c, 43 + b, kBusNames[b], true, b < 5 ? kBusOnA : kBusOnB);
  RowButton(c, 51, "MONO", true, kMonoOn);
  RowButton(c, 52, "SOLO", true, kSoloOn);
  RowButton(c, 53, "MUTE", true, kMuteOn, C(255, 255, 255));
  RowButton(c, 62, "X", true, kMonoOn);
  // Knob pictures come in pairs, zero position first and turned second: 128 and 129, 242 and 250,
  // 258 and 266.
  RowKnob(c, 128, true);
  RowKnob(c, 129, false);
  // The twelve mode pictures are split over two places: modes 0 to 3 sit at rows 149 to 152, modes
  // 4 to 11 from LAYOUT_MODE_PICTURE on.
  for (int m = 0; m < 4; m++) ModeButton(c, T[149 + m].x, T[149 + m].y, m);
  for (int m = 4; m < 12; m++) ModeButton(c, T[LAYOUT_MODE_PICTURE + m - 4].x, T[LAYOUT_MODE_PICTURE + m - 4].y, m);
  RowButton(c, 157, "EQ", false, kEqOn);
  RowButton(c, 158, "EQ", true, kEqOn);
  // Here the on picture comes first, the opposite of the EQ pair at 157 and 158.
  RowButton(c, 165, "SEL", true, kSelOn);
  RowButton(c, 166, "SEL", false, kSelOn);
  RowKnob(c, 242, true);
  RowKnob(c, 250, false);
  RowKnob(c, 258, true);
  RowKnob(c, 266, false);
  RowButton(c, 222, "POST", false, kSelOn);
  RowButton(c, 227, "POST", true, kSelOn);
  // The two effect rows carry one look each: the first is drawn off, the second on, replacing the
  // off look from the live pass.
  EffectButton(c, LAYOUT_REVERB_BUTTON, false);
  EffectButton(c, LAYOUT_DELAY_BUTTON, true);
  // Skin-only rows: they lie over live areas, which the builder paints over after cutting.
  for (int b = 0; b < 8; b++) RowButton(c, LAYOUT_TAPE_ROUTE_ON + b, kBusNames[b], true, b < 5 ? kBusOnA : kBusOnB);
  for (int k = 0; k < 5; k++) TransportButton(c, LAYOUT_TRANSPORT_ON + k, k, true);
  for (int k = 0; k < 4; k++) TapePicture(c, T[LAYOUT_TAPE_PICTURE + k].x, T[LAYOUT_TAPE_PICTURE + k].y, k);
  // Caps come as a plain and a hot picture for each size: 48 for the strips, 40 for the buses.
  FaderCap(c, T[293].x, T[293].y, 48, false);
  FaderCap(c, T[294].x, T[294].y, 48, true);
  KnobDot(c, T[295].x, T[295].y, 8);
  FaderCap(c, T[296].x, T[296].y, 40, false);
  FaderCap(c, T[297].x, T[297].y, 40, true);
  for (int i = 0; i < 8; i++) {
    EqCell(c, T[LAYOUT_EQ_CELL_OFF + i].x, T[LAYOUT_EQ_CELL_OFF + i].y, i, false);
    EqCell(c, T[LAYOUT_EQ_CELL_ON + i].x, T[LAYOUT_EQ_CELL_ON + i].y, i, true);
  }
  RowButton(c, LAYOUT_MC_OFF, "M.C", false, kMcOn);
  RowButton(c, LAYOUT_MC_ON, "M.C", true, kMcOn);
  {
    const LayoutRow& cv = T[LAYOUT_APP_LIST_COVER];
    Inset(c, cv.x, cv.y, cv.x + cv.w, cv.y + cv.h, C(24, 32, 40));
    TextIn(c, cv.x, cv.y, cv.x + cv.w, cv.y + cv.h, "NO APPS", C(80, 96, 110));
  }
  KnobDot(c, T[325].x, T[325].y, 6);
  KnobDot(c, T[326].x, T[326].y, 4);
  // Picture 0 is the off look; 1 to 4 are lit.
  for (int k = 0; k < 5; k++)
    RowButton(c, LAYOUT_KARAOKE + k, "KAR " + std::to_string(k), k != 0, kMcOn);
  return c;
}

// ---- dialog backgrounds ----

Canvas DrawSettings() {
  Canvas c(840, 700, kBase);
  c.FillV(0, 0, c.w, 30, C(34, 46, 58), C(14, 20, 26));
  Text(c, 12, 8, "SYSTEM SETTINGS", kTitle, kBig, 2);
  Panel(c, 6, 36, 834, 330);
  Text(c, 14, 42, "ENGINE AND DEVICES", kCaption);
  for (int i = 0; i < 10; i++) {
    // Fills two rows of five: box 7 is column 2 of row 1, at x = 342 and y = 100.
    Inset(c, 14 + (i % 5) * 164, 60 + (i / 5) * 40, 14 + (i % 5) * 164 + 156, 60 + (i / 5) * 40 + 30, C(16, 26, 34));
  }
  Panel(c, 6, 336, 834, 630);
  Text(c, 14, 342, "DELAYS AND OPTIONS", kCaption);
  for (int i = 0; i < 6; i++) Inset(c, 14, 360 + i * 42, 410, 360 + i * 42 + 32, C(16, 26, 34));
  Panel(c, 6, 634, 834, 694);
  Text(c, 300, 636, "PATCH INSERT", kCaption, kSmall);
  // 34 buttons of 24 pixels touch each other and span x = 11 to 827, inside the panel's 6 to 834.
  for (int k = 0; k < 34; k++) {
    int x = 11 + 24 * k;
    // The third button is drawn lit so that the picture contains both looks.
    bool on = k == 2;
    Button(c, x, 644, 24, 37, "", on, kSelOn);
    Text(c, x + (24 - TextWidth(std::to_string(k + 1), kSmall)) / 2, 648, std::to_string(k + 1),
         on ? kBlack : kButtonText, kSmall);
    c.Disc(x + 12, 670, 4, on ? C(255, 240, 200) : C(40, 50, 58));
  }
  return c;
}

Canvas DrawRecorder() {
  Canvas c(1040, 360, kBase);
  Panel(c, 4, 4, 1036, 356);
  Text(c, 14, 12, "TAPE RECORDER OPTIONS", kTitle);
  Text(c, 239, 28, "ARM INPUTS", kCaption, kSmall);
  Text(c, 240, 99, "ARM BUSES", kCaption, kSmall);
  // active matters only when armed is set, because Button ignores the lit colour of a button that
  // is off. That leaves three looks: armed and active, armed only, and off.
  auto arm = [&](int x, int y, bool armed, bool active, const std::string& label) {
    Button(c, x, y, 90, 44, label, armed, active ? C(235, 60, 45) : C(150, 80, 70), C(255, 255, 255));
  };
  arm(338, 40, true, true, "IN 1");
  arm(437, 40, true, false, "IN 1");
  arm(239, 40, false, false, "IN 1");
  arm(338, 111, true, true, "A1");
  arm(437, 111, true, false, "A1");
  arm(240, 111, false, false, "A1");
  Button(c, 14, 114, 34, 35, "BUS", true, kSelOn);
  Button(c, 14, 46, 34, 35, "BUS", false, kSelOn);
  Text(c, 14, 170, "GAIN", kCaption);
  // The first row shows the gain bars empty, the second shows them filled.
  for (int k = 0; k < 2; k++) {
    int y = 184 + 55 * k;
    Knob(c, 447, y, 40, false);
    bool hot = k == 1;
    Rgb fillCol = C(70, 200, 120);
    // Two bars side by side share one knob: the left covers -60 to 0 dB in green, the right 0 to
    // +12 dB in orange.
    for (int x0 : {17, 200}) {
      bool above = x0 == 200;
      Inset(c, x0, y, x0 + 165, y + 40, C(16, 26, 34));
      if (hot) c.FillV(x0 + 3, y + 15, x0 + 162, y + 25, Mix(above ? C(250, 120, 40) : fillCol, C(255, 255, 255), 0.3), Dim(above ? C(250, 120, 40) : fillCol, 0.7));
      else c.Fill(x0 + 3, y + 18, x0 + 162, y + 22, C(60, 76, 90));
      Text(c, x0 + 4, y + 4, above ? "0 TO +12 DB" : "-60 TO 0 DB", kCaption, kSmall);
    }
  }
  Text(c, 600, 40, "FILE TYPE", kCaption);
  Text(c, 600, 111, "FORMAT", kCaption);
  Text(c, 600, 184, "FOLDER", kCaption);
  for (int k = 0; k < 4; k++) Inset(c, 600, 54 + 72 * k, 1020, 54 + 72 * k + 28, C(16, 26, 34));
  return c;
}

// ---- small pictures ----

Canvas MenuPicture(int which) {
  Canvas c(16, 16, C(255, 255, 255));
  if (which == 0) {  // eject
    c.Triangle(2, 9, 14, 9, 8, 2, C(40, 60, 80));
    c.Fill(2, 11, 14, 14, C(40, 60, 80));
  } else if (which == 1) {  // options: a small knob
    c.Disc(8, 8, 6.5, C(60, 80, 100));
    c.Disc(8, 8, 3, C(255, 255, 255));
    c.Fill(7, 0, 9, 4, C(60, 80, 100));
  } else {  // shut down
    c.Ring(8, 9, 6, 2, C(200, 50, 40));
    // Cuts a white gap into the top of the ring. It has to be drawn after the ring and before the
    // stem that fills its middle.
    c.Fill(6, 1, 10, 4, C(255, 255, 255));
    c.Fill(7, 1, 9, 9, C(200, 50, 40));
  }
  return c;
}

Canvas IconPicture(bool tape) {
  Canvas c(32, 32, C(0, 0, 0));
  // Starts fully transparent. Each pixel drawn afterwards turns opaque through Set, so the
  // untouched ones stay see-through in the icon.
  std::fill(c.alpha.begin(), c.alpha.end(), 0);
  if (tape) {
    c.Fill(2, 7, 30, 25, C(60, 50, 40));
    c.Fill(4, 9, 28, 18, C(210, 205, 190));
    c.Disc(10, 13.5, 3.5, C(60, 50, 40));
    c.Disc(22, 13.5, 3.5, C(60, 50, 40));
    c.Fill(9, 20, 23, 25, C(40, 34, 28));
  } else {
    c.Fill(2, 2, 30, 30, kPanel);
    c.Frame(2, 2, 30, 30, kPanelHi);
    for (int k = 0; k < 3; k++) {
      // Three slots at x = 8, 16 and 24, with caps stepping down at y = 10, 15 and 20.
      int x = 8 + 8 * k;
      c.Fill(x - 1, 6, x + 1, 26, kBlack);
      int y = 10 + 5 * k;
      c.Fill(x - 3, y, x + 3, y + 4, C(210, 220, 230));
    }
    c.Fill(26, 12, 28, 26, C(60, 220, 90));
  }
  return c;
}

// ---- writers ----

void Put16(std::string& s, uint32_t v) { s += (char)(v & 0xFF); s += (char)((v >> 8) & 0xFF); }
// Low half first. Writing byte by byte keeps the files little-endian whatever the build machine's
// own byte order is.
void Put32(std::string& s, uint32_t v) { Put16(s, v & 0xFFFF); Put16(s, v >> 16); }

// The 40 byte Windows bitmap header: one plane, no compression, no palette. The image size may
// stay 0 for uncompressed data, and a positive height means the rows run bottom-up, as both
// callers write them.
std::string InfoHeader(int w, int h, int bpp) {
  std::string s;
  Put32(s, 40); Put32(s, (uint32_t)w); Put32(s, (uint32_t)h); Put16(s, 1); Put16(s, (uint32_t)bpp);
  Put32(s, 0); Put32(s, 0); Put32(s, 2835); Put32(s, 2835); Put32(s, 0); Put32(s, 0);
  return s;
}

// Bottom-up 24-bit BMP file image.
std::string Bmp24(const Canvas& c) {
  // Bitmap rows are padded to a multiple of four bytes: a width of 3 needs 9 and takes 12. The
  // padding stays zero from the string's initial fill.
  int stride = (c.w * 3 + 3) & ~3;
  std::string pixels((size_t)stride * c.h, '\0');
  for (int y = 0; y < c.h; y++) {
    // Turns the picture over: canvas row 0 becomes the last row in the file.
    size_t row = (size_t)(c.h - 1 - y) * stride;
    for (int x = 0; x < c.w; x++) {
      Rgb p = c.Get(x, y);
      pixels[row + 3 * x] = (char)p.b;
      pixels[row + 3 * x + 1] = (char)p.g;
      pixels[row + 3 * x + 2] = (char)p.r;
    }
  }
  std::string s = "BM";
  // 54 is the 14 byte file header plus the 40 byte info header, and so also the offset of the
  // first pixel.
  Put32(s, (uint32_t)(54 + pixels.size())); Put32(s, 0); Put32(s, 54);
  return s + InfoHeader(c.w, c.h, 24) + pixels;
}

// One 32 x 32 image with alpha and the AND mask of its transparent pixels.
std::string Ico(const Canvas& c) {
  // An icon's header states twice the height because it counts the colour rows and the mask rows
  // together.
  std::string img = InfoHeader(c.w, c.h * 2, 32);
  for (int y = c.h - 1; y >= 0; y--)
    for (int x = 0; x < c.w; x++) {
      Rgb p = c.Get(x, y);
      img += (char)p.b; img += (char)p.g; img += (char)p.r; img += (char)c.alpha[(size_t)y * c.w + x];
    }
  // One bit per pixel, padded to 32 bits, so 32 pixels take 4 bytes. The leftmost pixel is the
  // highest bit, and a set bit means transparent.
  int maskStride = ((c.w + 31) / 32) * 4;
  for (int y = c.h - 1; y >= 0; y--) {
    std::string row((size_t)maskStride, 0);
    for (int x = 0; x < c.w; x++)
      if (!c.alpha[(size_t)y * c.w + x]) row[(size_t)x / 8] = (char)(row[(size_t)x / 8] | (0x80 >> (x % 8)));
    img += row;
  }
  std::string s;
  // The icon directory: reserved 0, type 1 for an icon, one image. The 16 byte entry follows, so
  // the image begins at 6 + 16 = 22.
  Put16(s, 0); Put16(s, 1); Put16(s, 1);
  s += (char)c.w; s += (char)c.h; s += (char)0; s += (char)0;
  Put16(s, 1); Put16(s, 32); Put32(s, (uint32_t)img.size()); Put32(s, 6 + 16);
  return s + img;
}

// Opened in binary mode, because text mode could turn newline bytes in the data into two
// characters on Windows.
bool WriteFile(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // fclose stands first so that the file is closed even after a short write; an error that only
  // shows on flushing counts as a failure too.
  return std::fclose(f) == 0 && ok;
}

// A writable view for the scrambler, which changes the bytes in place. It is valid only until the
// string is resized or reassigned.
uint8_t* Bytes(std::string& s) { return reinterpret_cast<uint8_t*>(&s[0]); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: skingen <output folder>\n");
    return 2;
  }
  std::string dir = argv[1];
  bool ok = true;
  // Reports a failed file and carries on, so one run names all the files it could not write; ok
  // then turns the exit code to 1.
  auto out = [&](const std::string& name, const std::string& data) {
    if (!WriteFile(dir + "/" + name, data)) {
      std::fprintf(stderr, "skingen: cannot write %s/%s\n", dir.c_str(), name.c_str());
      ok = false;
    }
  };

  // Kept unscrambled for the whole run: the chain below works on copies.
  std::string pictures[3] = {Bmp24(DrawMain()), Bmp24(DrawSettings()), Bmp24(DrawRecorder())};
  out("skin_main.bmp", pictures[0]);
  out("skin_settings.bmp", pictures[1]);
  out("skin_recorder.bmp", pictures[2]);

  // The chain: each stored picture's digest keys the next one.
  uint8_t digest[16];
  std::string stored = pictures[0];
  SKIN_UnscrambleSeedOnly(SKIN_FIRST_SEED, Bytes(stored), (uint32_t)stored.size());
  // Taken after the scrambling, so it is the digest of the bytes as they stand in skin100.bin and
  // can be worked out from that file alone.
  MD5_Digest(stored.data(), (uint32_t)stored.size(), digest);
  out("skin100.bin", stored);
  int32_t seed = SKIN_SecondSeed(digest);
  const char* names[2] = {"skin102.bin", "skin103.bin"};
  for (int k = 1; k < 3; k++) {
    // The first pass already has its seed from SKIN_SecondSeed. Later ones derive it from the old
    // seed and the digest of the picture before, so this must run before digest is overwritten
    // below.
    if (k > 1) seed = SKIN_NextSeed(seed, digest);
    stored = pictures[k];
    // digest still belongs to the previous stored picture here and serves as the table; the next
    // line replaces it with this picture's own. Any change to the main picture therefore alters
    // the key material of the files that follow.
    SKIN_UnscrambleWithTable(seed, Bytes(stored), (uint32_t)stored.size(), digest);
    MD5_Digest(stored.data(), (uint32_t)stored.size(), digest);
    out(names[k - 1], stored);
  }
  // One more step of the same chain: the link is keyed by the digest of skin103.bin.
  seed = SKIN_NextSeed(seed, digest);
  std::string link = "http://example.org/sonderix";
  // Brings the text to the fixed length, filling up with zero bytes, before scrambling, so the
  // filler is scrambled as well.
  link.resize(SKIN_LINK_LENGTH);
  SKIN_UnscrambleWithTable(seed, Bytes(link), (uint32_t)link.size(), digest);
  out("skin104.bin", link);

  // The numbers are not in one run: k = 0 gives 110, while 1 and 2 give 120 and 121.
  for (int k = 0; k < 3; k++) out("bmp" + std::to_string(k == 0 ? 110 : 119 + k) + ".bmp", Bmp24(MenuPicture(k)));
  out("icon100.ico", Ico(IconPicture(false)));
  out("icon103.ico", Ico(IconPicture(true)));
  return ok ? 0 : 1;
}
