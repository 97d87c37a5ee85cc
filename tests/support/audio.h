// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/convert/audio/wavtomp3.h"

#include <QFile>
#include <QProcess>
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
