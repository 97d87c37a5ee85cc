// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/audioplayback.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QThread>

Result<void> PlaySamples(const QByteArray &samples, int sampleRate)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return Failed(QStringLiteral("No audio output device is available to play the sample."));
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        return Failed(QStringLiteral("The audio output cannot play 22,050 Hz mono sound."));

    QByteArray data = samples;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QAudioSink sink(device, format);
    sink.start(&buffer);
    // The sample's own length plus a generous margin bounds the wait.
    const qint64 limitMs = 5000 + qint64(samples.size()) * 1000 / (2 * sampleRate) * 2;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        QCoreApplication::processEvents();
        if (sink.error() != QAudio::NoError && sink.error() != QAudio::UnderrunError)
            break;
        if (buffer.atEnd() && sink.state() != QAudio::ActiveState)
            break;
        QThread::msleep(10);
    }
    const QAudio::Error error = sink.error();
    const bool finished = buffer.atEnd();
    sink.stop();
    if (!finished || (error != QAudio::NoError && error != QAudio::UnderrunError))
        return Failed(QStringLiteral("The audio output stopped before the sample was played."));
    return {};
}
