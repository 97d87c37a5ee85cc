// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/text/returndocumentstring.h"

#include "core/base/pathutils.h"
#include "core/base/shellandwait.h"
#include "core/convert/audio/wavtomp3.h"

#include <algorithm>

QString MissingToolMessage(const QString &appFolder)
{
    if (LameProgram().isEmpty())
        return QStringLiteral(
            "The MP3 encoder LAME (the program \"lame\") is not installed, so no book can be "
            "converted.\r\n\r\nPlease install the Debian package \"lame\" and try again.");
    if (!FileExistsStrict(appFolder + QStringLiteral("/mobi2html")))
        return QStringLiteral("The book converter \"mobi2html\" is missing from ") + appFolder +
               QStringLiteral(", so no book can be converted.\r\n\r\nPlease reinstall Narravox.");
    if (!FileExistsStrict(appFolder + QStringLiteral("/narravox-speak")))
        return QStringLiteral("The speech program \"narravox-speak\" is missing from ") + appFolder +
               QStringLiteral(", so no book can be converted.\r\n\r\nPlease reinstall Narravox.");
    return QString();
}

QString ChapterLines(const QString &text, const QList<ChapterStart> &chapters)
{
    // The starts come in text order: lines are counted once, as they go by.
    QStringList lines;
    qsizetype line = 0;
    qsizetype lineStart = 0;
    qsizetype counted = 0;
    for (const ChapterStart &chapter : chapters) {
        const qsizetype offset = std::clamp(chapter.offset, counted, text.size());
        for (; counted < offset; ++counted) {
            if (text[counted] == QLatin1Char('\n')) {
                ++line;
                lineStart = counted + 1;
            }
        }
        lines
            << QStringLiteral("%1\t%2\t%3").arg(line).arg(offset - lineStart).arg(chapter.title.simplified());
    }
    return lines.join(QLatin1Char('\n'));
}

Result<ExtractedText> ReturnDocumentString(const QString &bookPath, const QString &work,
                                           StageContext &context, const ScriptOptions &options)
{
    ErrorTrap trap(context,
                   ErrorLocationTag(QStringLiteral("Mobi1"), QStringLiteral("ReturnDocumentString")));
    ExtractedText result;
    QString reason; // why no text came out; empty while it did
    ProcessOutcome converter;
    // What an earlier book of the same name left must not pass for this one's.
    const QString earlier = work + QStringLiteral("/mobi2html/") + StripExtension(FileNameOfPath(bookPath));
    DeleteFileRobust(earlier + QStringLiteral(".meta"));
    DeleteFileRobust(earlier + QStringLiteral(".cover"));
    trap.step(100, [&] {
        converter =
            ShellAndWait(work + QLatin1Char('/') + kConverterName,
                         {bookPath, work + QStringLiteral("/mobi2html")}, context, kConverterTimeLimitMs);
    });
    const QString html = work + QStringLiteral("/mobi2html/") + StripExtension(FileNameOfPath(bookPath)) +
                         QStringLiteral(".html");
    trap.setLine(102);
    if (!FileExistsStrict(html)) {
        if (converter.startFailed)
            return Failed(QStringLiteral("the converter %1 could not be started: %2")
                              .arg(work + QLatin1Char('/') + kConverterName, converter.lastErrorLine));
        if (!converter.lastErrorLine.isEmpty())
            return Failed(converter.lastErrorLine);
        return Failed(QStringLiteral("the converter wrote no text"));
    }
    const QString stem = StripExtension(html);
    result.metadata = BookMetadata::read(stem);
    // A failed read or write is reported and named in the reason: it is no empty book.
    trap.step(108, [&]() -> Result<void> {
        // The book's own language, where it declares one, decides how it is read.
        ScriptOptions bookOptions = options;
        const QString declared = NormalizedLanguage(result.metadata.language);
        if (!declared.isEmpty())
            bookOptions.language = declared;
        const Result<BookScript> script = ReadBookScript(html, bookOptions);
        if (!script) {
            reason = QStringLiteral("the converted book could not be read: ") + script.reason();
            return script.problem();
        }
        result.text = script->speechText(&result.chapters);
        result.leftOut = script->leftOut;
        result.printed = script->printed();
        return {};
    });
    trap.step(110, [&] {
        // The path utilities report by throwing, for the step; the reason is noted
        // on the way.
        auto write = [&](const QString &what, const QString &text, const QString &file) {
            try {
                WriteTextFile(text, file);
            } catch (const Failure &failure) {
                reason = what + failure.description();
                throw;
            }
        };
        write(QStringLiteral("the book's text could not be written: "), result.text,
              work + QStringLiteral("/output.txt"));
        write(QStringLiteral("the book's chapters could not be written: "),
              ChapterLines(result.text, result.chapters), work + QStringLiteral("/output.chapters"));
    });
    trap.step(114, [&] {
        DeleteFileRobust(html);
        DeleteFileRobust(stem + QStringLiteral(".meta"));
        DeleteFileRobust(stem + QStringLiteral(".cover"));
    });
    if (reason.isEmpty() && result.text.trimmed().isEmpty())
        reason = QStringLiteral("no text found in the book");
    if (!reason.isEmpty())
        return Failed(reason);
    return result;
}
