// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/result.h"
#include "core/convert/contract/samples.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>

// The 44-byte header of a RIFF PCM WAV of dataBytes of 16-bit mono samples at
// kSpeechSampleRate.
QByteArray WavHeader(quint32 dataBytes);

// A RIFF PCM WAV file, 22,050 Hz, 16-bit, mono, written as the samples arrive so
// memory stays flat however long the speech. The header is complete after close().
class WavWriter : public SampleSink
{
public:
    // Fails when the file cannot be created.
    static Result<std::unique_ptr<WavWriter>> create(const QString &path);
    bool write(const short *samples, int count) override;
    void reached(int, qint64) override {} // a WAV file holds no positions
    // Why the last write failed, in the system's words ("No space left on device").
    QString error() const { return m_error; }
    // Fails when the file could not be written whole.
    Result<void> close();

private:
    explicit WavWriter(const QString &path);
    bool writeAll(const QByteArray &bytes);
    QFile m_file;
    quint64 m_dataBytes = 0;
    bool m_failed = false;
    QString m_error;
};
