// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/convert/audio/wavtomp3.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QtEndian>

namespace Audio {

struct Decoded
{
    bool ok = false;
    quint32 rate = 0;
    quint16 channels = 0;
    QByteArray samples; // 16-bit little-endian
};

// Encodes a WAV to MP3 as the run's encoders do; true when lame succeeded.
inline bool encode(const QString &wav, const QString &mp3, const QString &bitRate)
{
    QProcess lame;
    lame.start(LameProgram(), LameArguments(bitRate, wav, mp3));
    return lame.waitForFinished(120000) && lame.exitStatus() == QProcess::NormalExit && lame.exitCode() == 0;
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

// The MP3 decoded by lame itself.
inline Decoded decode(const QString &mp3)
{
    Decoded result;
    const QString wav = mp3 + QStringLiteral(".decoded.wav");
    QProcess lame;
    lame.start(LameProgram(), {QStringLiteral("--quiet"), QStringLiteral("--decode"), mp3, wav});
    lame.waitForFinished(120000);
    QFile file(wav);
    if (lame.exitCode() != 0 || !file.open(QIODevice::ReadOnly))
        return result;
    const QByteArray bytes = file.readAll();
    file.remove();
    if (bytes.size() < 44)
        return result;
    result.rate = qFromLittleEndian<quint32>(bytes.constData() + 24);
    result.channels = qFromLittleEndian<quint16>(bytes.constData() + 22);
    result.samples = bytes.mid(44);
    result.ok = result.rate > 0 && result.channels > 0;
    return result;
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

} // namespace Audio
