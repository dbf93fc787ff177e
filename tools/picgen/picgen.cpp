// Draws the control library's pictures (bitmaps 1500-1518) and menu icons (1600-1621) and
// writes them as .bmp and .ico files into the folder given, for the resource compiler.
// Plain C++ with no platform headers: it runs on the build machine.
//
//   picgen <output folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Draws a fixed set of small pictures in memory and writes them out as bitmap and icon files whose
// numbers come from their place in a list. The drawing functions build Canvas objects from a few
// shapes in a shared 16-colour palette, later shapes painting over earlier ones. Pictures() and
// Icons() collect them in file-number order, and main turns each canvas into bytes with Bmp24,
// Bmp4 or Ico and hands them to WriteFile. The encoders assemble whole files in a string, byte by
// byte, so the result does not depend on the byte order of the build machine.
struct Rgb {
  uint8_t r, g, b;
};

// The library's 16-colour palette (red, green, blue).
const Rgb kPal[16] = {{0, 0, 0},       {204, 40, 20},   {252, 60, 30},   {240, 235, 54},
                      {6, 28, 157},    {15, 95, 226},   {140, 147, 228}, {3, 107, 122},
                      {36, 167, 49},   {64, 64, 64},    {84, 84, 84},    {110, 110, 110},
                      {130, 130, 130}, {180, 180, 180}, {230, 230, 230}, {255, 255, 255}};

// px and alpha run in parallel, row by row from the top, with pixel (x, y) at y * w + x. The
// shapes all paint through Set, so they may reach past the edges and are simply clipped.
struct Canvas {
  int w, h;
  std::vector<Rgb> px;
  std::vector<uint8_t> alpha;  // icons only: 0 transparent, 255 opaque
  Canvas(int w_, int h_, Rgb fill, bool transparent = false)
      : w(w_), h(h_), px((size_t)w_ * h_, fill), alpha((size_t)w_ * h_, transparent ? 0 : 255) {}
  // Painting also makes the pixel opaque. On a transparent canvas the drawn shapes therefore
  // define the icon's outline, and nothing can turn a pixel transparent again.
  void Set(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    px[(size_t)y * w + x] = c;
    alpha[(size_t)y * w + x] = 255;
  }
  void Fill(int l, int t, int r, int b, Rgb c) {  // r, b exclusive
    for (int y = t; y < b; y++)
      for (int x = l; x < r; x++) Set(x, y, c);
  }
  // Takes the same exclusive right and bottom as Fill, so the frame's last column is r - 1 and its
  // last row b - 1, and Fill and Frame with equal arguments cover the same box.
  void Frame(int l, int t, int r, int b, Rgb c) {
    for (int x = l; x < r; x++) { Set(x, t, c); Set(x, b - 1, c); }
    for (int y = t; y < b; y++) { Set(l, y, c); Set(r - 1, y, c); }
  }
  // Steps along the longer axis so that the line has no gaps, and paints both end points. Each
  // step stamps a thick x thick square shifted by thick / 2: thickness 2 covers offsets -1 and 0,
  // thickness 3 covers -1 to 1. A vertical line at x = 16 with thickness 2 thus fills columns 15
  // and 16.
  void Line(int x0, int y0, int x1, int y1, Rgb c, int thick = 1) {
    int n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= n; i++) {
      // With equal end points n is 0; t stays 0 and one stamp is painted instead of dividing by
      // zero.
      double t = n ? (double)i / n : 0;
      int x = (int)std::lround(x0 + (x1 - x0) * t), y = (int)std::lround(y0 + (y1 - y0) * t);
      for (int dy = 0; dy < thick; dy++)
        for (int dx = 0; dx < thick; dx++) Set(x + dx - thick / 2, y + dy - thick / 2, c);
    }
  }
  // Tests pixel centres, hence the 0.5, so a disc centred on a whole coordinate is symmetrical:
  // centre 16 and radius 13 cover columns 3 to 28 at the widest rows.
  void Disc(double cx, double cy, double r, Rgb c) {
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= r * r) Set(x, y, c);
  }
  // The width is taken inwards from r, so r stays the outer radius.
  void Ring(double cx, double cy, double r, double width, Rgb c) {
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        double d = std::sqrt((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy));
        if (d <= r && d >= r - width) Set(x, y, c);
      }
  }
  // Turns each pixel's offset into the ellipse's own axes and applies the plain ellipse test
  // there. The tilt is in radians, and because y grows downwards a negative tilt lifts the
  // right-hand end.
  void Ellipse(double cx, double cy, double rx, double ry, double tilt, Rgb c) {
    double ct = std::cos(tilt), st = std::sin(tilt);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        double u = dx * ct + dy * st, v = -dx * st + dy * ct;
        if (u * u / (rx * rx) + v * v / (ry * ry) <= 1.0) Set(x, y, c);
      }
  }
  void Triangle(int x0, int y0, int x1, int y1, int x2, int y2, Rgb c) {
    // The sign tells on which side of the line from a to b the point lies; zero is on the line.
    auto edge = [](int ax, int ay, int bx, int by, double px, double py) {
      return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    };
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        double px = x + 0.5, py = y + 0.5;
        double e0 = edge(x0, y0, x1, y1, px, py), e1 = edge(x1, y1, x2, y2, px, py),
               e2 = edge(x2, y2, x0, y0, px, py);
        // Both all-positive and all-negative are accepted, so callers may give the corners in
        // either winding order. Arrow relies on this, as its corners turn with the direction.
        if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) Set(x, y, c);
      }
  }
  // A raised or sunken bevel around a rectangle.
  void Bevel(int l, int t, int r, int b, bool raised) {
    Rgb hi = kPal[15], lo = kPal[9];
    if (!raised) std::swap(hi, lo);
    for (int x = l; x < r; x++) { Set(x, t, hi); Set(x, b - 1, lo); }
    // The sides are painted after the top and bottom and so decide the shared corners: the bottom
    // left takes the left side's colour and the top right the right side's.
    for (int y = t; y < b; y++) { Set(l, y, hi); Set(r - 1, y, lo); }
  }
};

