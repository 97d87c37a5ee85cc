// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/result.h"
#include "core/convert/contract/book.h"
#include "core/convert/contract/outputformat.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The size of the ID3v2 tag at the start of an MP3 file, header included; 0 without one.
qint64 Id3TagSize(const QString &mp3);
qint64 Id3TagSize(int descriptor);

// The chapter marks an MP3's tag holds, in the order of its table of contents.
QList<BookChapter> ReadBookChapters(const QString &mp3);

// Writes the book's tags into an MP3 as an ID3v2.3 tag: title and album (the
// title, else fallbackTitle), artist and album artist (the author), publisher,
// year, language, genre "Audiobook", the narrator as composer, the series and
// its part as TXXX "SERIES" and "SERIES-PART", the length (TLEN) and the front
// cover. Version 2.3 because it is the one every common player reads (Windows'
// own players and many car and portable players do not read 2.4). Items the
// book lacks are left out.
// Chapters become ID3v2 CHAP frames (title and start time, each ending where the
// next starts, the last at totalSeconds) under one ordered CTOC table of
// contents (tables of 255 under it for more chapters). Fails with what went wrong.
Result<void> WriteBookTags(const QString &mp3, const BookMetadata &metadata, const QString &fallbackTitle,
                           const QList<BookChapter> &chapters = {}, double totalSeconds = 0);
// The same, through an MP3 file open for reading and writing (descriptor stays
// open and is the caller's); name says which file in messages.
// A file that is one track of the book (track) takes its chapter's title as
// title (the book's stays the album) and its place as track number "n/N".
Result<void> WriteBookTags(int descriptor, const QString &name, const BookMetadata &metadata,
                           const QString &fallbackTitle, const QList<BookChapter> &chapters = {},
                           double totalSeconds = 0, const BookTrack *track = nullptr);
