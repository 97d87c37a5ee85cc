// SPDX-License-Identifier: GPL-3.0-or-later
// The converter as a black box: exit code, standard error and the HTML it writes.
#include "mobiwriter.h"
#include "support/fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

// Result of one converter run: its exit code, whether the process ended normally or crashed, and
// its standard error with surrounding whitespace removed.
struct Run
{
    int exitCode;
    QProcess::ExitStatus status;
    QString error;
};

// Starts the converter with the book and the output folder as its two arguments, waits for it,
// then collects the result. The trimmed error lets tests check that a refusal is exactly one line,
// since a trailing newline is stripped before the check.
Run convert(const QString &book, const QString &outDir)
{
    QProcess process;
    process.start(QStringLiteral(NARRAVOX_APP_DIR "/mobi2html"), {book, outDir});
    // The wait is capped at 120000 ms (two minutes), so a converter that hangs fails its test
    // instead of stalling the whole suite.
    process.waitForFinished(120000);
    return {process.exitCode(), process.exitStatus(),
            QString::fromUtf8(process.readAllStandardError()).trimmed()};
}

// Returns an empty string when the file cannot be opened, so a missing output makes the later
// contains() or QCOMPARE checks fail rather than abort. It also reads the .meta and .rawml files,
// not only HTML.
QString readHtml(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// All tests share one temporary directory for their lifetime. Each writes under its own subfolder,
// but fixed names such as bad.mobi and variant.mobi are overwritten from one data row or variant
// to the next.
class Mobi2HtmlTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // An empty expectedText marks a book the converter must refuse, and reason is then text its
    // error must contain. For accepted books, reason stays empty and is not checked.
    void sharedBooks_data()
    {
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("expectedText"); // empty: must be refused
        QTest::addColumn<QString>("reason");
        QTest::newRow("KF8 only") << "first-men-in-the-moon-kf8.azw3"
                                  << "Cavor"
                                  << "";
        QTest::newRow("hybrid") << "hound-of-the-baskervilles-hybrid.mobi"
                                << "Baskerville"
                                << "";
        QTest::newRow("MOBI 6") << "alice-in-wonderland-mobi6.mobi"
                                << "White Rabbit"
                                << "";
        QTest::newRow("CP1252 turned UTF-8") << "origin-of-species-cp1252.mobi"
                                             << "far as this\u2014we"
                                             << "";
        QTest::newRow("HUFF/CDIC") << "vishnu-sahasranaamam-huffcdic.mobi"
                                   << "Vishnu"
                                   << "";
        QTest::newRow("uncompressed hybrid") << "libmobi-uncompressed-hybrid.mobi"
                                             << "Libmobi"
                                             << "";
        QTest::newRow("PalmDOC prc") << "don-quixote-palmdoc.prc"
                                     << "Sancho"
                                     << "";
        QTest::newRow("French") << "calibre-quickstart-fr.mobi"
                                << "d\u00e9marrage"
                                << "";
        QTest::newRow("KF8 lorem") << "lorem-ipsum-kf8.azw3"
                                   << "Lorem ipsum dolor"
                                   << "";
        QTest::newRow("tiny") << "kfilemetadata-tiny.mobi"
                              << "sample PDF file"
                              << "";
        QTest::newRow("old DRM libmobi opens") << "libmobi-drm-v1.mobi"
                                               << "libmobi"
                                               << "";
        QTest::newRow("DRM with a key") << "libmobi-drm-v2-pid.mobi"
                                        << ""
                                        << "DRM-protected";
        QTest::newRow("damaged") << "corrupt-exth-record-length.mobi"
                                 << ""
                                 << "damaged";
        QTest::newRow("an EPUB") << "alice-in-wonderland.epub"
                                 << ""
                                 << "not a MOBI book";
    }
    void sharedBooks()
    {
        SKIP_WITHOUT_SHARED_BOOKS();
        QFETCH(QString, book);
        QFETCH(QString, expectedText);
        QFETCH(QString, reason);
        const QString out = m_dir.filePath(QStringLiteral("shared"));
        // The HTML name drops only the last suffix: "first-men-in-the-moon-kf8.azw3" written to
        // out gives out/first-men-in-the-moon-kf8.html.
        const QString html =
            out + QLatin1Char('/') + book.left(book.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".html");
        const Run run = convert(Fixtures::sharedBooks() + QLatin1Char('/') + book, out);
        QCOMPARE(run.status, QProcess::NormalExit);
        // A refusal must exit with 1, name its reason, fit on one line and leave no HTML behind.
        if (expectedText.isEmpty()) {
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.error.contains(reason), qPrintable(run.error));
            QVERIFY(!run.error.contains(QLatin1Char('\n')));
            QVERIFY(!QFile::exists(html));
        } else {
            QCOMPARE(run.exitCode, 0);
            const QString text = readHtml(html);
            QVERIFY(text.contains(QStringLiteral("<meta charset=\"utf-8\">")));
            QVERIFY2(text.contains(expectedText, Qt::CaseInsensitive), qPrintable(book));
            // U+FFFD is the Unicode replacement character, so its absence means no byte of the
            // text failed to decode.
            QVERIFY(!text.contains(QChar(0xFFFD)));
        }
    }

    void ownBooks()
    {
        // The output folder is three levels that do not exist yet, so the run only succeeds if the
        // converter creates the whole path.
        const QString out = m_dir.filePath(QStringLiteral("own/new/folder"));
        // The book's name has a space and two dots, and the second text mixes Latin, Cyrillic and
        // German characters to check that they come through as UTF-8.
        const QString book = Fixtures::writeMobi(m_dir.filePath(QStringLiteral("My Novel.part1.mobi")),
                                                 {QStringLiteral("It was a dark and stormy night."),
                                                  QStringLiteral("Caf\u00e9 \u0436 stra\u00dfe.")});
        QCOMPARE(convert(book, out).exitCode, 0);
        // Only ".mobi" is replaced: "My Novel.part1.mobi" becomes "My Novel.part1.html", with the
        // space and the inner dot kept.
        const QString html = readHtml(out + QStringLiteral("/My Novel.part1.html"));
        QVERIFY(html.contains(QStringLiteral("It was a dark and stormy night.")));
        QVERIFY(html.contains(QStringLiteral("Caf\u00e9 \u0436 stra\u00dfe.")));

        // A second book comes from mobiBytes with its last argument false and is written with
        // writeFile instead of writeMobi. It goes to the same output folder.
        Fixtures::writeFile(
            m_dir.filePath(QStringLiteral("plain.mobi")),
            Fixtures::mobiBytes(QStringLiteral("Plain"), {QStringLiteral("Uncompressed words.")}, false));
        QCOMPARE(convert(m_dir.filePath(QStringLiteral("plain.mobi")), out).exitCode, 0);
        QVERIFY(
            readHtml(out + QStringLiteral("/plain.html")).contains(QStringLiteral("Uncompressed words.")));
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // A well-formed book with 3000 'x' characters, cut short by two of the rows below.
        const QByteArray good = Fixtures::mobiBytes(QStringLiteral("Cut"), {QString(3000, QLatin1Char('x'))});
        QTest::newRow("empty file") << QByteArray() << "an empty file";
        QTest::newRow("text file") << QByteArray("just some words\n") << "not a MOBI book";
        // The first 60 bytes must be refused as not a MOBI book, while the first 120 bytes must be
        // refused as damaged. The converter's message depends on how much of the file survives.
        QTest::newRow("cut inside the header") << good.left(60) << "not a MOBI book";
        QTest::newRow("cut after the record list") << good.left(120) << "damaged";
        QTest::newRow("no text at all")
            << Fixtures::mobiBytes(QStringLiteral("Empty"), {}) << "no text found";
    }
    // Every row writes to the same bad.mobi and bad folder. The last check proves that no HTML is
    // left, even a partial one.
    void refusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString book = m_dir.filePath(QStringLiteral("bad.mobi"));
        Fixtures::writeFile(book, bytes);
        const Run run = convert(book, m_dir.filePath(QStringLiteral("bad")));
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.error.contains(reason), qPrintable(run.error));
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("bad/bad.html"))));
    }

    // The output path runs through a regular file, a-file, so no folder can be made there. The
    // error must start with the writing message rather than a message about the book.
    void unwritableOutput()
    {
        const QString book =
            Fixtures::writeMobi(m_dir.filePath(QStringLiteral("w.mobi")), {QStringLiteral("Words.")});
        Fixtures::writeFile(m_dir.filePath(QStringLiteral("a-file")), "x");
        const Run run = convert(book, m_dir.filePath(QStringLiteral("a-file/out")));
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.error.startsWith(QStringLiteral("cannot write the output")));
    }

    // Beside the HTML the converter leaves what the book says about itself and its
    // cover, for the MP3's tags: MOBI 6, KF8 and hybrid books alike.
    void metadataAndCover_data()
    {
        // metadata is the exact content of the .meta file: one key=value line each, with a subject
        // line repeated once per subject. cover says whether a .cover file must exist.
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<bool>("cover");
        QTest::newRow("MOBI 6") << "alice-in-wonderland-mobi6.mobi"
                                << "title=Alice's Adventures in Wonderland\nauthor=Lewis Carroll\n"
                                   "date=2008-06-27T04:00:00+00:00\nlanguage=en\n"
                                   "subject=Fantasy fiction\nsubject=Children's stories\n"
                                   "subject=Imaginary places -- Juvenile fiction\n"
                                   "subject=Alice (Fictitious character from Carroll) -- Juvenile fiction\n"
                                << true;
        // This book's subjects sit in a single line joined by semicolons, and its date keeps the
        // fractional seconds. The expected text keeps each value as the book stores it.
        QTest::newRow("KF8")
            << "first-men-in-the-moon-kf8.azw3"
            << "title=The First Men in the Moon\nauthor=H. G. Wells\npublisher=Standard Ebooks\n"
               "date=2025-04-28 18:16:24.255372+00:00\nlanguage=en\n"
               "subject=Science fiction; Satire; Utopias -- Fiction; Imperialism -- Fiction; Utopian "
               "fiction; Space flight to the moon -- Fiction; Moon -- Fiction\n"
            << true;
        QTest::newRow("hybrid without a cover")
            << "hound-of-the-baskervilles-hybrid.mobi"
            << "title=The Hound of the Baskervilles\nauthor=Arthur Conan Doyle\n"
               "date=2001-10-01\nlanguage=en\nsubject=Holmes, Sherlock (Fictitious character) -- Fiction\n"
               "subject=Private investigators -- England -- Fiction\nsubject=Dogs -- Fiction\n"
               "subject=Detective and mystery stories\nsubject=Blessing and cursing -- Fiction\n"
               "subject=Dartmoor (England) -- Fiction\n"
            << false;
        // For this PalmDOC book the .meta file holds only a title line.
        QTest::newRow("PalmDOC: only a name") << "don-quixote-palmdoc.prc"
                                              << "title=Don Quixote\n"
                                              << false;
    }
    void metadataAndCover()
    {
        SKIP_WITHOUT_SHARED_BOOKS();
        QFETCH(QString, book);
        QFETCH(QString, metadata);
        QFETCH(bool, cover);
        const QString out = m_dir.filePath(QStringLiteral("meta"));
        QCOMPARE(convert(Fixtures::sharedBooks() + QLatin1Char('/') + book, out).exitCode, 0);
        // completeBaseName drops only the last suffix, giving the same stem that the HTML file
        // uses.
        const QString stem = out + QLatin1Char('/') + QFileInfo(book).completeBaseName();
        QFile meta(stem + QStringLiteral(".meta"));
        QVERIFY(meta.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(meta.readAll()), metadata);
        QFile image(stem + QStringLiteral(".cover"));
        // The .cover file must be absent, not just empty, when the row expects no cover.
        QCOMPARE(image.exists(), cover);
        if (cover) {
            QVERIFY(image.open(QIODevice::ReadOnly));
            // Only the first two bytes are compared, so any JPEG passes.
            QVERIFY(image.read(2) == QByteArray("\xFF\xD8")); // a JPEG
        }
    }

    // An EXTH title or language of no bytes is no value, not a damaged book.
    void emptyMetadataIsNoMetadata_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("metadata");
        QTest::newRow("an empty title") << ""
                                        << "author=Ann Author\nlanguage=en\n";
        QTest::newRow("an empty language") << "Short"
                                           << "title=Short\nauthor=Ann Author\nlanguage=en\n";
    }
    void emptyMetadataIsNoMetadata()
    {
        QFETCH(QString, title);
        QFETCH(QString, metadata);
        MobiWriter::Book book;
        // In the first row the empty title produces no title line at all; in the second, "Short"
        // appears as the title.
        book.title = title; // an EXTH title record of no bytes when empty
        book.author = QStringLiteral("Ann Author");
        book.html = QStringLiteral("<html><body><p>A short story is told here.</p></body></html>");
        // Both rows add EXTH record 524 with no bytes. Both still expect "language=en", so an
        // empty record neither fails the book nor adds a value.
        book.exth = {{524, QByteArray()}};
        const QString path = m_dir.filePath(QStringLiteral("empty-records.mobi"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(MobiWriter::build(book));
        file.close();
        const QString out = m_dir.filePath(QStringLiteral("empty-records"));
        const Run run = convert(path, out);
        // The error text goes into the failure message, so a refusal shows why the book was
        // refused.
        QVERIFY2(run.exitCode == 0, qPrintable(run.error));
        QVERIFY(
            readHtml(out + QStringLiteral("/empty-records.html")).contains(QStringLiteral("short story")));
        // The language comes from the header's locale, as for any book without the record.
        QCOMPARE(readHtml(out + QStringLiteral("/empty-records.meta")), metadata);
    }

    // A named pipe with a book's name would hold a plain open until someone writes
    // to it: it is refused at once.
    void aPipeIsNoBook()
    {
        const QString pipe = m_dir.filePath(QStringLiteral("x.mobi"));
        // The pipe is created with mode 0600 under the book's name; the test requires mkfifo to
        // succeed.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QElapsedTimer clock;
        clock.start();
        const Run run = convert(pipe, m_dir.filePath(QStringLiteral("pipe")));
        // The 10-second bound is far below convert's two-minute wait, so an open that blocks on
        // the pipe fails here.
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.error.contains(QStringLiteral("not a regular file")), qPrintable(run.error));
    }

    // The project's own writer makes books another reader takes as they are.
    void writerBooksPassMobitool()
    {
        // Both sample books must exist in the Samples folder beside the converter, and mobitool
        // must be on the PATH.
        for (const char *name : {"the-lighthouse-cat", "the-winter-market"}) {
            const QString book =
                QStringLiteral(NARRAVOX_APP_DIR "/Samples/") + QLatin1String(name) + QStringLiteral(".mobi");
            const QString dump = m_dir.filePath(QStringLiteral("dump"));
            QDir().mkpath(dump);
            QProcess mobitool;
            // The test then reads the .rawml file that mobitool leaves in the dump folder, named
            // after the book.
            mobitool.start(QStringLiteral("mobitool"),
                           {QStringLiteral("-d"), QStringLiteral("-o"), dump, book});
            // waitForFinished with no argument waits up to Qt's default of 30 seconds.
            QVERIFY(mobitool.waitForFinished());
            QCOMPARE(mobitool.exitCode(), 0);
            const QString info = QString::fromUtf8(mobitool.readAllStandardOutput());
            QVERIFY(info.contains(QStringLiteral("Author: Narravox Sample Books")));
            // The sample books are checked as MOBI version 6 as reported by mobitool, and their
            // text must end exactly with the closing body and html tags.
            QVERIFY(info.contains(QStringLiteral("Mobi version: 6")));
            const QString rawml =
                readHtml(dump + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".rawml"));
            QVERIFY(rawml.contains(QStringLiteral("<h1>The ")));
            QVERIFY(rawml.endsWith(QStringLiteral("</body></html>")));
        }
    }

    void badArguments()
    {
        QProcess process;
        process.start(QStringLiteral(NARRAVOX_APP_DIR "/mobi2html"), {QStringLiteral("only-one")});
        process.waitForFinished();
        // Wrong usage exits with 2, which keeps it apart from the exit code 1 that the tests above
        // expect for refused books.
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(process.readAllStandardError().startsWith("usage:"));
    }

    // Damaged variants of real books never crash or hang the converter.
    void damagedVariantsNeverCrash()
    {
        QStringList sources = {m_dir.filePath(QStringLiteral("own.mobi"))};
        // The own book is always tested and needs no shared books: 20000 'a' characters followed
        // by "end".
        Fixtures::writeMobi(sources.first(), {QString(20000, QLatin1Char('a')), QStringLiteral("end")});
        if (Fixtures::haveSharedBooks()) {
            for (const char *name :
                 {"alice-in-wonderland-mobi6.mobi", "first-men-in-the-moon-kf8.azw3",
                  "vishnu-sahasranaamam-huffcdic.mobi", "hound-of-the-baskervilles-hybrid.mobi"})
                sources << Fixtures::sharedBooks() + QLatin1Char('/') + QLatin1String(name);
        }
        quint32 seed = 12345;
        // A linear congruential step that wraps modulo 2^32 through unsigned overflow. The fixed
        // seed makes every run produce the same damaged variants, so a failure can be reproduced.
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
        for (const QString &source : sources) {
            QFile file(source);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray original = file.readAll();
            QList<QByteArray> variants;
            // Four truncations keep 2%, 30%, 70% and 97% of the file; a 10000-byte book gives 200,
            // 3000, 7000 and 9700 bytes.
            for (double share : {0.02, 0.3, 0.7, 0.97})
                variants << original.left(qsizetype(original.size() * share));
            // Six further copies each get 40 random byte overwrites, making ten variants per
            // source.
            for (int v = 0; v < 6; ++v) {
                QByteArray flipped = original;
                for (int k = 0; k < 40; ++k) {
                    // Most flips land in the headers, where a reader is most easily misled.
                    const qsizetype limit =
                        k % 2 ? flipped.size() : std::min<qsizetype>(flipped.size(), 1200);
                    // One draw picks the position and the next draw supplies the value. After the
                    // shift by 8, the char conversion keeps bits 8 to 15 of that draw.
                    flipped[next() % limit] = char(next() >> 8);
                }
                variants << flipped;
            }
            for (int i = 0; i < variants.size(); ++i) {
                const QString book = m_dir.filePath(QStringLiteral("variant.mobi"));
                Fixtures::writeFile(book, variants[i]);
                const Run run = convert(book, m_dir.filePath(QStringLiteral("variants")));
                // Each variant may be converted (0) or refused (1). A crash or any other exit code
                // fails the test, and the message names the source, the variant index and the
                // error.
                QVERIFY2(run.status == QProcess::NormalExit && (run.exitCode == 0 || run.exitCode == 1),
                         qPrintable(QStringLiteral("%1 variant %2: %3").arg(source).arg(i).arg(run.error)));
            }
        }
    }
};

QTEST_GUILESS_MAIN(Mobi2HtmlTest)
#include "mobi2html_test.moc"
