// The recorder's one-second rate converter: a 1 kHz sine keeps its frequency and level between
// every pair of rates, what is not the sine stays below -60 dB, and long runs do not drift.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../common/audio_tools.h"
#include "foundation/resampler.h"

namespace {

// The rates the engine runs at and the file rates the recorder offers.
const int32_t kEngineRates[] = {32000, 44100, 48000, 88200, 96000, 176400, 192000};
const int32_t kFileRates[] = {22050, 24000, 32000, 44100, 48000, 88200, 96000};

struct Converter {
    Resampler r{};
    Converter(int32_t in, int32_t out)
    {
        r.enabled = 1;
        EXPECT_EQ(0, RESAMPLER_Init(&r, in, out));
    }
    ~Converter() { RESAMPLER_Free(&r); }
};

// Seconds [0, seconds) of a sine at the input rate, converted second by second.
std::vector<float> ConvertSine(int32_t in, int32_t out, int seconds, double hz, double amp)
{
    Converter c(in, out);
    std::vector<float> x(in), y(static_cast<size_t>(out) * seconds);
    for (int s = 0; s < seconds; s++) {
        for (int32_t i = 0; i < in; i++)
            x[i] = static_cast<float>(amp * std::sin(2.0 * kTestPi * hz * (static_cast<double>(s) * in + i) / in));
        EXPECT_EQ(out, RESAMPLER_Process(&c.r, x.data(), in, y.data() + static_cast<size_t>(s) * out, out));
    }
    return y;
}

// Phase (radians) of a 1 kHz sine at absolute sample positions from..from+count.
double PhaseAt(const std::vector<float>& y, int32_t rate, size_t from, size_t count)
{
    double s = 0, c = 0;
    for (size_t i = from; i < from + count; i++) {
        double w = 2.0 * kTestPi * 1000.0 * static_cast<double>(i) / rate;
        s += y[i] * std::sin(w);
        c += y[i] * std::cos(w);
    }
    return std::atan2(c, s);
}

TEST(RateConverter, SineKeepsFrequencyAndLevelBetweenEveryPairWithLowAliases)
{
    for (int32_t in : kEngineRates)
        for (int32_t out : kFileRates) {
            if (in == out) continue;
            SCOPED_TRACE(testing::Message() << in << " -> " << out);
            std::vector<float> y = ConvertSine(in, out, 3, 1000.0, 0.5);
            // Across the boundary between the second and the third call, where a fresh box
            // sequence starts.
            const size_t from = static_cast<size_t>(out) * 2 - out / 4;
            TestSineFit fit = TEST_FitSine(y, out, 1000.0, from, static_cast<size_t>(out) / 2);
            EXPECT_NEAR(1000.0, fit.frequency, 0.01);
            EXPECT_NEAR(0.0, 20.0 * std::log10(fit.amplitude / 0.5), 0.1);
            // Alias products land below the smaller Nyquist frequency. Above it, when going up,
            // sit the images of the linear interpolation (down to about -57 dB from 32,000 Hz
            // to 96,000 Hz), which the box stages barely touch.
            const size_t count = static_cast<size_t>(out) / 2;
            std::vector<double> e = TEST_SineResidual(y, out, fit, from, count);
            const double split = (in < out ? in : out) / 2.0;
            TestBandPower p = TEST_BandPower(e, out, 0, count, split, fit.amplitude);
            EXPECT_LT(p.belowDb, -60.0);
            if (in < out) EXPECT_LT(p.aboveDb, -55.0);
            else EXPECT_LT(p.aboveDb, -60.0);
            if (std::getenv("SDX_SHOW_FIGURES"))
                std::printf("%6d -> %6d: level %+.4f dB, in band %.1f dB, above %.1f dB\n", in, out,
                            20.0 * std::log10(fit.amplitude / 0.5), p.belowDb, p.aboveDb);
        }
}

TEST(RateConverter, LongRunKeepsExactLengthAndPhase)
{
    for (auto [in, out] : {std::pair{48000, 44100}, std::pair{44100, 96000}, std::pair{192000, 22050}}) {
        SCOPED_TRACE(testing::Message() << in << " -> " << out);
        const int seconds = 60;
        std::vector<float> y = ConvertSine(in, out, seconds, 1000.0, 0.5);
        ASSERT_EQ(static_cast<size_t>(out) * seconds, y.size());
        const double early = PhaseAt(y, out, static_cast<size_t>(out) * 2, out);
        const double late = PhaseAt(y, out, static_cast<size_t>(out) * (seconds - 1), out);
        // One output sample of drift would be 2 pi 1000 / out radians (above 0.03).
        EXPECT_NEAR(0.0, std::remainder(late - early, 2.0 * kTestPi), 1e-3);
    }
}

TEST(RateConverter, ConstantStaysConstantAndInitChecks)
{
    Converter c(48000, 44100);
    std::vector<float> x(48000, 0.5f), y(44100 + 4, -7.0f);
    ASSERT_EQ(44100, RESAMPLER_Process(&c.r, x.data(), 48000, y.data(), 44100));
    for (int i = 2; i < 44100; i++) ASSERT_NEAR(0.5f, y[i], 1e-5f) << i;
    EXPECT_EQ(-7.0f, y[44100]);  // nothing beyond the second
    ASSERT_EQ(44100, RESAMPLER_Process(&c.r, x.data(), 48000, y.data(), 44100));
    for (int i = 0; i < 44100; i++) ASSERT_NEAR(0.5f, y[i], 1e-5f) << i;

    Converter up(44100, 96000);
    EXPECT_EQ(1.0f, up.r.gain);
    EXPECT_NEAR(96000.0 / 44100.0, up.r.step, 1e-6);

    Resampler off{};
    EXPECT_EQ(-2, RESAMPLER_Init(&off, 44100, 48000));
    EXPECT_EQ(0, off.inRate);
    off.enabled = 1;
    EXPECT_EQ(-3, RESAMPLER_Init(&off, 44100, 0));
    EXPECT_EQ(44100, off.inRate);
    EXPECT_EQ(-1, RESAMPLER_Init(nullptr, 44100, 48000));
    EXPECT_EQ(0, RESAMPLER_Process(&off, x.data(), 44100, y.data(), 48000));
}

}  // namespace
