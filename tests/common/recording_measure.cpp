/*
 * Splits recorded bytes into channels and reduces a channel to figures a test can compare.
 * TEST_Envelope turns samples into peaks, and TEST_OnRuns and TEST_BestLag then work on such
 * envelopes, so their positions, lengths and lags count steps, not samples. A step is on only when
 * strictly above half the given level.
 */
#include "tests/common/recording_measure.h"

#include <cmath>
#include <cstring>

TestStereo TEST_SplitStereo(const std::string& raw)
{
    TestStereo s;
    // A trailing piece shorter than one 8-byte frame is dropped.
    const size_t n = raw.size() / 8;
    s.left.resize(n);
    s.right.resize(n);
    for (size_t i = 0; i < n; i++) {
        std::memcpy(&s.left[i], raw.data() + i * 8, 4);
        std::memcpy(&s.right[i], raw.data() + i * 8 + 4, 4);
    }
    return s;
}

double TEST_Rms(const std::vector<float>& x, size_t from, size_t count)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < from + count && i < x.size(); i++, n++)
        sum += static_cast<double>(x[i]) * x[i];
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

std::vector<float> TEST_Envelope(const std::vector<float>& x, size_t step)
{
    // step must not be 0. Samples after the last full step are left out: 100 samples at step 48
    // give 2 peaks.
    std::vector<float> e(x.size() / step);
    for (size_t i = 0; i < e.size(); i++) {
        float m = 0;
        for (size_t k = 0; k < step; k++)
            m = std::fmax(m, std::fabs(x[i * step + k]));
        e[i] = m;
    }
    return e;
}

std::vector<TestRun> TEST_OnRuns(const std::vector<float>& e, float level, size_t minSteps, size_t bridgeSteps)
{
    std::vector<TestRun> runs;
    for (size_t i = 0; i < e.size();) {
        if (e[i] <= level / 2) {
            i++;
            continue;
        }
        size_t j = i;
        while (j < e.size() && e[j] > level / 2)
            j++;
        // Bridging comes before the length filter, so short pieces can add up to a kept run: with
        // bridgeSteps 3, [0, 4) and [6, 10) become [0, 10).
        if (!runs.empty() && i - runs.back().end < bridgeSteps)
            runs.back().end = j;
        else
            runs.push_back({i, j});
        i = j;
    }
    std::vector<TestRun> kept;
    for (const TestRun& r : runs)
        if (r.end - r.start >= minSteps)
            kept.push_back(r);
    return kept;
}

int TEST_BestLag(const std::vector<float>& a, const std::vector<float>& b, float la, float lb, size_t from,
                 size_t to, int minLag, int maxLag)
{
    double best = -1e300;
    int bestLag = minLag;
    for (int lag = minLag; lag <= maxLag; lag++) {
        double sum = 0;
        for (size_t i = from; i < to && i < a.size(); i++) {
            // A positive lag means b comes later than a.
            const long j = static_cast<long>(i) + lag;
            if (j < 0 || j >= static_cast<long>(b.size()))
                continue;
            sum += (a[i] > la / 2 ? 1 : -1) * (b[j] > lb / 2 ? 1 : -1);
        }
        // On a tie the smallest lag stays.
        if (sum > best) {
            best = sum;
            bestLag = lag;
        }
    }
    return bestLag;
}
