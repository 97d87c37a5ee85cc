#pragma once

#include "convert/wavtomp3.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QtEndian>

namespace Audio {

// Seconds of audio in an MP3 as lame itself decodes it; -1 when it cannot.
inline double decodedSeconds(const QString &mp3)
{
    const QString wav = mp3 + QStringLiteral(".decoded.wav");
    QProcess lame;
    lame.start(LameProgram(), {QStringLiteral("--quiet"), QStringLiteral("--decode"), mp3, wav});
    lame.waitForFinished(120000);
    QFile file(wav);
    if (lame.exitCode() != 0 || !file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray header = file.read(44);
    const quint32 rate = qFromLittleEndian<quint32>(header.constData() + 24);
    const quint16 channels = qFromLittleEndian<quint16>(header.constData() + 22);
    const double seconds = double(file.size() - 44) / (rate * channels * 2);
    file.remove();
    return seconds;
}

// The loudest sample of the decoded MP3, to tell speech from silence.
inline int decodedPeak(const QString &mp3)
{
    const QString wav = mp3 + QStringLiteral(".peak.wav");
    QProcess lame;
    lame.start(LameProgram(), {QStringLiteral("--quiet"), QStringLiteral("--decode"), mp3, wav});
    lame.waitForFinished(120000);
    QFile file(wav);
    if (lame.exitCode() != 0 || !file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll().mid(44);
    file.remove();
    int peak = 0;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(bytes.constData() + i))));
    return peak;
}

} // namespace Audio