// 3 x 5 digits for the few numbers the pictures carry.
const char* const kDigits[10] = {"111101101101111", "010110010010111", "111001111100111",
                                 "111001111001111", "101101111001001", "111100111001111",
                                 "111100111101111", "111001001001001", "111101111101111",
                                 "111101111001111"};
// Each string holds five rows of three cells from the top, so cell i is column i % 3 and row i /
// 3. At scale 2 a digit is 6 x 10 pixels. d indexes the table unchecked and must be 0 to 9.
void Digit(Canvas& c, int x, int y, int d, Rgb col, int scale = 1) {
  for (int i = 0; i < 15; i++)
    if (kDigits[d][i] == '1') c.Fill(x + (i % 3) * scale, y + (i / 3) * scale,
                                     x + (i % 3 + 1) * scale, y + (i / 3 + 1) * scale, col);
}

// Lowest byte first, as both file formats need; bits above the low 16 are dropped.
void Put16(std::string& s, uint32_t v) { s += (char)(v & 0xFF); s += (char)((v >> 8) & 0xFF); }
void Put32(std::string& s, uint32_t v) { Put16(s, v & 0xFFFF); Put16(s, v >> 16); }

// The 40-byte header shared by the bitmaps and the icon image. The positive height means that rows
// are stored from the bottom up, which is why the encoders count y down. The image size may stay 0
// because the pixels are uncompressed.
std::string InfoHeader(int w, int h, int bpp, uint32_t colours) {
  std::string s;
  Put32(s, 40); Put32(s, (uint32_t)w); Put32(s, (uint32_t)h); Put16(s, 1); Put16(s, (uint32_t)bpp);
  Put32(s, 0); Put32(s, 0); Put32(s, 2835); Put32(s, 2835); Put32(s, colours); Put32(s, 0);
  return s;
}

bool WriteFile(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // The close comes first in the condition so that the file is closed even after a short write.
  // Its own result counts too, since buffered data may fail to reach the disk only then.
  return std::fclose(f) == 0 && ok;
}

