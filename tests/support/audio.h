// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/convert/audio/outputformats.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace Audio {

struct Decoded
{
    bool ok = false;
    quint32 rate = 0;
    quint16 channels = 0;
    QByteArray samples; // 16-bit little-endian
};

// The 44-byte header of a WAV of dataBytes of 16-bit mono speech samples.
inline QByteArray wavHeader(quint32 dataBytes)
{
    QByteArray h(44, '\0');
    char *p = h.data();
    memcpy(p, "RIFF", 4);
    qToLittleEndian<quint32>(36 + dataBytes, p + 4);
    memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(1, p + 20); // PCM
    qToLittleEndian<quint16>(1, p + 22); // mono
    qToLittleEndian<quint32>(kSpeechSampleRate, p + 24);
    qToLittleEndian<quint32>(kSpeechSampleRate * 2, p + 28);
    qToLittleEndian<quint16>(2, p + 32);
    qToLittleEndian<quint16>(16, p + 34);
    memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(dataBytes, p + 40);
    return h;
}

// Samples encoded to MP3 as the speech processes encode them, one stream.
inline QByteArray encode(const std::vector<short> &samples, int bitRate)
{
    QByteArray mp3;
    Result<std::unique_ptr<AudioEncoder>> encoder = BookOutputFormat().encoder(bitRate);
    if (!encoder || !encoder.value()->encode(samples.data(), int(samples.size()), mp3) ||
        !encoder.value()->finish(mp3))
        return {};
    return mp3;
}

// A WAV of speech samples encoded to MP3 as the speech processes encode them;
// true when it was written.
inline bool encodeWav(const QString &wav, const QString &mp3, int bitRate)
{
    QFile in(wav);
    QFile out(mp3);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = in.readAll().mid(44);
    std::vector<short> samples(std::size_t(bytes.size() / 2));
    memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(short));
    const QByteArray encoded = encode(samples, bitRate);
    return !encoded.isEmpty() && out.write(encoded) == encoded.size();
}

// The bit rates (kbps) of an MP3's Layer III frames, read from their headers
// after the ID3v2 tag; empty when none is found.
inline QSet<int> frameBitRates(const QString &mp3)
{
    static constexpr int kMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr int kMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static constexpr int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    QSet<int> rates;
    QFile file(mp3);
    if (!file.open(QIODevice::ReadOnly))
        return rates;
    const QByteArray bytes = file.readAll();
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    qsizetype at = 0;
    if (bytes.startsWith("ID3") && bytes.size() >= 10)
        at = 10 + ((qsizetype(b[6] & 0x7F) << 21) | (qsizetype(b[7] & 0x7F) << 14) |
                   (qsizetype(b[8] & 0x7F) << 7) | qsizetype(b[9] & 0x7F));
    while (at + 4 <= bytes.size()) {
        const int version = (b[at + 1] >> 3) & 3; // 3 MPEG 1, 2 MPEG 2, 0 MPEG 2.5
        const int rateIndex = b[at + 2] >> 4;
        const int sampleIndex = (b[at + 2] >> 2) & 3;
        if (b[at] != 0xFF || (b[at + 1] & 0xE0) != 0xE0 || ((b[at + 1] >> 1) & 3) != 1 || version == 1 ||
            rateIndex == 0 || rateIndex == 15 || sampleIndex == 3)
            break;
        const bool mpeg1 = version == 3;
        const int kbps = (mpeg1 ? kMpeg1 : kMpeg2)[rateIndex];
        const int sampleRate = kRates[mpeg1 ? 0 : version == 2 ? 1 : 2][sampleIndex];
        rates.insert(kbps);
        at += (mpeg1 ? 144 : 72) * kbps * 1000 / sampleRate + ((b[at + 2] >> 1) & 1);
    }
    return rates;
}

