// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/audio/loudness.h"

#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The limiter holds its ceiling this far under the true-peak ceiling, beside
// what the encoder may lift a peak by: the peaks between samples are found at
// eighths of a sample, which can miss a little.
constexpr double kLimiterMargin = 0.5;
// How far the limiter looks ahead, in samples (5 ms): a peak is reached by a
// gain that falls over this many samples, too slow to be heard as a click.
constexpr int kWindow = 110;
// How fast the gain comes back after a peak (a time constant of 80 ms): fast
// enough that the following syllable is not dimmed, slow enough not to pump.
const double kRelease = 1 - std::exp(-1.0 / (0.080 * kSpeechSampleRate));
// Samples either side of a point between samples that its value is rebuilt from.
constexpr int kHalfTaps = 16;
constexpr int kLimiterDelay = kHalfTaps + kWindow - 1;
// The samples the limiter holds: a power of two above the delay and the taps.
constexpr std::size_t kRing = 256;
static_assert(kRing > std::size_t(kLimiterDelay + kHalfTaps + 1));
constexpr int kPhases = 8; // the points between two samples looked at: 1/8 to 7/8
constexpr double kPi = 3.14159265358979323846;
// Gains beyond these are no longer speech being levelled but noise being raised
// or speech being buried.
constexpr double kMostGain = 30;

// Windowed-sinc kernels that rebuild the signal at k/kPhases between two
// samples from the kHalfTaps samples on either side.
using Kernel = std::array<float, 2 * kHalfTaps>;
const std::array<Kernel, kPhases - 1> &kernels()
{
    static const std::array<Kernel, kPhases - 1> made = [] {
        std::array<Kernel, kPhases - 1> k{};
        for (int phase = 1; phase < kPhases; ++phase) {
            const double f = double(phase) / kPhases;
            double sum = 0;
            for (int j = -kHalfTaps + 1; j <= kHalfTaps; ++j) {
                const double t = f - j;
                const double sinc = std::sin(kPi * t) / (kPi * t);
                const double window = 0.5 * (1 + std::cos(kPi * t / kHalfTaps));
                k[phase - 1][std::size_t(j + kHalfTaps - 1)] = float(sinc * window);
                sum += sinc * window;
            }
            for (float &tap : k[phase - 1])
                tap = float(tap / sum);
        }
        return k;
    }();
    return made;
}

} // namespace

Lowpass::Lowpass(double frequency)
{
    for (const double q : {0.54119610, 1.30656296}) {
        const double w = 2 * kPi * frequency / kSpeechSampleRate;
        const double alpha = std::sin(w) / (2 * q);
        const double a0 = 1 + alpha;
        const double c = std::cos(w);
        m_stages.push_back({(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0});
    }
}

void Lowpass::run(const short *samples, std::size_t count, std::vector<float> &out)
{
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        double x = samples[i];
        for (Biquad &s : m_stages) {
            const double y = s.b0 * x + s.z1;
            s.z1 = s.b1 * x - s.a1 * y + s.z2;
            s.z2 = s.b2 * x - s.a2 * y;
            x = y;
        }
        out[i] = float(x / 32768); // the meter takes floats in -1..1
    }
}

