/*
 * Runs command-line tools and picks values out of their text, and measures sines in sample
 * buffers. The measuring functions form a chain: the frequency found by TEST_FitSine goes to
 * TEST_SineResidual, which removes the sine, and the remainder can go to TEST_BandPower to split
 * its level at a frequency.
 */
#include "audio_tools.h"

#include <cmath>
#include <cstdio>
#include <complex>
#include <cstring>

#if !SDX_WIN32
// Returns the command's standard output, binary bytes included. rc may be null; it receives the
// raw pclose status, so an exit code of 1 arrives as 256 on Linux, or -1 if the pipe could not be
// opened.
std::string TEST_Shell(const std::string& command, int* rc)
{
    std::string out;
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) {
        if (rc) *rc = -1;
        return out;
    }
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    if (rc) *rc = status;
    return out;
}

bool TEST_HaveTool(const char* name)
{
    int rc = 0;
    TEST_Shell(std::string("command -v ") + name, &rc);
    return rc == 0;
}

std::string TEST_SoxRaw(const std::string& file, const std::string& encoding)
{
    return TEST_Shell("sox '" + file + "' -t raw " + encoding + " -L -");
}

std::vector<float> TEST_SoxFloats(const std::string& file)
{
    std::string raw = TEST_SoxRaw(file, "-e floating-point -b 32");
    // Trailing bytes that do not fill a float are dropped; no output gives an empty vector.
    std::vector<float> x(raw.size() / 4);
    if (!x.empty()) std::memcpy(x.data(), raw.data(), x.size() * 4);
    return x;
}
#endif

std::string TEST_ValueAfter(const std::string& text, const std::string& key)
{
    // Uses the first occurrence of key and reads to the end of that line. With key rate, the line
    // "rate": 48000, leaves ": 48000, and stripping both ends gives 48000.
    size_t at = text.find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    size_t end = text.find('\n', at);
    std::string v = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    auto strip = [](char c) { return c == ' ' || c == '"' || c == ',' || c == ':' || c == '=' || c == '\t' || c == '\r'; };
    while (!v.empty() && strip(v.front())) v.erase(v.begin());
    while (!v.empty() && strip(v.back())) v.pop_back();
    return v;
}

// Fits a sin + b cos at frequency f for a grid of f around the guess, refined by halving the
// step; the amplitude is sqrt(a^2 + b^2).
TestSineFit TEST_FitSine(const std::vector<float>& x, double rate, double guessHz, size_t from, size_t count)
{
    if (from + count > x.size()) count = from < x.size() ? x.size() - from : 0;
    auto fit = [&](double f, double* amp) {
        double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
        const double w = 2.0 * kTestPi * f / rate;
        for (size_t i = 0; i < count; i++) {
            double s = std::sin(w * static_cast<double>(i)), c = std::cos(w * static_cast<double>(i));
            double v = x[from + i];
            ss += s * s;
            cc += c * c;
            sc += s * c;
            xs += v * s;
            xc += v * c;
        }
        // Solves the two normal equations of the least-squares fit by determinants.
        double det = ss * cc - sc * sc;
        double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
        double res = 0;
        for (size_t i = 0; i < count; i++) {
            double e = x[from + i] - a * std::sin(w * static_cast<double>(i)) - b * std::cos(w * static_cast<double>(i));
            res += e * e;
        }
        *amp = std::sqrt(a * a + b * b);
        return count ? std::sqrt(res / static_cast<double>(count)) : 0.0;
    };
    // The step starts at 1 % of the guess and is halved only when neither neighbour has a smaller
    // residual. For 1000 Hz it goes from 10 Hz to below 1e-6 in 24 halvings.
    double best = guessHz, amp = 0, bestRes = fit(best, &amp), step = guessHz * 0.01;
    while (step > 1e-6) {
        double a1, a2;
        double r1 = fit(best - step, &a1), r2 = fit(best + step, &a2);
        if (r1 < bestRes) {
            best -= step;
            bestRes = r1;
        } else if (r2 < bestRes) {
            best += step;
            bestRes = r2;
        } else {
            step *= 0.5;
        }
    }
    // The search kept only residuals, so the amplitude is computed again at the final frequency.
    fit(best, &amp);
    return {amp, best, bestRes};
}

std::vector<double> TEST_SineResidual(const std::vector<float>& x, double rate, const TestSineFit& fit, size_t from,
                                      size_t count)
{
    // The fit carries no phase, so a and b are solved again at its frequency. The range is not
    // clamped here: from + count must lie within x.
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    const double w = 2.0 * kTestPi * fit.frequency / rate;
    for (size_t i = 0; i < count; i++) {
        double s = std::sin(w * static_cast<double>(i)), c = std::cos(w * static_cast<double>(i));
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += x[from + i] * s;
        xc += x[from + i] * c;
    }
    double det = ss * cc - sc * sc;
    double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    std::vector<double> e(count);
    for (size_t i = 0; i < count; i++)
        e[i] = x[from + i] - a * std::sin(w * static_cast<double>(i)) - b * std::cos(w * static_cast<double>(i));
    return e;
}

TestBandPower TEST_BandPower(const std::vector<double>& x, double rate, size_t from, size_t count, double splitHz,
                             double ref)
{
    // The transform needs a power of two, so the rest is left out: 48000 samples use 32768.
    size_t n = 1;
    while (n * 2 <= count) n *= 2;
    std::vector<std::complex<double>> a(n);
    double w2 = 0;
    for (size_t i = 0; i < n; i++) {
        double w = 0.5 - 0.5 * std::cos(2.0 * kTestPi * static_cast<double>(i) / static_cast<double>(n));
        a[i] = x[from + i] * w;
        w2 += w * w;
    }
    // Bit-reversal order, which the in-place butterflies below require.
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        std::complex<double> wl = std::polar(1.0, -2.0 * kTestPi / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < len / 2; k++, w *= wl) {
                std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    double below = 0, above = 0;
    for (size_t k = 1; k < n / 2; k++) {
        // The factor 2 stands for the mirrored negative frequencies, and w2 takes out the window's
        // power loss. A bin exactly at splitHz counts as above.
        double p = 2.0 * std::norm(a[k]) / (static_cast<double>(n) * w2);
        (static_cast<double>(k) * rate / static_cast<double>(n) < splitHz ? below : above) += p;
    }
    const double sine = ref * ref / 2.0;
    // 0 dB is the power of a sine with amplitude ref; the small term keeps silence at -300 dB
    // instead of minus infinity.
    auto db = [&](double p) { return 10.0 * std::log10(p / sine + 1e-30); };
    return {db(below), db(above)};
}
