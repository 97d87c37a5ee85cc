// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// The size of an ID3v2 tag at the start of these bytes, header included; 0 without one.
qint64 Id3v2TagSize(const QByteArray &head);

// Where the audio frames of an MP3 file begin: after an ID3v2 tag and after the
// encoder's leading Info/Xing frame, which describes only its own file.
qint64 Mp3AudioStart(const QByteArray &head);

// Appends one open piece's audio frames, without its Info/Xing frame, to output.
bool AppendMp3Audio(class QFile &piece, class QFile &output);

// The frames of the MP3 audio in a file from byte `from` to its end, read
// through descriptor: for each of the ascending seconds, the start of the frame
// that holds it and that frame's own start in seconds. Empty when the bytes are
// no run of Layer III frames.
struct Mp3Cut
{
    qint64 offset = 0;
    double seconds = 0;
};
QList<Mp3Cut> Mp3CutPoints(int descriptor, qint64 from, const QList<double> &seconds, double *totalSeconds);