std::string Bmp24(const Canvas& c) {
  std::string pixels;
  // Rows are padded to a multiple of four bytes: a width of 33 needs 99 bytes and takes 100.
  int stride = (c.w * 3 + 3) & ~3;
  for (int y = c.h - 1; y >= 0; y--) {
    std::string row;
    for (int x = 0; x < c.w; x++) {
      Rgb p = c.px[(size_t)y * c.w + x];
      row += (char)p.b; row += (char)p.g; row += (char)p.r;
    }
    row.resize((size_t)stride, 0);
    pixels += row;
  }
  std::string s = "BM";
  Put32(s, (uint32_t)(14 + 40 + pixels.size())); Put32(s, 0); Put32(s, 14 + 40);
  return s + InfoHeader(c.w, c.h, 24, 0) + pixels;
}

// Smallest squared distance in red, green and blue; on a tie the lower index wins.
int NearestPal(Rgb p) {
  int best = 0, bestD = 1 << 30;
  for (int i = 0; i < 16; i++) {
    int d = (p.r - kPal[i].r) * (p.r - kPal[i].r) + (p.g - kPal[i].g) * (p.g - kPal[i].g) +
            (p.b - kPal[i].b) * (p.b - kPal[i].b);
    if (d < bestD) { bestD = d; best = i; }
  }
  return best;
}

// Two pixels share a byte, the left one in the high half. The 16 palette entries take 64 bytes
// between the headers and the pixels, so the pixels start at byte 118. Colours outside the palette
// would be replaced by their nearest entry.
std::string Bmp4(const Canvas& c) {
  std::string pal;
  for (const Rgb& p : kPal) { pal += (char)p.b; pal += (char)p.g; pal += (char)p.r; pal += (char)0; }
  std::string pixels;
  int stride = ((c.w + 1) / 2 + 3) & ~3;
  for (int y = c.h - 1; y >= 0; y--) {
    std::string row((size_t)stride, 0);
    for (int x = 0; x < c.w; x++) {
      int i = NearestPal(c.px[(size_t)y * c.w + x]);
      row[(size_t)x / 2] = (char)(row[(size_t)x / 2] | (x % 2 ? i : i << 4));
    }
    pixels += row;
  }
  std::string s = "BM";
  Put32(s, (uint32_t)(14 + 40 + pal.size() + pixels.size())); Put32(s, 0);
  Put32(s, (uint32_t)(14 + 40 + pal.size()));
  return s + InfoHeader(c.w, c.h, 4, 16) + pal + pixels;
}

// One 32 x 32 image, 32 bits with alpha and the AND mask of its transparent pixels.
std::string Ico(const Canvas& c) {
  // The icon format counts the colour rows and the mask rows together, so the header's height is
  // twice the picture's.
  std::string img = InfoHeader(c.w, c.h * 2, 32, 0);
  for (int y = c.h - 1; y >= 0; y--)
    for (int x = 0; x < c.w; x++) {
      Rgb p = c.px[(size_t)y * c.w + x];
      uint8_t a = c.alpha[(size_t)y * c.w + x];
      img += (char)p.b; img += (char)p.g; img += (char)p.r; img += (char)a;
    }
  // One bit a pixel, padded to four bytes a row: 4 bytes for a width of 32. The leftmost pixel is
  // the highest bit.
  int maskStride = ((c.w + 31) / 32) * 4;
  for (int y = c.h - 1; y >= 0; y--) {
    std::string row((size_t)maskStride, 0);
    for (int x = 0; x < c.w; x++)
      if (!c.alpha[(size_t)y * c.w + x]) row[(size_t)x / 8] = (char)(row[(size_t)x / 8] | (0x80 >> (x % 8)));
    img += row;
  }
  std::string s;
  Put16(s, 0); Put16(s, 1); Put16(s, 1);
  // Width and height have one byte each here, so a canvas for an icon must stay below 256 pixels a
  // side.
  s += (char)c.w; s += (char)c.h; s += (char)0; s += (char)0;
  // The image follows the 6-byte header and the single 16-byte entry, at offset 22. For 32 x 32
  // its size is 40 + 4096 + 128 = 4264 bytes.
  Put16(s, 1); Put16(s, 32); Put32(s, (uint32_t)img.size()); Put32(s, 6 + 16);
  return s + img;
}

