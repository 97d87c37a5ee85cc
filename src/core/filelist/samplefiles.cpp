// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/filelist/samplefiles.h"

#include "core/base/pathutils.h"
#include "core/base/settingsstore.h"
#include "core/filelist/folderscan.h"

// Adds the key, repeated over the plain bytes, byte by byte. It wraps by 255 rather than 256 so
// that results stay in 1..255: 200 plus 100 is 300, stored as 45. The key must not be empty, as
// its length divides the index.
QByteArray ScrambleBytes(const QByteArray &plain, const QByteArray &key)
{
    QByteArray result(plain.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < plain.size(); ++i) {
        int v = static_cast<unsigned char>(plain[i]) + static_cast<unsigned char>(key[i % key.size()]);
        if (v > 255)
            v -= 255;
        result[i] = static_cast<char>(v);
    }
    return result;
}

QByteArray UnscrambleBytes(const QByteArray &scrambled, const QByteArray &key)
{
    QByteArray result(scrambled.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < scrambled.size(); ++i) {
        int v = static_cast<unsigned char>(scrambled[i]) - static_cast<unsigned char>(key[i % key.size()]);
        // Undoes the wrap: 45 minus 100 is -55, which plus 255 gives back 200.
        if (v <= 0)
            v += 255;
        result[i] = static_cast<char>(v);
    }
    return result;
}

QString ScrambleText(const QString &text, const QString &key)
{
    // Latin-1 maps each scrambled byte to one character, and UnscrambleText's toLatin1 gives the
    // same bytes back before the UTF-8 text is rebuilt.
    return QString::fromLatin1(ScrambleBytes(text.toUtf8(), key.toUtf8()));
}

QString UnscrambleText(const QString &text, const QString &key)
{
    return QString::fromUtf8(UnscrambleBytes(text.toLatin1(), key.toUtf8()));
}

Result<void> BuildSampleSnapshot(const QString &appFolder)
{
    const QString sampleFolder = appFolder + QStringLiteral("/Samples");
    const Result<QStringList> names = ListFilesInFolder(sampleFolder, QStringLiteral("*.*"));
    if (!names)
        return names.problem();
    QStringList paths;
    for (const QString &name : names.value())
        paths << sampleFolder + QLatin1Char('/') + name;
    // Paths are joined with "|", which AddRecordedSamples splits on again.
    return SettingsStore::SaveSetting(SettingsStore::Key::kSnapshot,
                                      ScrambleText(paths.join(QLatin1Char('|')), kScrambleKey));
}

void AddRecordedSamples(const QString &appFolder, const std::function<QStringList()> &listEntries,
                        const std::function<void(const QString &)> &append)
{
    const QString record =
        UnscrambleText(SettingsStore::GetSetting(SettingsStore::Key::kSnapshot), kScrambleKey);
    // An empty setting gives no paths rather than one empty path.
    QStringList paths = record.isEmpty() ? QStringList() : record.split(QLatin1Char('|'));
    if (paths.isEmpty()) {
        const QString sampleFolder = appFolder + QStringLiteral("/Samples");
        // An unreadable Samples folder has no samples to offer.
        const Result<QStringList> names = ListFilesInFolder(sampleFolder, QStringLiteral("*.*"));
        for (const QString &name : names ? names.value() : QStringList())
            paths << sampleFolder + QLatin1Char('/') + name;
    }
    for (const QString &path : paths) {
        // listEntries is asked again for every path rather than once; a path already listed or no
        // longer on disk is passed over.
        if (FileExistsSafe(path) && !ListContainsText(listEntries(), path))
            append(path);
    }
}
