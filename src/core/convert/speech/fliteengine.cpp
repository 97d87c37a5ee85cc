// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/speech/fliteengine.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <flite/flite.h>
#include <flite/flite_version.h>
#include <soxr.h>
#include <vector>

extern "C" {
cst_voice *register_cmu_us_slt(const char *voxdir);
cst_voice *register_cmu_us_rms(const char *voxdir);
cst_voice *register_cmu_us_awb(const char *voxdir);
cst_voice *register_cmu_us_kal16(const char *voxdir);
}

namespace {

const QByteArray kFlitePrefix = QByteArrayLiteral("flite/");

struct BuiltIn
{
    const char *id;
    const char *name;
    const char *language;
    cst_voice *(*reg)(const char *);
    // Words a minute at the voice's natural pace, measured against eSpeak NG on the
    // same book, so that a position of the rate slider means the same pace with
    // either engine.
    double naturalWordsPerMinute;
    // Flite slows and speeds its pauses and words unevenly, voice by voice:
    // changing the pace by a factor f stretches by f to these powers (measured at
    // -10, -5 and +10 against eSpeak NG on the same book).
    double slowingExponent;
    double speedingExponent;
};

// Flite's built-in voices. cmu_us_kal (8 kHz diphones) is left out: kal16 is the
// same speaker at 16 kHz.
const BuiltIn kBuiltIn[] = {
    {"cmu_us_slt", "English (America), female, Flite slt", "en-us", register_cmu_us_slt, 180, 0.86, 1.07},
    {"cmu_us_rms", "English (America), male, Flite rms", "en-us", register_cmu_us_rms, 201, 0.65, 1.33},
    {"cmu_us_awb", "English (Scotland), male, Flite awb", "en-gb-scotland", register_cmu_us_awb, 184, 0.86,
     1.11},
    {"cmu_us_kal16", "English (America), male, Flite kal", "en-us", register_cmu_us_kal16, 168, 1.05, 0.89},
};

// A voice file of the user's: its pace is not known, so eSpeak NG's normal pace.
constexpr double kUnknownNaturalWordsPerMinute = 175.0;

// Flite's duration_stretch for a pace in words a minute.
double durationStretch(const QByteArray &identifier, double wordsPerMinute)
{
    double natural = kUnknownNaturalWordsPerMinute;
    double slowing = 0.86;
    double speeding = 1.0;
    for (const BuiltIn &builtIn : kBuiltIn) {
        if (identifier.mid(kFlitePrefix.size()) == builtIn.id) {
            natural = builtIn.naturalWordsPerMinute;
            slowing = builtIn.slowingExponent;
            speeding = builtIn.speedingExponent;
        }
    }
    const double stretch = natural / wordsPerMinute;
    return std::pow(stretch, stretch > 1 ? slowing : speeding);
}

// Utterances of a bounded length: lines, and long lines cut after a sentence.
std::vector<QByteArray> utterances(const QByteArray &text)
{
    constexpr qsizetype kLongest = 1000;
    std::vector<QByteArray> result;
    for (const QByteArray &line : text.split('\n')) {
        qsizetype start = 0;
        while (start < line.size()) {
            qsizetype end = std::min(line.size(), start + kLongest);
            if (end < line.size()) {
                qsizetype cut = -1;
                for (const char stop : {'.', '!', '?', ';', ','}) {
                    const qsizetype at = line.lastIndexOf(stop, end - 1);
                    if (at > start)
                        cut = std::max(cut, at + 1);
                }
                if (cut < 0)
                    cut = line.lastIndexOf(' ', end - 1);
                if (cut > start)
                    end = cut;
            }
            result.push_back(line.mid(start, end - start));
            start = end;
        }
        if (line.isEmpty())
            result.emplace_back();
    }
    return result;
}

// Flite pauses at a full stop hardly longer than at a comma, so a sentence that
// another follows in the same line is spoken on its own and the silence after
// it made at least this long, as eSpeak NG's own pause is.
constexpr double kSentencePause = 0.30;
// Quieter than this is silence (of 32767).
constexpr int kSilenceLevel = 64;

// Flite loses the pause where a stop stands inside a closing curly quote or
// before an ellipsis, and makes none at a dash between words: it is given the
// plain forms it pauses at.
QByteArray forFlite(const QString &text)
{
    static const QRegularExpression dash(QStringLiteral("\\s*—\\s*|\\s+–\\s+"));
    QString plain = text;
    plain.replace(QChar(0x201C), QLatin1Char('"')).replace(QChar(0x201D), QLatin1Char('"'));
    plain.replace(QChar(0x2018), QLatin1Char('\'')).replace(QChar(0x2019), QLatin1Char('\''));
    plain.replace(QChar(0x2026), QStringLiteral("..."));
    plain.replace(dash, QStringLiteral(" -- "));
    return plain.toUtf8();
}

} // namespace

QString UserFliteVoiceFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/narravox/flite");
}

QString FliteEngine::version() const
{
    return QStringLiteral(FLITE_PROJECT_VERSION);
}

QStringList FliteEngine::voiceFiles(const QByteArray &identifier) const
{
    const QByteArray name = identifier.mid(kFlitePrefix.size());
    if (!name.endsWith(".flitevox"))
        return {};
    return {UserFliteVoiceFolder() + QLatin1Char('/') + QFile::decodeName(name)};
}

bool FliteEngine::owns(const QByteArray &identifier) const
{
    return identifier.startsWith(kFlitePrefix);
}

Result<void> FliteEngine::start()
{
    if (!m_started)
        m_started = flite_init() == 0;
    return m_started ? Result<void>() : Failed(QStringLiteral("The speech engine Flite cannot be started."));
}

