// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/contract/book.h"

#include <QFile>
#include <QFileInfo>

namespace {

QByteArray readAll(const QString &path)
{
    // A missing or unreadable file gives empty bytes, not an error.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Built once, on the first call. Row order matters: InputFormatOf() tries the rows in order and
// falls back to the first.
const QList<InputFormat> &InputFormats()
{
    // MOBI 6, KF8 (AZW3), hybrid and PalmDOC books all go through the MOBI converter.
    static const QList<InputFormat> formats = {
        {QStringLiteral("MOBI"),
         {QStringLiteral("*.mobi"), QStringLiteral("*.azw3"), QStringLiteral("*.azw"),
          QStringLiteral("*.prc")},
         QStringLiteral("mobi2html")},
        {QStringLiteral("EPUB"), {QStringLiteral("*.epub")}, QStringLiteral("epub2html")},
        {QStringLiteral("FB2"),
         {QStringLiteral("*.fb2"), QStringLiteral("*.fb2.zip")},
         QStringLiteral("fb22html")},
    };
    return formats;
}

const InputFormat &InputFormatOf(const QString &bookPath)
{
    const QString name = QFileInfo(bookPath).fileName();
    for (const InputFormat &format : InputFormats()) {
        for (const QString &pattern : format.patterns) {
            // mid(1) drops the "*". "*.fb2.zip" becomes ".fb2.zip", so "Book.FB2.ZIP" is claimed
            // by FB2, whatever its case.
            if (name.endsWith(pattern.mid(1), Qt::CaseInsensitive))
                return format;
        }
    }
    // A name no pattern matches goes to the MOBI converter.
    return InputFormats().front();
}

QString ReadableBookPatterns()
{
    QStringList patterns;
    for (const InputFormat &format : InputFormats())
        patterns << format.patterns;
    return patterns.join(QLatin1Char(' '));
}

QString ConverterCopyName(const InputFormat &format)
{
    return format.converter + QStringLiteral("-converter");
}

ConvertedBook ConvertedBook::of(const QString &bookPath, const QString &outputFolder)
{
    const QString name = QFileInfo(bookPath).fileName();
    // The last dot marks the extension. "a.fb2.zip" keeps "a.fb2" as its stem, and dot > 0 leaves
    // a name starting with its only dot, ".book", whole.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = outputFolder + QLatin1Char('/') + (dot > 0 ? name.left(dot) : name);
    return {stem + QLatin1String(converter::kHtmlExtension),
            stem + QLatin1String(converter::kMetadataExtension),
            stem + QLatin1String(converter::kCoverExtension)};
}

BookMetadata BookMetadata::read(const ConvertedBook &book)
{
    BookMetadata metadata;
    // One key=value pair per line.
    for (const QString &line : QString::fromUtf8(readAll(book.metadata)).split(QLatin1Char('\n'))) {
        // The key is the text before the first '='. section(1) keeps any later '=' in the value,
        // so "title=A=B" gives "A=B". A line without '=' has an empty value.
        const QString key = line.section(QLatin1Char('='), 0, 0);
        const QString value = line.section(QLatin1Char('='), 1);
        // A repeated scalar key keeps its last value. Subjects are trimmed, blanks are skipped,
        // and at most kMostSubjects are kept. Non-empty missing entries all accumulate.
        if (key == QLatin1String(converter::kTitleKey))
            metadata.title = value;
        else if (key == QLatin1String(converter::kAuthorKey))
            metadata.author = value;
        else if (key == QLatin1String(converter::kPublisherKey))
            metadata.publisher = value;
        else if (key == QLatin1String(converter::kDateKey))
            metadata.date = value;
        else if (key == QLatin1String(converter::kLanguageKey))
            metadata.language = value;
        else if (key == QLatin1String(converter::kSeriesKey))
            metadata.series = value;
        else if (key == QLatin1String(converter::kSeriesIndexKey))
            metadata.seriesIndex = value;
        else if (key == QLatin1String(converter::kSubjectKey) && !value.trimmed().isEmpty() &&
                 metadata.subjects.size() < converter::kMostSubjects)
            metadata.subjects << value.trimmed();
        else if (key == QLatin1String(converter::kMissingKey) && !value.isEmpty())
            metadata.missing << value;
    }
    // The cover file is read whole; without one, the cover is empty.
    metadata.cover = readAll(book.cover);
    return metadata;
}