// ---- pictures ----

Canvas Toggle(int w, int h, bool on) {
  Canvas c(w, h, kPal[13]);
  c.Bevel(0, 0, w, h, false);
  int knobW = w / 2;
  // Leaves one pixel of the outer bevel visible beside the knob. For w = 33 the knob is 16 wide
  // and starts at 1 when off and at 16 when on.
  int l = on ? w - knobW - 1 : 1;
  c.Fill(2, 2, w - 2, h - 2, on ? kPal[8] : kPal[11]);
  c.Fill(l, 1, l + knobW, h - 1, kPal[14]);
  c.Bevel(l, 1, l + knobW, h - 1, true);
  for (int i = 0; i < 3; i++) c.Line(l + knobW / 2 - 2 + 2 * i, 4, l + knobW / 2 - 2 + 2 * i, h - 5, kPal[12]);
  return c;
}

Canvas Led(int size, bool on) {
  Canvas c(size, size, kPal[13]);
  // Painted from back to front: dark rim, lit or unlit face, then a small highlight up and to the
  // left.
  c.Disc(size / 2.0, size / 2.0, size / 2.0 - 0.5, kPal[9]);
  c.Disc(size / 2.0, size / 2.0, size / 2.0 - 2, on ? kPal[2] : kPal[10]);
  c.Disc(size / 2.0 - 2, size / 2.0 - 2, size / 8.0, on ? kPal[3] : kPal[12]);
  return c;
}

// One note symbol in a 32 x 32 cell: value 0 whole, 1 half, 2 quarter, 3 eighth, 4 sixteenth.
void Note(Canvas& c, int ox, int oy, int value, int kind) {
  Rgb ink = kPal[0];
  double hx = ox + 13, hy = oy + 23;
  // Whole and half notes get a hollow head, made by painting a smaller white ellipse over the
  // black one.
  if (value <= 1) {
    c.Ellipse(hx, hy, 5.5, 3.8, -0.35, ink);
    c.Ellipse(hx, hy, 3.2, 1.8, -0.35, kPal[15]);
  } else {
    c.Ellipse(hx, hy, 5.5, 3.8, -0.35, ink);
  }
  if (value >= 1) c.Line(ox + 18, oy + 22, ox + 18, oy + 5, ink, 2);
  // One flag for an eighth and two for a sixteenth, each 4 pixels lower; for the longer values the
  // count is zero or negative and nothing is drawn.
  for (int f = 0; f < value - 2; f++) c.Line(ox + 18, oy + 5 + 4 * f, ox + 24, oy + 11 + 4 * f, ink, 2);
  if (kind == 1) Digit(c, ox + 2, oy + 2, 3, kPal[1]);  // triplet
  if (kind == 2) c.Disc(ox + 23, oy + 23, 1.8, ink);     // dotted
}

// Columns are the note values 0 to 4, rows the kinds: plain, triplet, dotted.
Canvas NotePicture() {
  Canvas c(160, 96, kPal[15]);
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 5; col++) {
      c.Frame(col * 32, row * 32, col * 32 + 32, row * 32 + 32, kPal[13]);
      Note(c, col * 32, row * 32, col, row);
    }
  return c;
}

Canvas Tile() {  // brushed grey panel with a faint diagonal grain, seamless at 80 x 80
  Canvas c(80, 80, kPal[12]);
  for (int y = 0; y < 80; y++)
    for (int x = 0; x < 80; x++) {
      // The grey stays between 122 and 136, so the casts, including the slightly bluer v + 2,
      // cannot overflow. The diagonal streak repeats every 20 pixels, which divides 80, and so
      // meets itself at the tile's edges.
      int v = 126 + ((x * 7 + y * 13) % 9) - 4 + (((x + y) % 20) < 2 ? 6 : 0);
      c.Set(x, y, Rgb{(uint8_t)v, (uint8_t)v, (uint8_t)(v + 2)});
    }
  return c;
}