// The MP3 decoded by FFmpeg, a decoder of its own.
inline Decoded decode(const QString &mp3)
{
    Decoded result;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), mp3,
                  QStringLiteral("-f"), QStringLiteral("wav"), QStringLiteral("-bitexact"),
                  QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return result;
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    // The chunks after "RIFF....WAVE": "fmt " holds the format, "data" the samples
    // (its size unknown in a pipe: the rest of the output).
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        if (id == "fmt " && at + 16 <= bytes.size()) {
            result.channels = qFromLittleEndian<quint16>(bytes.constData() + at + 10);
            result.rate = qFromLittleEndian<quint32>(bytes.constData() + at + 12);
        } else if (id == "data") {
            result.samples = bytes.mid(at + 8);
            break;
        }
        at += 8 + qsizetype(size) + (size & 1);
    }
    result.ok = result.rate > 0 && result.channels > 0;
    return result;
}

// Where sound starts after a silence of at least `silence` seconds, in seconds
// of decoded mono audio: 10 ms windows quieter than `level` (RMS, of 32767)
// are silence. The first sound of the audio counts.
inline QList<double> soundOnsets(const Decoded &audio, double silence = 0.08, double level = 150)
{
    QList<double> onsets;
    if (!audio.ok || audio.channels != 1)
        return onsets;
    const auto *samples = reinterpret_cast<const qint16 *>(audio.samples.constData());
    const qsizetype count = audio.samples.size() / 2;
    const qsizetype window = audio.rate / 100;
    double quietFor = silence; // the start of the audio is after silence
    for (qsizetype at = 0; at + window <= count; at += window) {
        double sum = 0;
        for (qsizetype i = at; i < at + window; ++i)
            sum += double(samples[i]) * samples[i];
        if (std::sqrt(sum / window) < level) {
            quietFor += 0.01;
        } else {
            if (quietFor >= silence)
                onsets << double(at) / audio.rate;
            quietFor = 0;
        }
    }
    return onsets;
}

// Seconds of audio in an MP3; -1 when it cannot be decoded.
inline double decodedSeconds(const QString &mp3)
{
    const Decoded d = decode(mp3);
    return d.ok ? double(d.samples.size()) / (d.rate * d.channels * 2) : -1;
}

// The loudest sample, to tell speech from silence; -1 when it cannot be decoded.
inline int decodedPeak(const QString &mp3)
{
    const Decoded d = decode(mp3);
    if (!d.ok)
        return -1;
    int peak = 0;
    for (qsizetype i = 0; i + 1 < d.samples.size(); i += 2)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(d.samples.constData() + i))));
    return peak;
}

// A file's loudness as FFmpeg's own EBU R128 meter reads it, independent of
// the one the program uses.
struct Loudness
{
    bool ok = false;
    double integrated = 0; // LUFS
    double truePeak = 0;   // dBTP
};
inline Loudness measureLoudness(const QString &file)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostats"), QStringLiteral("-hide_banner"), QStringLiteral("-i"), file,
                  QStringLiteral("-af"), QStringLiteral("ebur128=peak=true"), QStringLiteral("-f"),
                  QStringLiteral("null"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return {};
    const QString report = QString::fromUtf8(ffmpeg.readAllStandardError());
    const QString summary = report.mid(report.lastIndexOf(QStringLiteral("Summary:")));
    const QRegularExpressionMatch integrated =
        QRegularExpression(QStringLiteral("I:\\s+(-?[\\d.]+|-inf) LUFS")).match(summary);
    const QRegularExpressionMatch peak =
        QRegularExpression(QStringLiteral("Peak:\\s+(-?[\\d.]+|-inf) dBFS")).match(summary);
    if (!integrated.hasMatch() || !peak.hasMatch())
        return {};
    const auto value = [](const QString &text) {
        return text == QLatin1String("-inf") ? -HUGE_VAL : text.toDouble();
    };
    return {true, value(integrated.captured(1)), value(peak.captured(1))};
}

} // namespace Audio
