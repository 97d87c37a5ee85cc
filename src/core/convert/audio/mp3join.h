#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "core/base/stagecontext.h"

// The size of an ID3v2 tag at the start of these bytes, header included; 0 without one.
qint64 Id3v2TagSize(const QByteArray &head);

// Where the audio frames of an MP3 file begin: after an ID3v2 tag and after the
// encoder's leading Info/Xing frame, which describes only its own file.
qint64 Mp3AudioStart(const QByteArray &head);

// Appends one open piece's audio frames, without its Info/Xing frame, to output.
bool AppendMp3Audio(class QFile &piece, class QFile &output);

struct JoinResult
{
    QList<int> missingPieces; // 1-based piece numbers that had no MP3
    bool written = false;     // the output file was written whole
};

// Joins the pieces' audio frames byte for byte, in order, into outputPath, leaving
// out each piece's Info/Xing frame so the whole file reports its whole length.
// Missing pieces are skipped and listed. The pieces are deleted afterwards.
JoinResult JoinMp3Pieces(const QStringList &pieces, const QString &outputPath, StageContext &context);
