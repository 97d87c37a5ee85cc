// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/audio/wavwriter.h"

#include <QtEndian>
#include <cstring>

QByteArray WavHeader(quint32 dataBytes)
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

WavWriter::WavWriter(const QString &path)
    : m_file(path)
{
}

Result<std::unique_ptr<WavWriter>> WavWriter::create(const QString &path)
{
    std::unique_ptr<WavWriter> writer(new WavWriter(path));
    // Unbuffered: a write that stops short is seen where it happens, and tried on.
    if (!writer->m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return Failed(QStringLiteral("the sound file %1 could not be made (%2)")
                          .arg(path, writer->m_file.errorString()));
    if (!writer->writeAll(WavHeader(0)))
        return Failed(
            QStringLiteral("the sound file %1 could not be written (%2)").arg(path, writer->m_error));
    return writer;
}

bool WavWriter::writeAll(const QByteArray &bytes)
{
    // A write that stops short (a file-size limit, a disk filling up) has no
    // reason of its own: the next one fails and says why.
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = m_file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            m_failed = true;
            m_error = m_file.errorString();
            return false;
        }
        done += written;
    }
    return true;
}

bool WavWriter::write(const short *samples, int count)
{
    QByteArray bytes(count * 2, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        qToLittleEndian<qint16>(samples[i], bytes.data() + 2 * i);
    if (!writeAll(bytes))
        return false;
    m_dataBytes += quint64(bytes.size());
    return true;
}

Result<void> WavWriter::close()
{
    if (!m_file.isOpen())
        return {};
    // The sizes are known only now; past 4 GiB the header keeps the largest size it can hold.
    const quint32 size = m_dataBytes > 0xFFFFFFD3ull ? 0xFFFFFFD3u : quint32(m_dataBytes);
    if (!m_failed && m_file.seek(0))
        writeAll(WavHeader(size));
    m_file.close();
    if (m_failed || m_file.error() != QFileDevice::NoError)
        return Failed(QStringLiteral("the sound file %1 could not be written (%2)")
                          .arg(m_file.fileName(), m_error.isEmpty() ? m_file.errorString() : m_error));
    return {};
}
