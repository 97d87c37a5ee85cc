// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/audio/mp3format.h"

#include "core/convert/audio/booktags.h"
#include "core/convert/audio/mp3encoder.h"
#include "core/convert/audio/mp3join.h"

namespace {

constexpr int kFrameSamples = 576; // one MPEG-2 layer III frame at 22,050 Hz

} // namespace

QString Mp3Format::name() const
{
    return QStringLiteral("MP3");
}

QString Mp3Format::extension() const
{
    return QStringLiteral(".mp3");
}

QList<int> Mp3Format::bitRates() const
{
    return {320, 256, 224, 192, 160, 144, 128, 112, 96, 80, 64, 56, 48, 40, 32, 24, 16, 8};
}

SegmentJoints Mp3Format::joints() const
{
    // LAME adds about a frame pair of silence at each joint: its encoder delay
    // before a segment and its padding to a whole frame after it.
    return {kFrameSamples, 2 * kFrameSamples};
}

Result<std::unique_ptr<AudioEncoder>> Mp3Format::encoder(int bitRate) const
{
    return Mp3Encoder::create(bitRate);
}

bool Mp3Format::appendPiece(QFile &piece, QFile &book) const
{
    return AppendMp3Audio(piece, book);
}

Result<void> Mp3Format::writeTags(int descriptor, const QString &name, const BookMetadata &metadata,
                                  const QString &fallbackTitle, const QList<BookChapter> &chapters,
                                  double totalSeconds) const
{
    return WriteBookTags(descriptor, name, metadata, fallbackTitle, chapters, totalSeconds);
}

qint64 Mp3Format::tagSize(int descriptor) const
{
    return Id3TagSize(descriptor);
}
