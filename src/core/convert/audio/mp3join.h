// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>

// The size of an ID3v2 tag at the start of these bytes, header included; 0 without one.
qint64 Id3v2TagSize(const QByteArray &head);

// Where the audio frames of an MP3 file begin: after an ID3v2 tag and after the
// encoder's leading Info/Xing frame, which describes only its own file.
qint64 Mp3AudioStart(const QByteArray &head);

// Appends one open piece's audio frames, without its Info/Xing frame, to output.
bool AppendMp3Audio(class QFile &piece, class QFile &output);
