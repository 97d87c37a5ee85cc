// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/audio/mp3format.h"

#include "core/convert/audio/booktags.h"
#include "core/convert/audio/mp3join.h"
#include "core/convert/audio/wavtomp3.h"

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
    // lame adds about a frame pair of silence at each joint.
    return {kFrameSamples, 2 * kFrameSamples};
}

QString Mp3Format::missingEncoder() const
{
    if (!LameProgram().isEmpty())
        return QString();
    return QStringLiteral("The MP3 encoder LAME (the program \"lame\") is not installed, so no book can be "
                          "converted.\r\n\r\nPlease install the Debian package \"lame\" and try again.");
}

EncoderCommand Mp3Format::encoder(const QString &bitRate, const QString &wav, const QString &piece) const
{
    const QString lame = LameProgram();
    return {lame.isEmpty() ? QStringLiteral("lame") : lame, LameArguments(bitRate, wav, piece)};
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
