// SPDX-License-Identifier: GPL-3.0-or-later
// The EPUB and FB2 converters as black boxes on books the test writes: the
// reading order, chapter marks where the table of contents points, the
// description and the cover; and every refusal with its reason and nothing
// written.
#include "core/convert/contract/converter.h"
#include "support/epubwriter.h"
#include "support/fixtures.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The first of the parts that the text does not hold in this order; empty when
// it holds them all.
QString firstMissing(const QString &text, const QStringList &inOrder)
{
    qsizetype at = 0;
    for (const QString &part : inOrder) {
        at = text.indexOf(part, at);
        if (at < 0)
            return part;
    }
    return QString();
}

struct Run
{
    int exitCode;
    QString error;
};

Run convert(const QString &book, const QString &outDir,
            const QString &program = QStringLiteral(NARRAVOX_APP_DIR "/epub2html"))
{
    QProcess process;
    process.start(program, {book, outDir});
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError()).trimmed()};
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QByteArray kPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");

// An EPUB 3 book: a navigation document with a fragment target, a cover, a
// translator before the author, and an item kept out of the reading order.
Epub::Files epub3()
{
    Epub::Files files = Epub::start();
    files << QPair<QString, QByteArray>{
        QStringLiteral("OEBPS/content.opf"),
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>The Sea Book</dc:title>"
        "<dc:creator id=\"t\">Ann Translator</dc:creator><meta refines=\"#t\" property=\"role\">trl</meta>"
        "<dc:creator opf:role=\"aut\" xmlns:opf=\"http://www.idpf.org/2007/opf\">Ben Author</dc:creator>"
        "<dc:language>en-GB</dc:language><dc:publisher>Harbour Press</dc:publisher><dc:date>1901</dc:date>"
        "<dc:subject>Sea stories</dc:subject><dc:subject>\n  Harbours\n</dc:subject><dc:subject>Sea "
        "stories</dc:subject>"
        // A publisher's set first: the series is the collection typed so.
        "<meta property=\"belongs-to-collection\" id=\"set\">Harbour Classics</meta>"
        "<meta refines=\"#set\" property=\"collection-type\">set</meta>"
        "<meta property=\"belongs-to-collection\" id=\"s\">Tales of the Sea</meta>"
        "<meta refines=\"#s\" property=\"collection-type\">series</meta>"
        "<meta refines=\"#s\" property=\"group-position\">3</meta>"
        "</metadata><manifest>"
        "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>"
        "<item id=\"c\" href=\"images/cover.png\" media-type=\"image/png\" properties=\"cover-image\"/>"
        "<item id=\"one\" href=\"text/one.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"two\" href=\"text/two%20b.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"notes\" href=\"text/notes.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "</manifest><spine><itemref idref=\"notes\" linear=\"no\"/><itemref idref=\"one\"/>"
        "<itemref idref=\"two\"/></spine></package>"};
    files << QPair<QString, QByteArray>{
        QStringLiteral("OEBPS/nav.xhtml"),
        Epub::xhtml("<nav epub:type=\"toc\"><ol><li><a href=\"text/one.xhtml\">Chapter One</a></li>"
                    "<li><a href=\"text/one.xhtml#storm\">The Storm</a></li>"
                    "<li><a href=\"text/two%20b.xhtml\">Chapter Two</a></li></ol></nav>")};
    files << QPair<QString, QByteArray>{QStringLiteral("OEBPS/images/cover.png"), kPng};
    files << QPair<QString, QByteArray>{
        QStringLiteral("OEBPS/text/one.xhtml"),
        Epub::xhtml("<h1>Chapter One</h1><p>Calm water.</p><h2 id=\"storm\">The Storm</h2><p>Waves <span "
                    "epub:type=\"pagebreak\" id=\"page5\">5</span>rose.<a epub:type=\"noteref\" "
                    "href=\"#x\">2</a></p>")};
    files << QPair<QString, QByteArray>{QStringLiteral("OEBPS/text/two b.xhtml"),
                                        Epub::xhtml("<h1>Chapter Two</h1><p>Home again.</p>")};
    files << QPair<QString, QByteArray>{QStringLiteral("OEBPS/text/notes.xhtml"),
                                        Epub::xhtml("<p>A note kept aside.</p>")};
    return files;
}

