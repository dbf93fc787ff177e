// Running the host's audio tools (sox, ffprobe, mediainfo) on files a test wrote, and reading
// single values out of their answers.
#pragma once

#include <string>
#include <vector>

constexpr double kTestPi = 3.14159265358979323846;

// stdout of a shell command (stderr dropped); rc in *rc when given.
std::string TEST_Shell(const std::string& command, int* rc = nullptr);
bool TEST_HaveTool(const char* name);
// The value after "key" up to the end of its line, trimmed of spaces, quotes, commas and a
// leading ':' or '='. Empty when the key is missing.
std::string TEST_ValueAfter(const std::string& text, const std::string& key);
// The file's samples as sox decodes them, as raw little-endian bytes of the given sox encoding
// ("-e signed -b 16" and so on).
std::string TEST_SoxRaw(const std::string& file, const std::string& encoding);
// The samples of a mono or interleaved file as sox decodes them, in float.
std::vector<float> TEST_SoxFloats(const std::string& file);
// A one-frequency least-squares fit over x: amplitude and frequency (Hz) of the best sine
// near guessHz at rate, and the RMS of what is left.
struct TestSineFit {
    double amplitude, frequency, residualRms;
};
TestSineFit TEST_FitSine(const std::vector<float>& x, double rate, double guessHz, size_t from, size_t count);

// Power of x[from, from + 2^k) (Hann-windowed, largest 2^k <= count) in the bands below and
// above splitHz, relative to a full sine of amplitude ref (dB). x is usually a residual.
struct TestBandPower {
    double belowDb, aboveDb;
};
TestBandPower TEST_BandPower(const std::vector<double>& x, double rate, size_t from, size_t count, double splitHz,
                             double ref);
// The residual x - (the fitted sine) over [from, from + count), in double.
std::vector<double> TEST_SineResidual(const std::vector<float>& x, double rate, const TestSineFit& fit, size_t from,
                                      size_t count);
