// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/audio/mp3format.h"

#include "core/convert/audio/booktags.h"
#include "core/convert/audio/mp3encoder.h"
#include "core/convert/audio/mp3join.h"

namespace {

constexpr int kFrameSamples = 576; // one layer III frame of speech: MPEG-2 at 22,050 Hz, MPEG-1 at 44,100
constexpr int kHighestRateAtSpeechRate = 160; // kbps: MPEG-2 goes no higher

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

SegmentJoints Mp3Format::joints(int bitRate) const
{
    // LAME adds silence at each joint: its encoder delay before a stream and
    // its padding to a whole frame after it. Measured by decoding: two frames
    // of MPEG-2 at 22,050 Hz, one frame of MPEG-1 (1,152 samples at 44,100 Hz,
    // 576 of the speech's) above 160 kbps.
    return {kFrameSamples, bitRate > kHighestRateAtSpeechRate ? kFrameSamples : 2 * kFrameSamples};
}

double Mp3Format::peakRise(int bitRate) const
{
    // Measured with FFmpeg's true-peak meter on speech of eSpeak NG and Flite
    // limited to -3 dBTP: the fewer the bits, the coarser the frames rebuild a
    // sharp sound, up to 2.1 dB higher at 32 kbps and under; at 48 and 64 kbps
    // up to 1.1 and 0.8 dB for speech limited hard (the loudest targets), 0.5
    // and 0.2 at the default; none above.
    return bitRate <= 32 ? 2.5 : bitRate <= 48 ? 1.5 : bitRate <= 64 ? 1.0 : 0.0;
}

int Mp3Format::bandwidth(int bitRate) const
{
    return Mp3Encoder::lowpass(bitRate);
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
                                  double totalSeconds, const BookTrack *track) const
{
    return WriteBookTags(descriptor, name, metadata, fallbackTitle, chapters, totalSeconds, track);
}

QList<AudioCut> Mp3Format::cutPoints(int descriptor, qint64 from, const QList<double> &seconds,
                                     double *totalSeconds) const
{
    QList<AudioCut> cuts;
    for (const Mp3Cut &cut : Mp3CutPoints(descriptor, from, seconds, totalSeconds))
        cuts.append({cut.offset, cut.seconds});
    return cuts;
}

qint64 Mp3Format::tagSize(int descriptor) const
{
    return Id3TagSize(descriptor);
}
