// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/text/returndocumentstring.h"

#include "core/base/pathutils.h"
#include "core/base/shellandwait.h"

#include <QFileInfo>

void CopyConverters(const QString &appFolder, const QString &folder)
{
    for (const InputFormat &format : InputFormats())
        CopyFiles(appFolder + QLatin1Char('/') + format.converter,
                  folder + QLatin1Char('/') + ConverterCopyName(format));
}

Result<ExtractedText> ReturnDocumentString(const QString &bookPath, const QString &work,
                                           StageContext &context, const ScriptOptions &options)
{
    ErrorTrap trap(context,
                   ErrorLocationTag(QStringLiteral("Mobi1"), QStringLiteral("ReturnDocumentString")));
    ExtractedText result;
    QString reason; // why no text came out; empty while it did
    ProcessOutcome converter;
    const InputFormat &format = InputFormatOf(bookPath);
    const QString program = work + QLatin1Char('/') + ConverterCopyName(format);
    const QString outputFolder = work + QLatin1Char('/') + format.converter;
    const ConvertedBook converted = ConvertedBook::of(bookPath, outputFolder);
    // What an earlier book of the same name left must not pass for this one's.
    DeleteFileRobust(converted.metadata);
    DeleteFileRobust(converted.cover);
    trap.step(100, [&] {
        converter = ShellAndWait(program, {bookPath, outputFolder}, context, kConverterTimeLimitMs);
    });
    const QString &html = converted.html;
    trap.setLine(102);
    if (!FileExistsStrict(html)) {
        if (converter.startFailed)
            return Failed(QStringLiteral("the converter %1 could not be started: %2")
                              .arg(program, converter.lastErrorLine));
        if (!converter.lastErrorLine.isEmpty())
            return Failed(converter.lastErrorLine);
        return Failed(QStringLiteral("the converter wrote no text"));
    }
    // Reading the HTML takes some twelve times its size in memory: a book larger
    // than any converter hands over (a MOBI holds more) is refused before that.
    if (QFileInfo(html).size() > converter::kLargestHtml) {
        DeleteFileRobust(converted.html);
        DeleteFileRobust(converted.metadata);
        DeleteFileRobust(converted.cover);
        return Failed(QString::fromLatin1(converter::kTooLargeReason));
    }
    result.metadata = BookMetadata::read(converted);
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
        result.leftOut.unreadable = result.metadata.missing;
        result.printed = script->printed();
        return {};
    });
    trap.step(110, [&]() -> Result<void> {
        const QString textFile = work + QStringLiteral("/output.txt");
        if (const Result<void> written = WriteTextFile(result.text, textFile); !written) {
            reason = QStringLiteral("the book's text could not be written: ") + written.reason();
            return written;
        }
        if (const Result<void> written = WriteChapterStarts(textFile, result.chapters); !written) {
            reason = QStringLiteral("the book's chapters could not be written: ") + written.reason();
            return written;
        }
        return {};
    });
    trap.step(114, [&] {
        DeleteFileRobust(converted.html);
        DeleteFileRobust(converted.metadata);
        DeleteFileRobust(converted.cover);
    });
    if (reason.isEmpty() && result.text.trimmed().isEmpty())
        reason = QStringLiteral("no text found in the book");
    if (!reason.isEmpty())
        return Failed(reason);
    return result;
}
