// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/text/cuttextfile.h"

#include "core/base/pathutils.h"
#include "core/convert/contract/speechtext.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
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
        // Control characters, and the invisible joiners and spaces some editions
        // set between a stop and an ellipsis (eSpeak NG says "dot" there).
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x200B || code == 0x2060 ||
            code == 0xFEFF)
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
    auto fail = [&](const QString &description) -> Result<void> {
        problem = description;
        return Failed(description);
    };
    if (!trap.step(120, [&]() -> Result<void> {
            if (!input.open(QIODevice::ReadOnly))
                return fail(QStringLiteral("File not found: ") + path);
            return {};
        }))
        return failed(problem);

    // The chapter starts beside the input go to the pieces they fall in, counted
    // from each piece's start.
    const QList<ChapterStart> chapterStarts = ReadChapterStarts(path);
    qsizetype nextStart = 0;    // the first of chapterStarts not yet placed
    qsizetype inputCounted = 0; // code points of the input before the current line
    QMap<int, QList<ChapterStart>> pieceChapters;
    qsizetype pieceChars = 0;

    int piece = 1;
    int lineCount = 1;
    qint64 charCount = 0;
    std::unique_ptr<QFile> output;
    auto openPiece = [&]() -> Result<void> {
        output = std::make_unique<QFile>(PieceFileName(stem, piece, QStringLiteral(".txt")));
        if (!output->open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(QStringLiteral("Path/File access error: ") + output->fileName());
        return {};
    };
    auto closePiece = [&]() -> Result<void> {
        output->close();
        if (output->error() != QFileDevice::NoError)
            return fail(QStringLiteral("Disk full or write error: ") + output->fileName());
        return {};
    };
    if (!trap.step(130, openPiece))
        return failed(problem);

    QElapsedTimer sincePump;
    sincePump.start();
    trap.setLine(136);
    while (!input.atEnd()) {
        QString line;
        qsizetype inputLength = 0; // the line's code points as the input has it
        const bool read = trap.step(138, [&]() -> Result<void> {
            QByteArray bytes = input.readLine();
            if (bytes.isEmpty() && input.error() != QFileDevice::NoError)
                return fail(QStringLiteral("Input past end of file: ") + path);
            if (bytes.endsWith('\n'))
                bytes.chop(1);
            if (bytes.endsWith('\r'))
                bytes.chop(1);
            line = QString::fromUtf8(bytes);
            inputLength = CodePoints(line);
            line.remove(QStringLiteral("&#xa0;"));
            line = CleanSpeechText(line);
            return {};
        });
        if (!read)
            return failed(problem);
        const bool written = trap.step(140, [&]() -> Result<void> {
            // Each line keeps its own line break, so the last word of a line and the
            // first of the next stay two words.
            const QByteArray bytes = line.toUtf8() + '\n';
            if (output->write(bytes) != bytes.size())
                return fail(QStringLiteral("Disk full or write error: ") + output->fileName());
            return {};
        });
        if (!written)
            return failed(problem);
        const qsizetype spokenLength = CodePoints(line);
        for (; nextStart < chapterStarts.size() &&
               chapterStarts[nextStart].offset <= inputCounted + inputLength;
             ++nextStart) {
            const qsizetype column = std::max<qsizetype>(0, chapterStarts[nextStart].offset - inputCounted);
            pieceChapters[piece].append(
                {pieceChars + std::min(column, spokenLength), chapterStarts[nextStart].title});
        }
        inputCounted += inputLength + 1;
        pieceChars += spokenLength + 1;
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
        DeleteFileRobust(ChaptersFileOf(path));
    });
    // Every piece gets its chapters file, empty when none starts in it, so no file
    // of an earlier book of the run speaks for this one.
    for (int k = 1; k <= piece; ++k) {
        if (const Result<void> written =
                WriteChapterStarts(PieceFileName(stem, k, QStringLiteral(".txt")), pieceChapters.value(k));
            !written)
            return written.problem();
    }
    return piece;
}
