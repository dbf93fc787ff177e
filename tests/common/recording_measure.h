// Measurements on recorded float audio shared by the tests that record a sink: RMS, a peak
// envelope, the on-runs of an envelope and the lag that best lines up two on/off patterns.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Left and right of interleaved float32 stereo bytes.
struct TestStereo {
    std::vector<float> left, right;
};
TestStereo TEST_SplitStereo(const std::string& raw);

// RMS of x[from, from + count), over the samples that exist (0 for none).
double TEST_Rms(const std::vector<float>& x, size_t from, size_t count);

// Peak of every step samples (48 = 1 ms at 48 kHz).
std::vector<float> TEST_Envelope(const std::vector<float>& x, size_t step);

struct TestRun {
    size_t start, end; // envelope steps
};
// Runs of the envelope above half of level, at least minSteps long; a gap shorter than
// bridgeSteps (a device that ran short for a moment) does not end a run.
std::vector<TestRun> TEST_OnRuns(const std::vector<float>& e, float level, size_t minSteps, size_t bridgeSteps);

// Lag of b against a (in envelope steps, minLag..maxLag) that maximises the agreement of their
// on/off shapes (above half of la and lb) over [from, to) of a.
int TEST_BestLag(const std::vector<float>& a, const std::vector<float>& b, float la, float lb, size_t from,
                 size_t to, int minLag, int maxLag);
