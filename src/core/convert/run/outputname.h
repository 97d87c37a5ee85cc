// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSet>
#include <QString>

// Where the MP3 of the book at bookPath goes: the chosen folder, or beside the book
// (also when neither place is chosen).
QString OutputMp3Path(const QString &bookPath, bool saveToFolder, const QString &folderText);

// "book.mp3", else "book (2).mp3", "book (3).mp3", ...: the first name not among
// those written.
QString UnusedMp3Name(const QString &mp3, const QSet<QString> &written);
