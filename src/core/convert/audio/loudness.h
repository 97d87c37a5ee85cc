// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/convert/contract/samples.h"

#include <QString>
#include <deque>
#include <ebur128.h>
#include <memory>
#include <optional>
#include <vector>

// The highest true peak levelled speech reaches, in dBTP.
inline constexpr double kTruePeakCeiling = -3;
inline constexpr double kLoudnessLowest = -40; // LUFS
// Louder than this, speech is so much limiter that the encoder's frames lift its
// peaks over the ceiling (measured with FFmpeg's true-peak meter at every bit
// rate, on eSpeak NG and Flite voices).
inline constexpr double kLoudnessHighest = -16;

// A loudness as the user writes it: LUFS from kLoudnessLowest to
// kLoudnessHighest ("-19", "-19 LUFS"), or "off" (nullopt inside) for the
// engine's own level. Nothing when the text is neither.
std::optional<std::optional<double>> ParseLoudness(const QString &text);
// The form ParseLoudness reads and the stored choice keeps.
QString LoudnessText(const std::optional<double> &loudness);

// Keeps samples under a ceiling that holds between samples too (where a
// decoder rebuilds the signal), by a gain that falls ahead of each peak over a
// few milliseconds and comes back after it: peaks are brought down, never
// clipped. Samples come out a few milliseconds after they go in.
class PeakLimiter
{
public:
    explicit PeakLimiter(double ceilingDb);
    // Takes samples scaled by gain and appends those that are due to out.
    void process(const short *samples, std::size_t count, float gain, std::vector<short> &out);
    // Appends the samples still held.
    void flush(std::vector<short> &out);

private:
    void step(float x, bool real, std::vector<short> &out);

    float m_ceiling;
    std::vector<float> m_ahead;                     // the samples last taken in (ring)
    std::deque<std::pair<qint64, float>> m_minimum; // (sample, gain it needs), rising
    std::vector<float> m_recent;                    // the last window's gains (ring)
    double m_recentSum;
    float m_released = 1;
    qint64 m_in = 0;   // samples taken in, silence pushed in by flush() too
    qint64 m_real = 0; // samples of the speech taken in
};

// A fourth-order Butterworth low-pass, as two biquads.
class Lowpass
{
public:
    explicit Lowpass(double frequency);
    void run(const short *samples, std::size_t count, std::vector<float> &out);

private:
    struct Biquad
    {
        double b0, b1, b2, a1, a2;
        double z1 = 0, z2 = 0;
    };
    std::vector<Biquad> m_stages;
};

// Brings speech to one loudness, whatever the engine and voice, and keeps its
// peaks under kTruePeakCeiling, on its way to `out`. The loudness is measured
// to EBU R128 over what is held back (up to lookAhead samples: a whole stretch
// of the book, so each stretch is levelled as a whole and the book is the same
// with any number of speech processes); one gain is set from it and kept for
// the rest. The sample count is unchanged.
class LoudnessLeveller : public SampleSink
{
public:
    // target in LUFS; volume 0..100 lowers it as the slider does (100: the
    // target itself, 50: 6 dB under it, 0: silence stays silence);
    // encoderPeakRise: dB the encoder after it may lift a peak by;
    // encoderBandwidth: Hz it keeps (0: all).
    LoudnessLeveller(SampleSink &out, double target, int volume, qint64 lookAhead, double encoderPeakRise = 0,
                     int encoderBandwidth = 0);
    ~LoudnessLeveller() override;

    bool write(const short *samples, int count) override;
    // Positions count samples, which the leveller keeps as they are.
    void reached(int textPosition, qint64 sample) override { m_out.reached(textPosition, sample); }
    // Levels and passes on what is still held; false when out refused it.
    bool finish();
    // The gain set, in dB; nullopt before it is.
    std::optional<double> gain() const { return m_gainDb; }

private:
    void addToMeter(ebur128_state *meter, std::optional<Lowpass> &heard, const short *samples,
                    std::size_t count);
    void decideGain();
    bool pass(const short *samples, std::size_t count);

    SampleSink &m_out;
    double m_target;
    qint64 m_lookAhead;
    double m_ceiling; // the limiter's, dB
    int m_bandwidth;  // Hz
    std::optional<Lowpass> m_heard;
    std::vector<float> m_filtered;
    ebur128_state *m_meter = nullptr;
    std::vector<short> m_held;
    std::optional<double> m_gainDb;
    PeakLimiter m_limiter;
    std::vector<short> m_buffer;
};