// An EPUB 2 book: an NCX and the cover by <meta name="cover">.
Epub::Files epub2()
{
    Epub::Files files = Epub::start();
    files << QPair<QString, QByteArray>{
        QStringLiteral("OEBPS/content.opf"),
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Old Tales</dc:title>"
        "<dc:creator>Cy Writer</dc:creator><meta name=\"cover\" content=\"pic\"/>"
        "<meta name=\"calibre:series\" content=\"Tales Told\"/><meta name=\"calibre:series_index\" "
        "content=\"2.0\"/></metadata><manifest>"
        "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
        "<item id=\"pic\" href=\"cover.png\" media-type=\"image/png\"/>"
        "<item id=\"a\" href=\"a.html\" media-type=\"application/xhtml+xml\"/></manifest>"
        "<spine toc=\"ncx\"><itemref idref=\"a\"/></spine></package>"};
    files << QPair<QString, QByteArray>{
        QStringLiteral("OEBPS/toc.ncx"),
        "<?xml version=\"1.0\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap>"
        "<navPoint id=\"p1\"><navLabel><text>First Tale</text></navLabel><content src=\"a.html\"/>"
        "<navPoint id=\"p2\"><navLabel><text>Second Tale</text></navLabel><content src=\"a.html#b\"/>"
        "</navPoint></navPoint></navMap></ncx>"};
    files << QPair<QString, QByteArray>{QStringLiteral("OEBPS/cover.png"), kPng};
    // Not well-formed XML: read as HTML.
    files << QPair<QString, QByteArray>{
        QStringLiteral("OEBPS/a.html"),
        "<html><body><p>Once<br>upon a time.<p id=\"b\">Later on.</body></html>"};
    return files;
}

} // namespace

class Epub2HtmlTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString book(const QString &name, const Epub::Files &files)
    {
        const QString path = m_dir.filePath(name);
        if (!Epub::write(path, files))
            return QString();
        return path;
    }