cst_voice *FliteEngine::loadVoice(const QByteArray &identifier)
{
    auto it = m_loaded.find(identifier);
    if (it != m_loaded.end())
        return *it;
    const QByteArray name = identifier.mid(kFlitePrefix.size());
    cst_voice *voice = nullptr;
    for (const BuiltIn &builtIn : kBuiltIn) {
        if (name == builtIn.id)
            voice = builtIn.reg(nullptr);
    }
    if (!voice && name.endsWith(".flitevox")) {
        const QString path = UserFliteVoiceFolder() + QLatin1Char('/') + QFile::decodeName(name);
        if (QFileInfo(path).isFile())
            voice = flite_voice_load(QFile::encodeName(path).constData());
    }
    if (voice)
        m_loaded.insert(identifier, voice);
    return voice;
}

Result<QList<VoiceInfo>> FliteEngine::voices()
{
    QList<VoiceInfo> voices;
    for (const BuiltIn &builtIn : kBuiltIn)
        voices.append({QString::fromUtf8(builtIn.name), kFlitePrefix + builtIn.id,
                       QString::fromLatin1(builtIn.language)});
    const QDir folder(UserFliteVoiceFolder());
    for (const QString &file : folder.entryList({QStringLiteral("*.flitevox")}, QDir::Files, QDir::Name)) {
        voices.append({QStringLiteral("Flite voice ") + QFileInfo(file).completeBaseName(),
                       kFlitePrefix + QFile::encodeName(file), QStringLiteral("en")});
    }
    return voices;
}

Result<void> FliteEngine::speak(const SpeechRequest &request, SampleSink &sink)
{
    if (const Result<void> started = start(); !started)
        return started.problem();
    cst_voice *voice = loadVoice(request.voice);
    if (!voice && request.voice.endsWith(".flitevox"))
        return Failed(
            QStringLiteral("The voice \"%1\" cannot be used: its file is damaged.").arg(request.voiceName),
            FailureKind::VoiceUnusable);
    if (!voice)
        return Failed(QStringLiteral("The voice \"%1\" cannot be used.").arg(request.voiceName),
                      FailureKind::VoiceUnusable);
    flite_feat_set_float(voice->features, "duration_stretch",
                         float(durationStretch(request.voice, WordsPerMinute(request.rate))));
    const double gain = std::clamp(request.volume, 0, 100) / 100.0;
    int position = 0;
    qint64 written = 0;
    // A sentence is written once the next one of its line is made: the silence
    // between them, the end of one and the start of the next, is then made at
    // least a sentence's pause.
    std::vector<short> pending;
    const auto flush = [&](const std::vector<short> *next) {
        if (next && !pending.empty()) {
            const auto silent = [](auto from, auto to) {
                qsizetype count = 0;
                for (; from != to && std::abs(*from) <= kSilenceLevel; ++from)
                    ++count;
                return count;
            };
            const qsizetype gap =
                silent(pending.crbegin(), pending.crend()) + silent(next->cbegin(), next->cend());
            const auto wanted = qsizetype(std::lround(kSentencePause * kSpeechSampleRate));
            if (gap < wanted)
                pending.resize(pending.size() + std::size_t(wanted - gap), 0);
        }
        for (short &sample : pending)
            sample = short(std::lround(sample * gain));
        const bool goOn = pending.empty() || sink.write(pending.data(), int(pending.size()));
        written += qint64(pending.size());
        pending.clear();
        return goOn;
    };
    for (const QByteArray &utterance : utterances(request.utf8)) {
        const QString line = QString::fromUtf8(utterance);
        const QList<LineSentence> sentences = SentencesOf(line);
        for (qsizetype s = 0; s < sentences.size(); ++s) {
            const qsizetype from = sentences[s].start;
            const QString &sentence = sentences[s].text;
            if (sentence.trimmed().isEmpty()) {
                if (!flush(nullptr))
                    return {}; // the sink wants no more
                sink.reached(position + int(from) + 1, written);
                continue;
            }
            Result<std::vector<short>> made = synthesize(voice, forFlite(sentence));
            if (!made)
                return made.problem();
            if (!flush(s > 0 ? &made.value() : nullptr))
                return {};
            // The sentence is reached where its sound starts, after the quiet
            // Flite opens it with (a quarter of a second of faint noise, for slt):
            // where it first comes within 26 dB of its loudest.
            sink.reached(position + int(from) + 1, written + SoundOnset(made.value()));
            pending = std::move(made.value());
        }
        if (!flush(nullptr))
            return {};
        position += int(CodePoints(line)) + 1;
    }
    return {};
}

Result<std::vector<short>> FliteEngine::synthesize(cst_voice_struct *voice, const QByteArray &text)
{
    cst_wave *wave = flite_text_to_wave(text.constData(), voice);
    if (!wave)
        return Failed(QStringLiteral("Flite failed to speak."));
    std::vector<short> out;
    if (wave->num_samples > 0) {
        out.resize(std::size_t(double(wave->num_samples) * kSpeechSampleRate / wave->sample_rate) + 64);
        std::size_t made = 0;
        // No dither: 16 bits in, 16 bits out, as sox resamples; soxr's
        // random dither would make each run's audio differ and fill the
        // silences with noise for the encoder.
        soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        io.flags |= SOXR_NO_DITHER;
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_error_t error = soxr_oneshot(wave->sample_rate, kSpeechSampleRate, 1, wave->samples,
                                                std::size_t(wave->num_samples), nullptr, out.data(),
                                                out.size(), &made, &io, &quality, nullptr);
        delete_wave(wave);
        if (error)
            return Failed(QStringLiteral("The sound could not be resampled."));
        out.resize(made);
    } else {
        delete_wave(wave);
    }
    return out;
}
