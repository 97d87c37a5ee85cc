/*
 * Runs the converter program on a book into a mobi2html folder of the work folder, reads back the
 * HTML it leaves as plain text, saves that text as output.txt and deletes the HTML. Each step runs
 * under an ErrorTrap that tags where it was.
 */
#include "core/convert/returndocumentstring.h"

#include "core/base/pathutils.h"
#include "core/convert/htmldocument.h"
#include "core/convert/shellandwait.h"

ExtractedText ReturnDocumentString(const QString &bookPath, const QString &work, StageContext &context)
{
    ErrorTrap trap(context,
                   ErrorLocationTag(QStringLiteral("Mobi1"), QStringLiteral("ReturnDocumentString")));
    ExtractedText result;
    ProcessOutcome converter;
    trap.step(100, [&] {
        converter = ShellAndWait(work + QLatin1Char('/') + kConverterName,
                                 {bookPath, work + QStringLiteral("/mobi2html")}, context);
    });
    const QString html = work + QStringLiteral("/mobi2html/") + StripExtension(FileNameOfPath(bookPath)) +
                         QStringLiteral(".html");
    trap.setLine(102);
    // The converter writes its HTML last, so the file's presence alone means success. The reason
    // given, in order: it could not start, its last error line, or a general one.
    if (!FileExistsStrict(html)) {
        if (converter.startFailed)
            result.reason = QStringLiteral("the converter could not be started");
        else if (!converter.lastErrorLine.isEmpty())
            result.reason = converter.lastErrorLine;
        else
            result.reason = QStringLiteral("the converter wrote no text");
        return result;
    }
    trap.step(108, [&] { result.text = HtmlInnerText(html); });
    trap.step(110, [&] { WriteTextFile(result.text, work + QStringLiteral("/output.txt")); });
    trap.step(114, [&] { DeleteFileRobust(html); });
    // Text that is only blanks is still returned, with a reason beside it.
    if (result.text.trimmed().isEmpty())
        result.reason = QStringLiteral("no text found in the book");
    return result;
}
