// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/text/cuttextfile.h"

#include "core/base/pathutils.h"
#include "core/convert/text/bookscript.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QMultiMap>
#include <memory>

namespace {

constexpr int kPumpIntervalMs = 30;

} // namespace

PieceLimits PieceLimitsForRate(int rate)
{
    if (rate < 0)
        return {1300 + 125 * rate, (500 + 45 * rate) * 1024};
    return {1300, 500 * 1024};
}

QString PieceFileName(const QString &stem, int piece, const QString &extension)
{
    return stem + QStringLiteral("%1").arg(piece, 3, 10, QLatin1Char('0')) + extension;
}

QString CleanSpeechText(const QString &text)
{
    // A pause line of the book's script passes as it is.
    if (PauseOfLine(text) >= 0)
        return text;
    QString result = text;
    for (QChar &c : result) {
        const char16_t code = c.unicode();
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
            c = QLatin1Char(' ');
        else if (code == '[' || code == '{')
            c = QLatin1Char('(');
        else if (code == ']' || code == '}')
            c = QLatin1Char(')');
        else if (QStringView(u"*_|~^\\#\u2020\u2021").contains(c))
            c = QLatin1Char(' ');
    }
    return result;
}

Result<int> CutTextFileFSO(const QString &path, int rate, StageContext &context)
{
    ErrorTrap trap(context, ErrorLocationTag(QStringLiteral("Speak"), QStringLiteral("CutTextFileFSO")));
    // The first failure ends the cut: a piece with a line missing, or a book with
    // its end missing, must not pass for the whole text.
    auto failed = [](const QString &description) { return Failed(description); };
    PieceLimits limits{1300, 500 * 1024};
    trap.step(108, [&] { limits = PieceLimitsForRate(rate); });
    const QString stem = StripExtension(path);

    QFile input(path);
    QString problem;
    auto fail = [&](const QString &description) {
        problem = description;
        throw Failure(description);
    };
    if (!trap.step(120, [&] {
            if (!input.open(QIODevice::ReadOnly))
                fail(QStringLiteral("File not found: ") + path);
        }))
        return failed(problem);

    // Chapter starts travel beside the text: "line<TAB>column<TAB>title" for the
    // input, "offset<TAB>title" (characters into the piece) for each piece.
    QMap<qint64, QList<QPair<qsizetype, QString>>> chapterStarts; // line -> starts, in text order
    {
        QFile chapters(stem + QStringLiteral(".chapters"));
        if (chapters.open(QIODevice::ReadOnly)) {
            for (const QString &line : QString::fromUtf8(chapters.readAll()).split(QLatin1Char('\n'))) {
                QString entry = line;
                if (entry.endsWith(QLatin1Char('\r')))
                    entry.chop(1);
                const QStringList fields = entry.split(QLatin1Char('\t'));
                if (fields.size() == 3)
                    chapterStarts[fields[0].toLongLong()].append({fields[1].toLongLong(), fields[2]});
            }
        }
    }
    QMap<int, QStringList> pieceChapters;
    qint64 lineNumber = 0;
    qsizetype pieceChars = 0;

    int piece = 1;
    int lineCount = 1;
    qint64 charCount = 0;
    std::unique_ptr<QFile> output;
    auto openPiece = [&] {
        output = std::make_unique<QFile>(PieceFileName(stem, piece, QStringLiteral(".txt")));
        if (!output->open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail(QStringLiteral("Path/File access error: ") + output->fileName());
    };
    auto closePiece = [&] {
        output->close();
        if (output->error() != QFileDevice::NoError)
            fail(QStringLiteral("Disk full or write error: ") + output->fileName());
    };
    if (!trap.step(130, openPiece))
        return failed(problem);

    QElapsedTimer sincePump;
    sincePump.start();
    trap.setLine(136);
    while (!input.atEnd()) {
        QString line;
        const bool read = trap.step(138, [&] {
            QByteArray bytes = input.readLine();
            if (bytes.isEmpty() && input.error() != QFileDevice::NoError)
                fail(QStringLiteral("Input past end of file: ") + path);
            if (bytes.endsWith('\n'))
                bytes.chop(1);
            if (bytes.endsWith('\r'))
                bytes.chop(1);
            line = QString::fromUtf8(bytes);
            line.remove(QStringLiteral("&#xa0;"));
            line = CleanSpeechText(line);
        });
        if (!read)
            return failed(problem);
        const bool written = trap.step(140, [&] {
            // Each line keeps its own line break, so the last word of a line and the
            // first of the next stay two words.
            const QByteArray bytes = line.toUtf8() + '\n';
            if (output->write(bytes) != bytes.size())
                fail(QStringLiteral("Disk full or write error: ") + output->fileName());
        });
        if (!written)
            return failed(problem);
        // eSpeak NG counts positions in code points, not in UTF-16 units.
        const auto codePoints = [](QStringView text) { return qsizetype(text.toUcs4().size()); };
        for (const auto &start : chapterStarts.value(lineNumber)) {
            pieceChapters[piece] << QStringLiteral("%1\t%2")
                                        .arg(pieceChars + codePoints(QStringView(line).left(
                                                              std::min(start.first, line.size()))))
                                        .arg(start.second);
        }
        ++lineNumber;
        pieceChars += codePoints(line) + 1;
        charCount += line.size();
        ++lineCount;
        if (lineCount >= limits.lines || charCount >= limits.characters) {
            ++piece;
            if (!trap.step(152, closePiece) || !trap.step(154, openPiece))
                return failed(problem);
            pieceChars = 0;
            lineCount = 1;
            charCount = 0;
        }
        if (sincePump.elapsed() >= kPumpIntervalMs) {
            context.pump();
            sincePump.restart();
        }
    }
    if (!trap.step(168, closePiece))
        return failed(problem);
    trap.step(172, [&] { input.close(); });
    trap.step(176, [&] {
        DeleteFileRobust(path);
        DeleteFileRobust(stem + QStringLiteral(".chapters"));
    });
    // Every piece gets its chapters file, empty when none starts in it, so no file
    // of an earlier book of the run speaks for this one. They serve the tags only.
    for (int k = 1; k <= piece; ++k) {
        QFile out(PieceFileName(stem, k, QStringLiteral(".chapters")));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(pieceChapters.value(k).join(QLatin1Char('\n')).toUtf8());
    }
    return piece;
}