Canvas Track(int w, int h) {  // slider track, vertical when taller than wide
  Canvas c(w, h, kPal[12]);
  bool vertical = h > w;
  if (vertical) { c.Fill(w / 2 - 2, 2, w / 2 + 2, h - 2, kPal[0]); c.Bevel(w / 2 - 3, 1, w / 2 + 3, h - 1, false); }
  else { c.Fill(2, h / 2 - 2, w - 2, h / 2 + 2, kPal[0]); c.Bevel(1, h / 2 - 3, w - 1, h / 2 + 3, false); }
  for (int i = 0; i <= 10; i++) {
    // Eleven ticks spread from 4 to 4 pixels short of the length: for 128 they lie at 4, 16, 28
    // and so on to 124.
    int p = 4 + i * ((vertical ? h : w) - 8) / 10;
    if (vertical) { c.Line(0, p, 2, p, kPal[9]); c.Line(w - 3, p, w - 1, p, kPal[9]); }
    else { c.Line(p, 0, p, 2, kPal[9]); c.Line(p, h - 3, p, h - 1, kPal[9]); }
  }
  return c;
}

Canvas Thumb(int w, int h) {
  Canvas c(w, h, kPal[13]);
  c.Bevel(0, 0, w, h, true);
  if (h > w) c.Line(1, h / 2, w - 2, h / 2, kPal[1], 2);
  else c.Line(w / 2, 1, w / 2, h - 2, kPal[1], 2);
  return c;
}

Canvas Panel(int w, int h, Rgb face) {
  Canvas c(w, h, face);
  c.Bevel(0, 0, w, h, true);
  c.Bevel(3, 3, w - 3, h - 3, false);
  return c;
}

// Everything inside the disc is painted in colours other than black, so black marks only the
// outside. A black detail on the knob would break that.
Canvas Knob(int size) {  // picture black outside its disc, for the masked blit
  Canvas c(size, size, kPal[0]);
  c.Disc(size / 2.0, size / 2.0, size / 2.0, kPal[11]);
  c.Disc(size / 2.0 - 1, size / 2.0 - 1, size / 2.0 - 3, kPal[13]);
  c.Line(size / 2, size / 2, size / 2, 3, kPal[1], 2);
  return c;
}

// The position in this list becomes the file number, 1500 plus the index, so entries must not be
// reordered. Index 6 is also the one that main writes with 16 colours.
std::vector<Canvas> Pictures() {
  std::vector<Canvas> p;
  p.push_back(Toggle(24, 16, false));  // 0
  p.push_back(Toggle(24, 16, true));   // 1
  p.push_back(Toggle(33, 23, false));  // 2
  p.push_back(Toggle(33, 23, true));   // 3
  p.push_back(Led(16, false));         // 4
  p.push_back(Led(16, true));          // 5
  p.push_back(NotePicture());          // 6
  p.push_back(Knob(32));               // 7
  p.push_back(Track(17, 128));         // 8
  p.push_back(Thumb(15, 20));          // 9
  p.push_back(Track(128, 17));         // 10
  p.push_back(Thumb(20, 15));          // 11
  p.push_back(Tile());                 // 12
  p.push_back(Led(12, true));          // 13
  p.push_back(Panel(300, 50, kPal[13]));  // 14
  p.push_back(Panel(50, 100, kPal[13]));  // 15
  p.push_back(Panel(100, 50, kPal[13]));  // 16
  p.push_back(Knob(50));               // 17
  p.push_back(Panel(80, 100, kPal[12]));  // 18
  return p;
}

// ---- icons ----

Canvas IconBase() {
  Canvas c(32, 32, kPal[0], true);
  return c;
}

// The head's two rear corners lie 7 pixels back from the tip, half a radian to either side of the
// shaft. For the arrow from (6, 27) to (27, 27) they round to (21, 30) and (21, 24).
void Arrow(Canvas& c, int x0, int y0, int x1, int y1, Rgb col) {
  c.Line(x0, y0, x1, y1, col, 3);
  double a = std::atan2(y1 - y0, x1 - x0);
  int ax = (int)std::lround(x1 - 7 * std::cos(a - 0.5)), ay = (int)std::lround(y1 - 7 * std::sin(a - 0.5));
  int bx = (int)std::lround(x1 - 7 * std::cos(a + 0.5)), by = (int)std::lround(y1 - 7 * std::sin(a + 0.5));
  c.Triangle(x1, y1, ax, ay, bx, by, col);
}