private slots:
    void anEpub3IsReadInItsOrderWithItsMarks()
    {
        const QString out = m_dir.filePath(QStringLiteral("out3"));
        const Run run = convert(book(QStringLiteral("sea.epub"), epub3()), out);
        QCOMPARE(run.exitCode, 0);
        const QString html = QString::fromUtf8(read(out + QStringLiteral("/sea.html")));
        const QStringList inOrder = {QStringLiteral("data-narravox-chapter=\"Chapter One\""),
                                     QStringLiteral("Calm water."),
                                     QStringLiteral("data-narravox-chapter=\"The Storm\""),
                                     QStringLiteral("id=\"storm\""),
                                     QStringLiteral("class=\"pagenum\">5</span>rose."),
                                     QStringLiteral("class=\"noteref\">2</a>"),
                                     QStringLiteral("data-narravox-chapter=\"Chapter Two\""),
                                     QStringLiteral("Home again."),
                                     QStringLiteral("A note kept aside.")};
        const QString missing = firstMissing(html, inOrder);
        QVERIFY2(missing.isEmpty(), qPrintable(missing + QStringLiteral(" in ") + html));
        QCOMPARE(read(out + QStringLiteral("/sea.meta")),
                 QByteArray("title=The Sea Book\nauthor=Ben Author\npublisher=Harbour Press\ndate=1901\n"
                            "language=en-GB\nseries=Tales of the Sea\nseries_index=3\nsubject=Sea stories\n"
                            "subject=Harbours\n"));
        QCOMPARE(read(out + QStringLiteral("/sea.cover")), kPng);
    }

    // A chapter that cannot be read is named in the description; the rest is spoken.
    void aMissingChapterIsNamed()
    {
        Epub::Files files = epub3();
        files.removeIf(
            [](const auto &file) { return file.first == QLatin1String("OEBPS/text/two b.xhtml"); });
        const QString out = m_dir.filePath(QStringLiteral("missing"));
        QCOMPARE(convert(book(QStringLiteral("gap.epub"), files), out).exitCode, 0);
        QVERIFY(read(out + QStringLiteral("/gap.meta")).endsWith("missing=OEBPS/text/two b.xhtml\n"));
        QVERIFY(read(out + QStringLiteral("/gap.html")).contains("Waves"));

        // A chapter nested deeper than the parser goes is named for what it loses.
        for (auto &[name, bytes] : files) {
            if (name == QLatin1String("OEBPS/text/one.xhtml"))
                bytes = Epub::xhtml("<p>Before the deep part.</p>" + QByteArray("<div>").repeated(300) +
                                    "Deep" + QByteArray("</div>").repeated(300) + "<br><p>After it.</p>");
        }
        QCOMPARE(convert(book(QStringLiteral("deep.epub"), files), out).exitCode, 0);
        QVERIFY(read(out + QStringLiteral("/deep.meta"))
                    .contains("missing=OEBPS/text/one.xhtml, where it nests too deeply\n"));
        QVERIFY(read(out + QStringLiteral("/deep.html")).contains("Before the deep part."));
    }

    void anEpub2IsReadWithItsNcx()
    {
        const QString out = m_dir.filePath(QStringLiteral("out2"));
        const Run run = convert(book(QStringLiteral("tales.epub"), epub2()), out);
        QCOMPARE(run.exitCode, 0);
        const QString html = QString::fromUtf8(read(out + QStringLiteral("/tales.html")));
        const qsizetype first = html.indexOf(QStringLiteral("data-narravox-chapter=\"First Tale\""));
        const qsizetype once = html.indexOf(QStringLiteral("Once"));
        const qsizetype second = html.indexOf(QStringLiteral("data-narravox-chapter=\"Second Tale\""));
        const qsizetype later = html.indexOf(QStringLiteral("Later on."));
        QVERIFY2(first >= 0 && first < once && once < second && second < later, qPrintable(html));
        const QByteArray meta = read(out + QStringLiteral("/tales.meta"));
        QVERIFY(meta.startsWith("title=Old Tales\nauthor=Cy Writer\n"));
        QVERIFY2(meta.endsWith("series=Tales Told\nseries_index=2.0\n"), meta.constData());
        QCOMPARE(read(out + QStringLiteral("/tales.cover")), kPng);
    }

    // A book that cannot be read says why, and nothing is written.
    void refusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("rights file") << "rights"
                                     << "the book is DRM-protected";
        QTest::newRow("encrypted text") << "encrypted"
                                        << "the book is DRM-protected";
        QTest::newRow("not a zip") << "garbage"
                                   << "not an EPUB book (its zip cannot be read)";
        QTest::newRow("no container") << "nocontainer"
                                      << "not an EPUB book (no META-INF/container.xml)";
        QTest::newRow("a package that is not there") << "nopackage"
                                                     << "the book's package OEBPS/content.opf cannot be read";
        QTest::newRow("a zip bomb") << "bomb"
                                    << "the book unpacks to too much";
        QTest::newRow("a path that climbs out") << "climbs"
                                                << "the book's text is missing (x)";
        QTest::newRow("an external entity") << "entity"
                                            << "";
    }
    void refusals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        Epub::Files files = epub3();
        QString path = m_dir.filePath(kind + QStringLiteral(".epub"));
        if (kind == QLatin1String("rights")) {
            files << QPair<QString, QByteArray>{QStringLiteral("META-INF/rights.xml"), "<rights/>"};
        } else if (kind == QLatin1String("encrypted")) {
            files << QPair<QString, QByteArray>{
                QStringLiteral("META-INF/encryption.xml"),
                "<encryption xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
                "xmlns:enc=\"http://www.w3.org/2001/04/xmlenc#\"><enc:EncryptedData><enc:EncryptionMethod "
                "Algorithm=\"http://www.w3.org/2001/04/xmlenc#aes128-cbc\"/"
                "><enc:CipherData><enc:CipherReference "
                "URI=\"OEBPS/text/one.xhtml\"/></enc:CipherData></enc:EncryptedData></encryption>"};
        } else if (kind == QLatin1String("nocontainer")) {
            files.removeAt(1);
        } else if (kind == QLatin1String("nopackage")) {
            files.removeAt(2);
        } else if (kind == QLatin1String("bomb")) {
            files << QPair<QString, QByteArray>{QStringLiteral("OEBPS/text/one.xhtml"),
                                                Epub::xhtml(QByteArray(100 << 20, ' '))};
        } else if (kind == QLatin1String("climbs")) {
            files = Epub::start();
            files << QPair<QString, QByteArray>{
                QStringLiteral("OEBPS/content.opf"),
                "<package xmlns=\"http://www.idpf.org/2007/opf\"><manifest><item id=\"x\" "
                "href=\"../../../../etc/passwd\" media-type=\"application/xhtml+xml\"/><item id=\"y\" "
                "href=\"/etc/passwd\" media-type=\"application/xhtml+xml\"/></manifest><spine><itemref "
                "idref=\"x\"/><itemref idref=\"y\"/></spine></package>"};
        } else if (kind == QLatin1String("entity")) {
            files << QPair<QString, QByteArray>{
                QStringLiteral("OEBPS/text/two b.xhtml"),
                "<?xml version=\"1.0\"?><!DOCTYPE html [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>"
                "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>Before &secret; "
                "after.</p></body></html>"};
        }
        if (kind == QLatin1String("garbage"))
            Fixtures::writeFile(path, QByteArray(4096, 'x'));
        else
            path = book(kind + QStringLiteral(".epub"), files);
        QVERIFY(!path.isEmpty());
        const QString out = m_dir.filePath(QStringLiteral("out-") + kind);
        const Run run = convert(path, out);
        if (reason.isEmpty()) {
            // The entity is never resolved: no file of the machine gets into the book.
            QCOMPARE(run.exitCode, 0);
            QVERIFY(!read(out + QLatin1Char('/') + kind + QStringLiteral(".html")).contains("root:"));
            return;
        }
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.error.startsWith(reason), qPrintable(run.error));
        QVERIFY(!QFile::exists(out + QLatin1Char('/') + kind + QStringLiteral(".html")));
    }

    // A FictionBook: its description, its cover from a binary, a chapter for each
    // titled section (nested ones too), verse and notes as text, a note link as a
    // marker; zipped or not.
    void anFb2IsReadWithItsSections_data()
    {
        QTest::addColumn<bool>("zipped");
        QTest::newRow("fb2") << false;
        QTest::newRow("fb2.zip") << true;
    }
    void anFb2IsReadWithItsSections()
    {
        QFETCH(bool, zipped);
        const QByteArray fb2 =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook "
            "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\">"
            "<description><title-info><author><first-name>Anna</first-name><last-name>Petrova</last-name></"
            "author>"
            "<book-title>Winter Roads</book-title><sequence name=\"Northern\nRoads\" "
            "number=\"4\"/><lang>ru</lang><date>1899</date><coverpage><image "
            "l:href=\"#cover.png\"/></coverpage></title-info><publish-info><publisher>Neva</publisher>"
            "</publish-info></description><body><title><p>Winter Roads</p></title>"
            "<section><title><p>Part One</p></title><section><title><p>I</p><p>The Snow</p></title>"
            "<epigraph><p>Cold is the road.</p></epigraph><p>It snowed<a l:href=\"#n1\" "
            "type=\"note\">1</a>.</p>"
            "<poem><stanza><v>White fields,</v><v>grey sky.</v></stanza></poem></section></section>"
            "<section><title><p>Part Two</p></title><p>Spring came.</p></section></body>"
            "<body name=\"notes\"><section id=\"n1\"><title><p>1</p></title><p>In the "
            "north.</p></section></body>"
            "<binary id=\"cover.png\" content-type=\"image/png\">" +
            kPng.toBase64() + "</binary></FictionBook>";
        QString path = m_dir.filePath(QStringLiteral("roads.fb2"));
        if (zipped)
            path = book(QStringLiteral("roads.fb2.zip"), {{QStringLiteral("roads.fb2"), fb2}});
        else
            Fixtures::writeFile(path, fb2);
        const QString out = m_dir.filePath(zipped ? QStringLiteral("fb2zip") : QStringLiteral("fb2"));
        const Run run = convert(path, out, QStringLiteral(NARRAVOX_APP_DIR "/fb22html"));
        QCOMPARE(run.exitCode, 0);
        const QString stem = out + (zipped ? QStringLiteral("/roads.fb2") : QStringLiteral("/roads"));
        const QString html = QString::fromUtf8(read(stem + QStringLiteral(".html")));
        const QStringList inOrder = {QStringLiteral("data-narravox-chapter=\"Part One\""),
                                     QStringLiteral("data-narravox-chapter=\"I The Snow\""),
                                     QStringLiteral("Cold is the road."),
                                     QStringLiteral("<sup><a href=\"#n1\" class=\"noteref\">1</a></sup>"),
                                     QStringLiteral("White fields,"),
                                     QStringLiteral("data-narravox-chapter=\"Part Two\""),
                                     QStringLiteral("Spring came."),
                                     QStringLiteral("In the north.")};
        const QString missing = firstMissing(html, inOrder);
        QVERIFY2(missing.isEmpty(), qPrintable(missing + QStringLiteral(" in ") + html));
        QCOMPARE(
            read(stem + QStringLiteral(".meta")),
            QByteArray("title=Winter Roads\nauthor=Anna Petrova\npublisher=Neva\ndate=1899\nlanguage=ru\n"
                       "series=Northern Roads\nseries_index=4\n"));
        QCOMPARE(read(stem + QStringLiteral(".cover")), kPng);
    }

    void fb2Refusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not XML") << QByteArray("just some text") << "not an FB2 book";
        QTest::newRow("other XML") << QByteArray("<?xml version=\"1.0\"?><html/>") << "not an FB2 book";
        QTest::newRow("a damaged zip")
            << QByteArray("PK\x03\x04 and then nothing") << "not an FB2 book (its zip";
        QTest::newRow("an external entity is not read")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE FictionBook [<!ENTITY s SYSTEM "
                          "\"file:///etc/passwd\">]><FictionBook><body><section><p>&s;</p></section></body>"
                          "</FictionBook>")
            << "the book's XML declares entities";
    }
    void fb2Refusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString path = m_dir.filePath(QStringLiteral("bad.fb2"));
        Fixtures::writeFile(path, bytes);
        const QString out = m_dir.filePath(QStringLiteral("bad-fb2"));
        const Run run = convert(path, out, QStringLiteral(NARRAVOX_APP_DIR "/fb22html"));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.error.startsWith(reason), qPrintable(run.error));
        QVERIFY(!QFile::exists(out + QStringLiteral("/bad.html")));
    }

    // A real book from a public-domain library gives the book's chapters.
    void aRealEpub()
    {
        SKIP_WITHOUT_SHARED_BOOKS();
        const QString out = m_dir.filePath(QStringLiteral("real"));
        const Run run = convert(Fixtures::sharedBooks() + QStringLiteral("/alice-in-wonderland.epub"), out);
        QCOMPARE(run.exitCode, 0);
        const QByteArray html = read(out + QStringLiteral("/alice-in-wonderland.html"));
        QCOMPARE(html.count("data-narravox-chapter=\"CHAPTER "), 12);
        QVERIFY(html.contains("Down the Rabbit-Hole"));
        QVERIFY(read(out + QStringLiteral("/alice-in-wonderland.meta")).contains("author=Lewis Carroll\n"));
    }
};

QTEST_GUILESS_MAIN(Epub2HtmlTest)
#include "epub2html_test.moc"