std::optional<std::optional<double>> ParseLoudness(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        return std::optional<double>();
    static const QRegularExpression form(QStringLiteral("^([-+]?\\d+(?:\\.\\d+)?)\\s*(?:LUFS)?$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(trimmed);
    if (!match.hasMatch())
        return std::nullopt;
    const double value = match.captured(1).toDouble();
    if (!(value >= kLoudnessLowest && value <= kLoudnessHighest))
        return std::nullopt;
    return std::optional<double>(value);
}

QString LoudnessText(const std::optional<double> &loudness)
{
    return loudness ? QString::number(*loudness) : QStringLiteral("off");
}

PeakLimiter::PeakLimiter(double ceilingDb)
    : m_ceiling(float(32768 * std::pow(10.0, ceilingDb / 20)))
    , m_ahead(2 * kRing, 0.0F)
    , m_recent(kWindow, 1.0F)
    , m_recentSum(kWindow)
{
}

void PeakLimiter::process(const short *samples, std::size_t count, float gain, std::vector<short> &out)
{
    for (std::size_t i = 0; i < count; ++i)
        step(float(samples[i]) * gain, true, out);
}

void PeakLimiter::flush(std::vector<short> &out)
{
    for (int i = 0; i < kLimiterDelay; ++i)
        step(0, false, out);
}

// Sample n is taken in; the peak around sample m = n - kHalfTaps is known then,
// and sample q = m - kWindow + 1 goes out with the mean of the last kWindow
// gains, each of which is at most what every peak in its window needs: so q's
// gain is at most what q needs, reached over kWindow samples.
void PeakLimiter::step(float x, bool real, std::vector<short> &out)
{
    // Each sample is kept twice, kRing apart, so the samples around any point
    // lie side by side; the ring starts as silence, which is what came before.
    const qint64 n = m_in++;
    m_real += real ? 1 : 0;
    const std::size_t slot = std::size_t(n) & (kRing - 1);
    m_ahead[slot] = m_ahead[slot + kRing] = real ? x : 0.0F;
    const qint64 m = n - kHalfTaps;
    float needed = 1;
    if (m >= 0) {
        const float *around = &m_ahead[std::size_t(m - kHalfTaps + 1 + kRing) & (kRing - 1)];
        const float here = std::abs(around[kHalfTaps - 1]);
        float peak = here;
        // Only where a sample comes near the ceiling can the signal between
        // samples pass it (by 4 dB at most in speech, whose highs are weak).
        if (std::max(here, std::abs(around[kHalfTaps])) > m_ceiling * 0.6F) {
            for (const Kernel &k : kernels()) {
                float value = 0;
                for (std::size_t j = 0; j < k.size(); ++j)
                    value += around[j] * k[j];
                peak = std::max(peak, std::abs(value));
            }
        }
        needed = peak > m_ceiling ? m_ceiling / peak : 1.0F;
    }
    while (!m_minimum.empty() && m_minimum.back().second >= needed)
        m_minimum.pop_back();
    m_minimum.emplace_back(m, needed);
    while (m_minimum.front().first <= m - kWindow)
        m_minimum.pop_front();
    m_released = std::min(m_minimum.front().second, float(m_released + (1 - m_released) * kRelease));
    const std::size_t recent = std::size_t(n) % kWindow;
    m_recentSum += double(m_released) - double(m_recent[recent]);
    m_recent[recent] = m_released;
    const qint64 q = n - kLimiterDelay;
    if (q < 0 || q >= m_real)
        return;
    const float y = m_ahead[std::size_t(q) & (kRing - 1)] * float(m_recentSum / kWindow);
    out.push_back(short(std::clamp(std::lrint(y), -32768L, 32767L)));
}

LoudnessLeveller::LoudnessLeveller(SampleSink &out, double target, int volume, qint64 lookAhead,
                                   double encoderPeakRise, int encoderBandwidth)
    : m_out(out)
    , m_target(target + 20 * std::log10(std::clamp(volume, 0, 100) / 100.0))
    , m_lookAhead(std::max<qint64>(lookAhead, 1))
    , m_ceiling(kTruePeakCeiling - kLimiterMargin - std::max(0.0, encoderPeakRise))
    , m_bandwidth(encoderBandwidth > 0 && encoderBandwidth < kSpeechSampleRate / 2 ? encoderBandwidth : 0)
    , m_limiter(m_ceiling)
{
    m_meter = ebur128_init(1, kSpeechSampleRate, EBUR128_MODE_I);
    if (!std::isfinite(m_target) || !m_meter)
        m_gainDb = 0; // volume 0 is silence, and stays so
}

LoudnessLeveller::~LoudnessLeveller()
{
    if (m_meter)
        ebur128_destroy(&m_meter);
}

bool LoudnessLeveller::write(const short *samples, int count)
{
    if (count <= 0)
        return true;
    if (m_gainDb)
        return pass(samples, std::size_t(count));
    addToMeter(m_meter, m_heard, samples, std::size_t(count));
    m_held.insert(m_held.end(), samples, samples + count);
    if (qint64(m_held.size()) < m_lookAhead)
        return true;
    decideGain();
    std::vector<short> held;
    held.swap(m_held);
    return pass(held.data(), held.size());
}

bool LoudnessLeveller::finish()
{
    if (!m_gainDb) {
        decideGain();
        std::vector<short> held;
        held.swap(m_held);
        if (!pass(held.data(), held.size()))
            return false;
    }
    m_buffer.clear();
    m_limiter.flush(m_buffer);
    return m_buffer.empty() || m_out.write(m_buffer.data(), int(m_buffer.size()));
}

namespace {

// The loudness of samples as the meter measures it (the gated measure, else
// for a stretch too short for it, the plain one); -HUGE_VAL for silence.
double measure(ebur128_state *meter, std::size_t samples)
{
    double loudness = -HUGE_VAL;
    if (ebur128_loudness_global(meter, &loudness) == EBUR128_SUCCESS && std::isfinite(loudness))
        return loudness;
    // Its own window (0.4 s) holds the whole of a stretch too short for the
    // gated measure.
    const auto milliseconds = std::min<std::size_t>(400, samples * 1000 / kSpeechSampleRate);
    if (milliseconds < 50 || ebur128_loudness_window(meter, milliseconds, &loudness) != EBUR128_SUCCESS)
        return -HUGE_VAL;
    return loudness;
}

} // namespace

// What is measured is what the listener hears: speech as the encoder keeps it,
// without what it cuts above its bandwidth (at low bit rates a good part of
// what the loudness weighting counts most).
void LoudnessLeveller::addToMeter(ebur128_state *meter, std::optional<Lowpass> &heard, const short *samples,
                                  std::size_t count)
{
    if (m_bandwidth == 0) {
        ebur128_add_frames_short(meter, samples, count);
        return;
    }
    if (!heard)
        heard.emplace(m_bandwidth);
    heard->run(samples, count, m_filtered);
    ebur128_add_frames_float(meter, m_filtered.data(), count);
}

void LoudnessLeveller::decideGain()
{
    const double loudness = measure(m_meter, m_held.size());
    // Under the meter's own floor there is no speech to level.
    if (!std::isfinite(loudness) || loudness <= -70) {
        m_gainDb = 0;
        return;
    }
    double gain = std::clamp(m_target - loudness, -kMostGain, kMostGain);
    // The limiter takes some of the loudness it is given (more from a voice
    // with sharp peaks, and at the low bit rates, whose ceiling is lower). What
    // it takes is found on the first minute held, and the gain raised by it
    // until it settles: a small part of the cost of speaking the stretch.
    const std::size_t trial = std::min<std::size_t>(m_held.size(), kSpeechSampleRate * 60);
    std::vector<short> levelled;
    const auto trialLoudness = [&](std::optional<double> limitedGain) {
        const short *samples = m_held.data();
        if (limitedGain) {
            PeakLimiter limiter(m_ceiling);
            levelled.clear();
            levelled.reserve(trial + kLimiterDelay);
            limiter.process(m_held.data(), trial, float(std::pow(10.0, *limitedGain / 20)), levelled);
            limiter.flush(levelled);
            samples = levelled.data();
        }
        ebur128_state *meter = ebur128_init(1, kSpeechSampleRate, EBUR128_MODE_I);
        if (!meter)
            return -HUGE_VAL;
        std::optional<Lowpass> heard;
        addToMeter(meter, heard, samples, trial);
        const double measured = measure(meter, trial);
        ebur128_destroy(&meter);
        return measured;
    };
    const double unlimited = trialLoudness(std::nullopt);
    for (int round = 0; round < 3 && std::isfinite(unlimited); ++round) {
        const double reached = trialLoudness(gain);
        if (!std::isfinite(reached))
            break;
        const double next =
            std::clamp(m_target - loudness + (unlimited + gain - reached), -kMostGain, kMostGain);
        const bool settled = std::abs(next - gain) < 0.05;
        gain = next;
        if (settled)
            break;
    }
    m_gainDb = gain;
}

bool LoudnessLeveller::pass(const short *samples, std::size_t count)
{
    // In blocks of the size an engine hands over, so what comes after (the
    // segments, cut every few seconds) sees speech as it would without the
    // leveller, not a stretch in one piece.
    constexpr std::size_t kBlock = 4096;
    const float gain = float(std::pow(10.0, *m_gainDb / 20));
    for (std::size_t done = 0; done < count; done += kBlock) {
        m_buffer.clear();
        m_limiter.process(samples + done, std::min(kBlock, count - done), gain, m_buffer);
        if (!m_buffer.empty() && !m_out.write(m_buffer.data(), int(m_buffer.size())))
            return false;
    }
    return true;
}