void KnobFace(Canvas& c) {
  c.Disc(16, 16, 13, kPal[9]);
  c.Disc(16, 16, 11, kPal[13]);
}

Canvas IconTurn() {
  Canvas c = IconBase();
  KnobFace(c);
  c.Line(16, 16, 16, 7, kPal[0], 2);
  Arrow(c, 6, 27, 27, 27, kPal[2]);
  return c;
}

Canvas IconUpDown() {
  Canvas c = IconBase();
  KnobFace(c);
  Arrow(c, 16, 18, 16, 2, kPal[2]);
  // The shafts overlap around the centre, where this later arrow covers the first.
  Arrow(c, 16, 14, 16, 30, kPal[5]);
  return c;
}

Canvas IconAngular() {
  Canvas c = IconBase();
  KnobFace(c);
  c.Ring(16, 16, 15, 2, kPal[2]);
  c.Line(16, 16, 25, 7, kPal[0], 2);
  return c;
}

Canvas IconCorner(int corner) {  // 1 left top, 2 right top, 3 right bottom, 4 left bottom
  Canvas c = IconBase();
  c.Fill(9, 9, 23, 23, kPal[11]);
  c.Frame(9, 9, 23, 23, kPal[0]);
  // The marker's 9 x 9 square starts at 1 or 22 on each axis; corner 3 gives (22, 22), the right
  // bottom.
  int x = (corner == 2 || corner == 3) ? 22 : 1, y = (corner == 3 || corner == 4) ? 22 : 1;
  c.Fill(x, y, x + 9, y + 9, kPal[3]);
  c.Frame(x, y, x + 9, y + 9, kPal[0]);
  return c;
}

Canvas IconEdit() {
  Canvas c = IconBase();
  c.Fill(2, 10, 30, 22, kPal[15]);
  c.Frame(2, 10, 30, 22, kPal[0]);
  Digit(c, 5, 13, 1, kPal[0]); Digit(c, 9, 13, 2, kPal[0]); Digit(c, 13, 13, 3, kPal[0]);
  c.Line(19, 12, 19, 19, kPal[0]);
  return c;
}

Canvas IconAdjust() {
  Canvas c = IconBase();
  for (int i = 0; i < 3; i++) {
    int x = 6 + i * 10;
    c.Line(x, 3, x, 29, kPal[9], 2);
    int y = 8 + i * 7;
    c.Fill(x - 4, y, x + 4, y + 5, kPal[5]);
    c.Frame(x - 4, y, x + 4, y + 5, kPal[0]);
  }
  return c;
}

Canvas IconBox(bool ticked) {
  Canvas c = IconBase();
  c.Fill(5, 5, 27, 27, kPal[15]);
  c.Frame(5, 5, 27, 27, kPal[0]);
  c.Frame(6, 6, 26, 26, kPal[11]);
  if (ticked) { c.Line(9, 16, 14, 22, kPal[8], 3); c.Line(14, 22, 24, 9, kPal[8], 3); }
  return c;
}

Canvas IconLatency() {
  Canvas c = IconBase();
  c.Disc(16, 16, 14, kPal[0]);
  c.Disc(16, 16, 12, kPal[15]);
  for (int i = 0; i < 12; i++) {
    double a = i * 3.14159265 / 6;
    // Twelve dots, 30 degrees apart, at radius 10 so that they fall inside the white face of
    // radius 12.
    c.Set(16 + (int)std::lround(10 * std::cos(a)), 16 + (int)std::lround(10 * std::sin(a)), kPal[0]);
  }
  c.Line(16, 16, 16, 7, kPal[0], 2);
  c.Line(16, 16, 22, 16, kPal[1], 2);
  return c;
}

Canvas IconExit() {
  Canvas c = IconBase();
  c.Disc(16, 16, 14, kPal[1]);
  c.Line(10, 10, 22, 22, kPal[15], 3);
  c.Line(22, 10, 10, 22, kPal[15], 3);
  return c;
}

