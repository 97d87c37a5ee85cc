// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/convert/contract/outputformat.h"

// MP3 made by LAME: speech at 22,050 Hz in MPEG-2 layer III frames (resampled to
// 44,100 Hz above 160 kbps), pieces joined frame by frame without their own
// Info/Xing frames, and an ID3v2.3 tag with chapter frames (booktags.h).
class Mp3Format : public OutputFormat
{
public:
    QString name() const override;
    QString extension() const override;
    QList<int> bitRates() const override;
    SegmentJoints joints(int bitRate) const override;
    double peakRise(int bitRate) const override;
    int bandwidth(int bitRate) const override;
    Result<std::unique_ptr<AudioEncoder>> encoder(int bitRate) const override;
    bool appendPiece(QFile &piece, QFile &book) const override;
    Result<void> writeTags(int descriptor, const QString &name, const BookMetadata &metadata,
                           const QString &fallbackTitle, const QList<BookChapter> &chapters,
                           double totalSeconds, const BookTrack *track) const override;
    QList<AudioCut> cutPoints(int descriptor, qint64 from, const QList<double> &seconds,
                              double *totalSeconds) const override;
    qint64 tagSize(int descriptor) const override;
};
