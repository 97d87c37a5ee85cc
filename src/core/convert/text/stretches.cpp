// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/text/stretches.h"

#include "core/base/pathutils.h"
#include "core/convert/contract/speechtext.h"

#include <QFile>

namespace {

// Truncates before writing, so a stretch written again by a later cut keeps nothing of its earlier
// text. A short write or a failed flush counts as failure, with Qt's error text in the reason.
Result<void> writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.flush())
        return Failed(QStringLiteral("%1 could not be written (%2)").arg(path, file.errorString()));
    return {};
}

} // namespace

int StretchCharacters(int rate)
{
    // Scales 4000 characters at rate 0 by how much faster the rate speaks: a rate with twice the
    // words per minute of rate 0 gives 8000. Multiplying first keeps the integer division from
    // losing the fraction.
    return 4000 * WordsPerMinute(rate) / WordsPerMinute(0);
}

Result<QStringList> CutIntoStretches(const QString &pieceText, int characters)
{
    QFile input(pieceText);
    if (!input.open(QIODevice::ReadOnly))
        return Failed(QStringLiteral("%1 could not be read (%2)").arg(pieceText, input.errorString()));
    QString text = QString::fromUtf8(input.readAll());
    input.close();
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1); // every line ends in a line break; the last is no line of its own
    const QString stem = StripExtension(pieceText);
    const QList<ChapterStart> starts = ReadChapterStarts(pieceText);

    QStringList stretches;
    QByteArray lines;
    qsizetype stretchStart = 0; // in code points of the piece, as the chapter starts count
    qsizetype offset = 0;
    qsizetype stretchCharacters = 0;
    // Writes the lines gathered so far as the next stretch, numbered from 1 in three digits (the
    // third is "-003"). It carries the chapter starts that fall inside it, shifted to its own
    // start. Only the last stretch takes every start from stretchStart on, so a start lying at the
    // very end of the piece is kept.
    auto close = [&](bool last) -> Result<void> {
        const QString name = stem + QStringLiteral("-%1").arg(stretches.size() + 1, 3, 10, QLatin1Char('0'));
        QList<ChapterStart> chapters;
        for (const ChapterStart &start : starts) {
            if (start.offset >= stretchStart && (start.offset < offset || last))
                chapters.append({start.offset - stretchStart, start.title});
        }
        if (const Result<void> written = writeAll(name + QStringLiteral(".txt"), lines); !written)
            return written;
        if (const Result<void> written = WriteChapterStarts(name + QStringLiteral(".txt"), chapters);
            !written)
            return written;
        stretches << name + QStringLiteral(".txt");
        lines.clear();
        stretchStart = offset;
        stretchCharacters = 0;
        return {};
    };
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        lines += line.toUtf8() + '\n';
        // offset counts code points plus the line break, matching the chapter starts, while
        // stretchCharacters counts UTF-16 units.
        offset += CodePoints(line) + 1;
        stretchCharacters += line.size();
        if (PauseOfLine(line) >= 0 && stretchCharacters >= characters) {
            if (const Result<void> closed = close(false); !closed)
                return closed.problem();
        }
    }
    // An empty piece still splits into one empty line, so a cut that succeeds gives at least one
    // stretch.
    if (!lines.isEmpty() || stretches.isEmpty()) {
        if (const Result<void> closed = close(true); !closed)
            return closed.problem();
    }
    return stretches;
}
