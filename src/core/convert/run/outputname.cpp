// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/run/outputname.h"

#include "core/base/pathutils.h"
#include "core/convert/audio/outputformats.h"

#include <QDir>

// The name is the book's file name with its extension replaced by the output format's, and it goes
// either into folderText or into the book's own folder.
QString OutputMp3Path(const QString &bookPath, bool saveToFolder, const QString &folderText)
{
    const QString name = StripExtension(FileNameOfPath(bookPath)) + BookOutputFormat().extension();
    const QString result = (saveToFolder ? folderText : FolderOfPath(bookPath)) + QLatin1Char('/') + name;
    // A doubled leading separator means nothing here; keep the path plain.
    return QDir::cleanPath(NormalizeBackslashes(result));
}

QString UnusedMp3Name(const QString &mp3, const QSet<QString> &written)
{
    if (!written.contains(mp3))
        return mp3;
    const QString stem = StripExtension(mp3);
    // The loop always ends, since written is finite. For example, with "a.mp3" and "a (2).mp3"
    // written, n=2 is taken and "a (3).mp3" is returned.
    for (int n = 2;; ++n) {
        const QString candidate = stem + QStringLiteral(" (%1)").arg(n) + BookOutputFormat().extension();
        if (!written.contains(candidate))
            return candidate;
    }
}
