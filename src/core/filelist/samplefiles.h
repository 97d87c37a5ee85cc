// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

inline const QString kScrambleKey = QStringLiteral("tamarack");

// Byte-wise scrambling of the sample record: each byte a, key byte b gives a + b,
// wrapped into 1..255. Every byte of the plain text must lie in 1..255.
QByteArray ScrambleBytes(const QByteArray &plain, const QByteArray &key);
QByteArray UnscrambleBytes(const QByteArray &scrambled, const QByteArray &key);
// The same over the UTF-8 bytes of a text; the scrambled form holds one character
// per byte (codes 1 to 255), which is how it is stored.
QString ScrambleText(const QString &text, const QString &key);
QString UnscrambleText(const QString &text, const QString &key);

// Records the paths of the files in appFolder/Samples under "Snapshot".
Result<void> BuildSampleSnapshot(const QString &appFolder);

// Appends every recorded sample that still exists and is not listed yet. Without
// a record (a settings store that cannot be written never keeps one) the files of
// appFolder/Samples are the samples.
void AddRecordedSamples(const QString &appFolder, const std::function<QStringList()> &listEntries,
                        const std::function<void(const QString &)> &append);

inline const QString kOpenSamplesQuestion =
    QStringLiteral("Would you like this software to open the folder where these sample files are stored (so "
                   "that you can view them before working with them)?");
