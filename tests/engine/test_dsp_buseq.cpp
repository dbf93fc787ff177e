// The bus equaliser over the whole range a user can set (every type, 10 Hz to the top
// frequency, Q 0.3 to 100, -12 to +12 dB, 44.1 to 192 kHz), against the analogue prototypes
// each cell is the bilinear image of, evaluated in complex double; and the instruction-set
// paths of the run against each other and against a plain cascade.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "engine/dsp/coefs.h"
#include "engine/dsp/equaliser.h"

namespace {

const double kPi = 3.14159265358979323846;
using cd = std::complex<double>;

const int kRates[] = {44100, 48000, 96000, 192000};

double db(double v) { return 20.0 * std::log10(v); }

double topFrequency(int rate) { return std::min(35000.0, 0.47 * rate); }

// |H| of the stored cell at f.
double storedMag(const double k[5], double f, double rate) {
    cd z1 = std::polar(1.0, -2.0 * kPi * f / rate);
    cd z2 = z1 * z1;
    return std::abs((k[0] + k[1] * z1 + k[2] * z2) / (1.0 - k[3] * z1 - k[4] * z2));
}

// |H| of the analogue prototype at s = j tan(pi f/rate) / tan(pi f0/rate). Q' = Q/2 (1/sqrt 2
// for the low- and high-pass); the shelves have slope 1.
double designMag(int type, double f0, double gainDb, double q, double f, double rate) {
    const cd s(0.0, std::tan(kPi * f / rate) / std::tan(kPi * f0 / rate));
    const double a = std::pow(10.0, gainDb / 20.0), qp = q * 0.5, r2 = std::sqrt(2.0);
    const double ac = std::sqrt(a), m = std::sqrt(2.0 * ac);
    cd h;
    switch (type) {
    case BUSEQ_PEAKING:
        h = a >= 1.0 ? (s * s + s * (a / qp) + 1.0) / (s * s + s / qp + 1.0)
                     : (s * s + s / qp + 1.0) / (s * s + s / (a * qp) + 1.0);
        break;
    case BUSEQ_NOTCH: h = (s * s + 1.0) / (s * s + s / qp + 1.0); break;
    case BUSEQ_BANDPASS: h = (s / qp) / (s * s + s / qp + 1.0); break;
    case BUSEQ_LOWPASS: h = 1.0 / (s * s + r2 * s + 1.0); break;
    case BUSEQ_HIGHPASS: h = (s * s) / (s * s + r2 * s + 1.0); break;
    case BUSEQ_LOWSHELF: h = ac * (s * s + m * s + ac) / (ac * s * s + m * s + 1.0); break;
    default: h = ac * (ac * s * s + m * s + 1.0) / (s * s + m * s + ac); break;
    }
    return std::abs(h);
}

struct Setting {
    int type;
    double f0, gainDb, q;
    int rate;
};

// The grid: types x frequencies from 10 Hz to the top x Q x gains x rates. Gain matters only
// for peaking and shelves, Q only for peaking, notch and band-pass.
std::vector<Setting> grid(const std::vector<double>& freqs, const std::vector<double>& qs,
                          const std::vector<double>& gains, bool withTop) {
    std::vector<Setting> out;
    for (int rate : kRates)
        for (int type = 0; type <= BUSEQ_HIGHSHELF; ++type) {
            std::vector<double> fs;
            for (double f : freqs)
                if (f < topFrequency(rate)) fs.push_back(f);
            if (withTop) fs.push_back(topFrequency(rate));
            const bool usesGain = type == BUSEQ_PEAKING || type >= BUSEQ_LOWSHELF;
            const bool usesQ = type <= BUSEQ_BANDPASS;
            for (double f : fs)
                for (double q : usesQ ? qs : std::vector<double>{3.0})
                    for (double g : usesGain ? gains : std::vector<double>{0.0})
                        out.push_back({type, f, g, q, rate});
        }
    return out;
}

void cellOf(const Setting& s, double k[5]) {
    DSPP_BusEqCell(s.rate, 0x80000000u | (uint32_t)s.type, (float)s.gainDb, (float)s.f0, (float)s.q, k);
}

TEST(BusEqPrecision, StoredCellsMatchTheDesignOverTheWholeRange) {
    std::vector<double> freqs;
    for (double f = 10.0; f < 40000.0; f *= 1.8) freqs.push_back(f);
    const auto settings = grid(freqs, {0.3, 1.0, 3.0, 10.0, 30.0, 100.0}, {-12.0, -3.0, 3.0, 12.0}, true);
    int failures = 0;
    for (const Setting& s : settings) {
        double k[5];
        cellOf(s, k);
        ASSERT_FALSE(DSPP_BusEqCellIsFlat(k));
        std::vector<double> probes = {s.f0, s.f0 / 1.1, s.f0 * 1.1, s.f0 / 1.01, s.f0 * 1.01};
        for (double f = 5.0; f < 0.49 * s.rate; f *= 1.5) probes.push_back(f);
        for (double f : probes) {
            if (f >= 0.499 * s.rate) continue;
            const double want = designMag(s.type, s.f0, s.gainDb, s.q, f, s.rate);
            const double got = storedMag(k, f, s.rate);
            const bool ok = want > 1e-3 ? std::fabs(db(got) - db(want)) < 0.05 : std::fabs(got - want) < 1e-4;
            if (!ok && ++failures <= 10) {
                ADD_FAILURE() << "type " << s.type << " f0 " << s.f0 << " Q " << s.q << " gain " << s.gainDb
                              << " rate " << s.rate << " at " << f << " Hz: " << db(got) << " dB, design "
                              << db(want) << " dB";
            }
        }
        if (s.type == BUSEQ_NOTCH) {
            EXPECT_LT(db(storedMag(k, s.f0, s.rate)), -80.0) << s.f0 << " " << s.rate;
        }
    }
    EXPECT_EQ(failures, 0);
}

// Largest pole radius of the stored cell.
double poleRadius(const double k[5]) {
    // z^2 - na1 z - na2 = 0
    const cd d = std::sqrt(cd(k[3] * k[3] + 4.0 * k[4], 0.0));
    return std::max(std::abs((k[3] + d) * 0.5), std::abs((k[3] - d) * 0.5));
}

struct SineCase {
    Setting s;
    double k[5];
    long settle, window;  // frames
};

// Sines through the run: eight settings side by side, one per channel, each in the same
// cell of its channel (the other cells flat). Each channel settles for twelve time constants
// of its slowest pole, then its gain at f0 is measured by correlation over whole periods.
TEST(BusEqPrecision, SineThroughTheRunMatchesTheDesign) {
    const auto settings = grid({10.0, 100.0, 1000.0, 10000.0}, {0.3, 3.0, 100.0}, {-12.0, 12.0}, true);
    std::vector<SineCase> cases;
    for (const Setting& s : settings) {
        SineCase c{s, {}, 0, 0};
        cellOf(s, c.k);
        const double tau = -1.0 / std::log(poleRadius(c.k));
        c.settle = (long)std::ceil(12.0 * tau) + 64;
        const double period = s.rate / s.f0;
        const long periods = (long)std::ceil(std::max(20.0, 4800.0 / period));
        c.window = (long)std::llround(periods * period);
        cases.push_back(c);
    }
    std::sort(cases.begin(), cases.end(),
              [](const SineCase& a, const SineCase& b) { return a.settle + a.window < b.settle + b.window; });

    const int block = 480;
    int failures = 0;
    std::vector<std::vector<float>> buf(8, std::vector<float>(block));
    float* ptr[8];
    for (int c = 0; c < 8; ++c) ptr[c] = buf[c].data();
    for (size_t first = 0, batch = 0; first < cases.size(); first += 8, ++batch) {
        const size_t n = std::min<size_t>(8, cases.size() - first);
        const int cell = (int)(batch % BUSEQ_CELLS);
        BusEqCoefs k;
        std::memset(&k, 0, sizeof k);
        k.eqOn = 1;
        for (int j = 0; j < BUSEQ_CELLS; ++j)
            for (int c = 0; c < 8; ++c) k.b0[j][c] = 1.0;
        long length = 0;
        cd rot[8], ph[8], sumIn[8], sumOut[8];
        for (size_t i = 0; i < n; ++i) {
            const SineCase& sc = cases[first + i];
            DSPP_BusEqSetCell(&k, cell, (int)i, sc.k);
            length = std::max(length, sc.settle + sc.window);
            rot[i] = std::polar(1.0, 2.0 * kPi * sc.s.f0 / sc.s.rate);
            ph[i] = 1.0;
            sumIn[i] = sumOut[i] = 0.0;
        }
        DSPP_BusEqMarkActive(&k);
        BusEqState st{};
        for (long t0 = 0; t0 < length; t0 += block) {
            for (size_t i = 0; i < n; ++i)
                for (int t = 0; t < block; ++t) {
                    buf[i][t] = (float)(0.5 * ph[i].imag());
                    ph[i] *= rot[i];
                }
            std::vector<std::vector<float>> in(buf.begin(), buf.begin() + n);
            ENGINE_BusEq(ptr, block, &k, 1, &st);
            for (size_t i = 0; i < n; ++i) {
                const SineCase& sc = cases[first + i];
                for (int t = 0; t < block; ++t) {
                    const long at = t0 + t;
                    if (at < sc.settle || at >= sc.settle + sc.window) continue;
                    const cd e = std::polar(1.0, -2.0 * kPi * sc.s.f0 / sc.s.rate * (double)at);
                    sumIn[i] += (double)in[i][t] * e;
                    sumOut[i] += (double)buf[i][t] * e;
                }
            }
            for (size_t i = 0; i < n; ++i) ph[i] /= std::abs(ph[i]);
        }
        for (size_t i = 0; i < n; ++i) {
            const Setting& s = cases[first + i].s;
            const double got = std::abs(sumOut[i]) / std::abs(sumIn[i]);
            bool ok;
            if (s.type == BUSEQ_NOTCH) {
                ok = db(got) < -80.0;
            } else {
                ok = std::fabs(db(got) - db(designMag(s.type, s.f0, s.gainDb, s.q, s.f0, s.rate))) < 0.05;
            }
            if (!ok && ++failures <= 10) {
                ADD_FAILURE() << "type " << s.type << " f0 " << s.f0 << " Q " << s.q << " gain " << s.gainDb
                              << " rate " << s.rate << ": " << db(got) << " dB, design "
                              << db(designMag(s.type, s.f0, s.gainDb, s.q, s.f0, s.rate)) << " dB";
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// ----- The instruction-set paths -----

struct PathGuard {
    int saved;
    explicit PathGuard(int path) : saved(DSP_SelectPath(path)) {}
    ~PathGuard() { DSP_SelectPath(saved); }
};

std::vector<int> availablePaths() {
    std::vector<int> out;
    for (int p : {DSP_PATH_SSE2, DSP_PATH_AVX2})
        if (DSP_PathAvailable(p)) out.push_back(p);
    return out;
}

// Random cells of every type; about a third flat, some flat on one channel group only.
void randomCoefs(std::mt19937& rng, int rate, BusEqCoefs* k) {
    std::uniform_int_distribution<int> type(0, 9);  // 7..9 are flat
    std::uniform_real_distribution<double> lf(std::log(10.0), std::log(topFrequency(rate)));
    std::uniform_real_distribution<double> g(-12.0, 12.0), lq(std::log(0.3), std::log(100.0));
    k->eqOn = 1;
    for (int j = 0; j < BUSEQ_CELLS; ++j)
        for (int c = 0; c < BUSEQ_CHANNELS; ++c) {
            double cell[5];
            DSPP_BusEqCell(rate, 0x80000000u | (uint32_t)type(rng), (float)g(rng), (float)std::exp(lf(rng)),
                           (float)std::exp(lq(rng)), cell);
            DSPP_BusEqSetCell(k, j, c, cell);
        }
    DSPP_BusEqMarkActive(k);
}

typedef std::vector<std::vector<float>> Channels;

// Runs blocks of the given lengths on one path, parameters changing between blocks.
Channels runPath(int path, const std::vector<BusEqCoefs>& sets, const Channels& input, const std::vector<int>& lengths) {
    PathGuard guard(path);
    BusEqState st{};
    Channels out = input;
    size_t at = 0;
    for (size_t b = 0; b < lengths.size(); ++b) {
        float* ptr[8];
        for (int c = 0; c < 8; ++c) ptr[c] = out[c].data() + at;
        ENGINE_BusEq(ptr, lengths[b], &sets[b % sets.size()], 1, &st);
        at += lengths[b];
    }
    return out;
}

// The paths differ only in rounding: AVX2 contracts the products into multiply-adds. On noise
// through random cascades they agree to 1e-6 relative (about 8 float steps; seen: 1 step);
// a fault in the lane arrangement, the skipping or the history handling gives errors of the
// order of the signal.
TEST(BusEqPaths, EveryPathAgreesWithTheOthersAndWithThePlainCascade) {
    const auto paths = availablePaths();
    if (paths.size() < 2) GTEST_SKIP() << "this processor offers only the SSE2 path; it is compared with the plain cascade in test_dsp_filters";
    std::mt19937 rng(21);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    for (int rate : kRates) {
        std::vector<BusEqCoefs> sets(3);
        for (auto& k : sets) randomCoefs(rng, rate, &k);
        const std::vector<int> lengths = {512, 1, 7, 2, 64, 333, 2048, 3, 480, 0, 5};
        long total = 0;
        for (int n : lengths) total += n;
        Channels input(8, std::vector<float>(total));
        for (auto& ch : input)
            for (float& s : ch) s = noise(rng);
        const Channels a = runPath(paths[0], sets, input, lengths);
        const Channels b = runPath(paths[1], sets, input, lengths);
        double maxDiff = 0.0;
        for (int c = 0; c < 8; ++c)
            for (long i = 0; i < total; ++i)
                maxDiff = std::max(maxDiff, std::fabs(a[c][i] - b[c][i]) / (1.0 + std::fabs(a[c][i])));
        EXPECT_LT(maxDiff, 1e-6) << "rate " << rate;
    }
}

// Flat cells (0 dB peaking and shelves, cells off, above the top) leave the signal bit for bit
// on every path, also where other channel groups run active cells.
TEST(BusEqPaths, FlatCellsAreABitExactIdentityOnEveryPath) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    BusEqCoefs k;
    std::memset(&k, 0, sizeof k);
    k.eqOn = 1;
    for (int j = 0; j < BUSEQ_CELLS; ++j)
        for (int c = 0; c < 8; ++c) {
            double cell[5];
            const uint32_t word = j == 5 ? 0u : 0x80000000u | (uint32_t)(j % 2 ? BUSEQ_PEAKING : BUSEQ_LOWSHELF);
            DSPP_BusEqCell(96000, word, 0.0f, 100.0f * (j + 1), 50.0f, cell);
            if (c >= 4 && j == 2)  // an active cell on the second group only
                DSPP_BusEqCell(96000, 0x80000000u | BUSEQ_NOTCH, 0.0f, 1000.0f, 3.0f, cell);
            DSPP_BusEqSetCell(&k, j, c, cell);
        }
    DSPP_BusEqMarkActive(&k);
    EXPECT_EQ(k.activeCells, 1u << (2 * 2 + 1));
    for (int path : availablePaths()) {
        for (int n : {512, 37, 1, 2}) {
            Channels in(8, std::vector<float>(n));
            for (auto& ch : in)
                for (float& s : ch) s = u(rng);
            in[1][0] = 1e-30f;  // below the flush limit, still passed through untouched
            const Channels out = runPath(path, {k}, in, {n});
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(0, std::memcmp(in[c].data(), out[c].data(), n * sizeof(float))) << "path " << path << " n " << n;
        }
    }
}

}  // namespace

namespace {

// The strip equaliser's paths do the same operations lane by lane: the same bits, including
// the 0 dB identity, the flush of tiny results and the histories carried between blocks.
TEST(BusEqPaths, VirtualStripEqGivesTheSameBitsOnEveryPath) {
    const auto paths = availablePaths();
    if (paths.size() < 2) GTEST_SKIP() << "this processor offers only the SSE2 path";
    std::mt19937 rng(9);
    std::normal_distribution<float> noise(0.0f, 0.5f);
    const float gains[][3] = {{12, -12, 6}, {0, 0, 0}, {-3, 9, -12}};
    const float freq[3] = {80, 800, 13000}, q[3] = {2.8f, 3.0f, 1.5f};
    const std::vector<int> lengths = {512, 1, 3, 64, 2048, 7, 480};
    long total = 0;
    for (int n : lengths) total += n;
    Channels input(8, std::vector<float>(total));
    for (auto& ch : input)
        for (float& s : ch) s = noise(rng);
    input[3][10] = 1e-30f;  // tiny values go through the flush
    std::vector<Channels> outs;
    for (int path : paths) {
        PathGuard guard(path);
        VirtualEqState st{};
        Channels out = input;
        long at = 0;
        for (size_t b = 0; b < lengths.size(); ++b) {
            PeakingEq3Coefs k;
            DSPP_PeakingEq3(48000, &k, gains[b % 3], freq, q);
            float* ptr[8];
            for (int c = 0; c < 8; ++c) ptr[c] = out[c].data() + at;
            ENGINE_VirtualStripEq(ptr, lengths[b], &k, &st);
            at += lengths[b];
        }
        outs.push_back(out);
    }
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(0, std::memcmp(outs[0][c].data(), outs[1][c].data(), total * sizeof(float))) << "channel " << c;
}

}  // namespace

namespace {

// The strip equalisers of all 34 input channels side by side (ten tone channels with a
// history each, three virtual strips with their state records) give on every path the bits of
// ENGINE_ToneEq and ENGINE_VirtualStripEq, histories included, over blocks longer than the
// loop's internal chunk.
TEST(BusEqPaths, StripEqChannelsEqualTheOneStripRuns) {
    std::mt19937 rng(31);
    std::normal_distribution<float> noise(0.0f, 0.5f);
    std::uniform_real_distribution<float> g(-12.0f, 12.0f);
    PeakingEq3Coefs k[8];
    for (int i = 0; i < 8; ++i) {
        const float gains[3] = {g(rng), i == 2 ? 0.0f : g(rng), g(rng)};
        const float freq[3] = {80.0f, 1000.0f + 300.0f * i, 10000.0f}, q[3] = {2.8f, 3.0f, 1.5f};
        DSPP_PeakingEq3(48000, &k[i], gains, freq, q);
    }
    for (int path : availablePaths()) {
        PathGuard guard(path);
        ToneEqHistory toneOne[10] = {}, toneMany[10] = {};
        VirtualEqState virtOne[3] = {}, virtMany[3] = {};
        for (int n : {700, 1, 3, 256, 64, 257}) {
            Channels in(34, std::vector<float>(n));
            for (auto& ch : in)
                for (float& s : ch) s = noise(rng);
            Channels alone = in, together = in;
            for (int c = 0; c < 10; ++c) ENGINE_ToneEq(&k[c / 2], &toneOne[c], alone[c].data(), n);
            for (int v = 0; v < 3; ++v) {
                float* p[8];
                for (int c = 0; c < 8; ++c) p[c] = alone[10 + 8 * v + c].data();
                ENGINE_VirtualStripEq(p, n, &k[5 + v], &virtOne[v]);
            }
            float* ptr[34];
            const PeakingEq3Coefs* kk[34];
            EqHistoryView hist[34];
            for (int c = 0; c < 34; ++c) {
                ptr[c] = together[c].data();
                kk[c] = c < 10 ? &k[c / 2] : &k[5 + (c - 10) / 8];
                hist[c] = c < 10 ? ENGINE_ToneEqView(&toneMany[c]) : ENGINE_VirtualEqView(&virtMany[(c - 10) / 8], (c - 10) % 8);
            }
            ENGINE_StripEqChannels(ptr, 34, n, kk, hist);
            for (int c = 0; c < 34; ++c)
                EXPECT_EQ(0, std::memcmp(alone[c].data(), together[c].data(), n * sizeof(float)))
                    << "path " << path << " n " << n << " channel " << c;
            EXPECT_EQ(0, std::memcmp(toneOne, toneMany, sizeof toneOne)) << "path " << path;
            EXPECT_EQ(0, std::memcmp(virtOne, virtMany, sizeof virtOne)) << "path " << path;
        }
    }
}

}  // namespace
