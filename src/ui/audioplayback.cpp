// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/audioplayback.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QThread>
#include <algorithm>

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

    QAudioSink sink(device, format);
    QIODevice *output = sink.start();
    if (!output)
        return Failed(QStringLiteral("The audio output cannot be opened to play the sample."));
    // The sound server holds up to a buffer of audio between what it was given
    // and what is heard, and a stream just opened may start some way into what
    // it is given; so the sample goes between two buffers of silence. Once the
    // silence after it has been taken, the sample has been heard whole, and
    // stopping the output (which drops what it still holds) cuts only silence.
    const qint64 bytesPerSecond = 2 * qint64(sampleRate);
    const qint64 pad = std::max<qint64>(sink.bufferSize(), bytesPerSecond / 10) & ~qint64(1);
    const QByteArray sound = QByteArray(pad, '\0') + samples + QByteArray(pad, '\0');
    const qint64 lengthUs = sound.size() * 1000000 / bytesPerSecond;
    // The sound's own length plus a generous margin bounds the wait.
    const qint64 limitMs = 5000 + lengthUs / 1000 * 2;
    QElapsedTimer clock;
    clock.start();
    qint64 written = 0;
    bool heard = false;
    while (!heard && clock.elapsed() < limitMs) {
        QCoreApplication::processEvents();
        if (sink.error() != QAudio::NoError && sink.error() != QAudio::UnderrunError)
            break;
        if (written < sound.size()) {
            const qint64 room = std::min<qint64>(sink.bytesFree(), sound.size() - written);
            const qint64 taken = room > 0 ? output->write(sound.constData() + written, room) : 0;
            if (taken < 0)
                break;
            written += taken;
        } else {
            heard = sink.state() == QAudio::IdleState || sink.processedUSecs() >= lengthUs;
        }
        QThread::msleep(10);
    }
    const QAudio::Error error = sink.error();
    sink.stop();
    if (!heard || (error != QAudio::NoError && error != QAudio::UnderrunError))
        return Failed(QStringLiteral("The audio output stopped before the sample was played."));
    return {};
}