Canvas IconLimit(bool top) {
  Canvas c = IconBase();
  // The arrow tips below stop at 9 and 23, which leaves a gap to the bar at rows 3 to 6 or 26 to
  // 29.
  int bar = top ? 3 : 26;
  c.Fill(4, bar, 28, bar + 4, kPal[0]);
  if (top) Arrow(c, 16, 29, 16, 9, kPal[8]);
  else Arrow(c, 16, 2, 16, 23, kPal[1]);
  return c;
}

Canvas IconDefault() {
  Canvas c = IconBase();
  c.Ring(16, 16, 14, 3, kPal[4]);
  c.Disc(16, 16, 5, kPal[2]);
  return c;
}

Canvas IconPreset() {
  Canvas c = IconBase();
  c.Fill(7, 3, 25, 29, kPal[3]);
  c.Frame(7, 3, 25, 29, kPal[0]);
  c.Triangle(7, 29, 16, 21, 25, 29, kPal[0]);
  c.Triangle(8, 29, 16, 22, 24, 29, kPal[0]);
  return c;
}

Canvas IconButtonMode(int mode) {
  Canvas c = IconBase();
  c.Fill(3, 8, 29, 24, kPal[13]);
  // Mode 1 is shown pressed in, the others raised; the digit drawn is the mode plus one.
  c.Bevel(3, 8, 29, 24, mode != 1);
  Digit(c, 13, 11, mode + 1, kPal[0], 2);
  return c;
}

Canvas IconSlider(int option) {
  Canvas c = IconBase();
  c.Line(4, 16, 28, 16, kPal[9], 3);
  int x = option == 0 ? 10 : 22;
  c.Fill(x - 3, 8, x + 3, 25, kPal[13]);
  c.Bevel(x - 3, 8, x + 3, 25, true);
  if (option == 0) c.Ring(10, 16, 10, 2, kPal[2]);  // keeps the mouse
  else Arrow(c, 4, 4, 19, 4, kPal[2]);              // jumps to the pointer
  return c;
}

// The order fixes the file numbers from 1600 up: the corners take 3 to 6, the empty and ticked
// boxes 9 and 10, and the upper and lower limits 13 and 15 with the default between them.
std::vector<Canvas> Icons() {
  std::vector<Canvas> i;
  i.push_back(IconTurn());
  i.push_back(IconUpDown());
  i.push_back(IconAngular());
  for (int k = 1; k <= 4; k++) i.push_back(IconCorner(k));
  i.push_back(IconEdit());
  i.push_back(IconAdjust());
  i.push_back(IconBox(false));
  i.push_back(IconBox(true));
  i.push_back(IconLatency());
  i.push_back(IconExit());
  i.push_back(IconLimit(true));
  i.push_back(IconDefault());
  i.push_back(IconLimit(false));
  i.push_back(IconPreset());
  for (int k = 0; k < 3; k++) i.push_back(IconButtonMode(k));
  i.push_back(IconSlider(0));
  i.push_back(IconSlider(1));
  return i;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: picgen <output folder>\n");
    return 2;
  }
  std::string dir = argv[1];
  std::vector<Canvas> pics = Pictures();
  std::vector<Canvas> icons = Icons();
  // Catches an entry added or lost, which would shift the numbers, before anything is written. It
  // cannot notice two entries that changed places.
  if (pics.size() != 19 || icons.size() != 22) return 3;
  for (size_t k = 0; k < pics.size(); k++) {
    std::string data = k == 6 ? Bmp4(pics[k]) : Bmp24(pics[k]);
    // The folder must already exist, as opening a file does not create it. A failure ends the run
    // at once with code 4 and leaves the files written so far.
    if (!WriteFile(dir + "/pic" + std::to_string(1500 + k) + ".bmp", data)) return 4;
  }
  for (size_t k = 0; k < icons.size(); k++)
    if (!WriteFile(dir + "/icon" + std::to_string(1600 + k) + ".ico", Ico(icons[k]))) return 4;
  return 0;
}
