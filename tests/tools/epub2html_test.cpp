// SPDX-License-Identifier: GPL-3.0-or-later
// The EPUB and FB2 converters as black boxes on books the test writes: the
// reading order, chapter marks where the table of contents points, the
// description and the cover; and every refusal with its reason and nothing
// written.
#include "core/convert/contract/converter.h"
#include "support/epubwriter.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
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

// A document with words, then a damage: an XHTML content document or an FB2.
// The words before the damage are what a reader can still speak.
QByteArray damagedXml(const QString &damage, bool fb2)
{
    QByteArray doctype;
    QByteArray after = QByteArray("<p>After the damage.</p>").repeated(40);
    if (damage == QLatin1String("laughs")) {
        doctype = "<!ENTITY a \"lol\">";
        for (char level = 'b'; level <= 'k'; ++level)
            doctype += "<!ENTITY " + QByteArray(1, level) + " \"" +
                       ("&" + QByteArray(1, char(level - 1)) + ";").repeated(10) + "\">";
        after = "<p>&k;</p>";
    } else if (damage == QLatin1String("parameter laughs")) {
        doctype = "<!ENTITY % a \"lol\">";
        for (char level = 'b'; level <= 'k'; ++level)
            doctype += "<!ENTITY % " + QByteArray(1, level) + " \"" +
                       ("%" + QByteArray(1, char(level - 1)) + ";").repeated(10) + "\">";
        doctype += "%k;";
    } else if (damage == QLatin1String("external")) {
        doctype = "<!ENTITY secret SYSTEM \"file:///etc/passwd\">";
        after = "<p>&secret;</p>";
    } else if (damage == QLatin1String("plain entity")) {
        doctype = "<!ENTITY sea \"the sea\">";
        after = "<p>&sea;</p>";
    } else if (damage == QLatin1String("deep")) {
        const QByteArray element = fb2 ? "section" : "div";
        after = ("<" + element + ">").repeated(300) + "<p>Deep.</p>" + ("</" + element + ">").repeated(300);
    } else if (damage == QLatin1String("encoding")) {
        after =
            QByteArray("<p>\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0.</p>").repeated(4) + after; // Windows-1251
    } else if (damage == QLatin1String("stray byte")) {
        after = "<p>A stray \xe9 byte.</p>" + after; // one Latin-1 letter in UTF-8 text
    } else if (damage == QLatin1String("windows-1252")) {
        after = QByteArray("<p>D\xe9"
                           "but de l'\xe9t\xe9, \xe7"
                           "a va \x96 tr\xe8s bien.</p>")
                    .repeated(20) +
                after;
    } else if (damage == QLatin1String("byte-order mark")) {
        after = QByteArray("<p>\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0.</p>").repeated(4) + after;
    }
    const QByteArray root = fb2 ? "FictionBook" : "html";
    const QByteArray declaration = damage == QLatin1String("byte-order mark")
                                       ? "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
                                       : "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    QByteArray xml = declaration +
                     (doctype.isEmpty() ? QByteArray() : "<!DOCTYPE " + root + " [" + doctype + "]>") +
                     (fb2 ? "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><description>"
                            "<title-info><book-title>Damage</book-title></title-info></description><body>"
                            "<section><p>Before the damage.</p>" +
                                after + "</section></body></FictionBook>"
                          : "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body>"
                            "<p>Before the damage.</p>" +
                                after + "</body></html>");
    if (damage == QLatin1String("cut short"))
        xml.truncate(xml.size() / 2);
    return xml;
}

// The zip with the CRC it records for one entry changed, in the entry's local
// header and in the central directory alike: the data no longer matches it.
void breakCrc(const QString &path, const QByteArray &name)
{
    QByteArray zip = read(path);
    const struct
    {
        QByteArray signature;
        int crcAt;
        int nameAt;
    } headers[] = {{"PK\x03\x04", 14, 30}, {"PK\x01\x02", 16, 46}};
    for (const auto &header : headers) {
        for (qsizetype at = zip.indexOf(header.signature); at >= 0;
             at = zip.indexOf(header.signature, at + 1)) {
            if (zip.mid(at + header.nameAt, name.size()) == name)
                zip[at + header.crcAt] = char(zip[at + header.crcAt] ^ 0x5A);
        }
    }
    Fixtures::writeFile(path, zip);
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
        }
        if (kind == QLatin1String("garbage"))
            Fixtures::writeFile(path, QByteArray(4096, 'x'));
        else
            path = book(kind + QStringLiteral(".epub"), files);
        QVERIFY(!path.isEmpty());
        const QString out = m_dir.filePath(QStringLiteral("out-") + kind);
        const Run run = convert(path, out);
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

    // Each damage as an EPUB and as an FB2 (zipped where the damage is the zip's)
    // gets the same answer from the one zip reader and the one XML reader: the
    // book refused with the reason, or the words before the damage spoken and
    // the damage named as a part not read. part: where the EPUB has the damage.
    void hostileBooks_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("part");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("reason");
        // What an EPUB does instead, for damage to one of its content documents:
        // "whole" reads it whole, and other words name the loss of that document
        // only, the rest of the book being read.
        QTest::addColumn<QString>("epubLoses");
        const QString content = QStringLiteral("OEBPS/text/two b.xhtml");
        const QString package = QStringLiteral("OEBPS/content.opf");
        const QString expands = QStringLiteral("the book's XML expands without bound");
        const QString none;
        QTest::newRow("a CRC that fails") << "crc" << content << 1 << "the book's zip is damaged ("
                                          << "damaged in the book's zip";
        QTest::newRow("a CRC that fails in the package")
            << "crc" << package << 1 << "the book's zip is damaged (" << none;
        QTest::newRow("too many entries")
            << "entries" << content << 1 << "the book unpacks to too much (too many files)" << none;
        QTest::newRow("a zip bomb by ratio")
            << "ratio" << content << 1 << "the book unpacks to too much (" << none;
        QTest::newRow("an entry past the bound")
            << "large" << content << 1 << "the book unpacks to too much (" << none;
        QTest::newRow("billion laughs") << "laughs" << content << 1 << expands << none;
        QTest::newRow("billion laughs of parameter entities")
            << "parameter laughs" << content << 1 << expands << none;
        QTest::newRow("billion laughs in the package") << "laughs" << package << 1 << expands << none;
        QTest::newRow("parameter laughs in the package")
            << "parameter laughs" << package << 1 << expands << none;
        QTest::newRow("an external entity") << "external" << content << 1 << expands << none;
        // The HTML parser, which expands no entity, reads an EPUB's document.
        QTest::newRow("a plain entity") << "plain entity" << content << 1
                                        << "the book's XML declares entities of its own, which are not read"
                                        << "whole";
        QTest::newRow("deep nesting") << "deep" << content << 0 << "nests too deeply" << none;
        QTest::newRow("cut short") << "cut short" << content << 0 << "cut short" << none;
        QTest::newRow("Windows-1251 declared UTF-8")
            << "encoding" << content << 0 << "not in its declared encoding (UTF-8)" << none;
        // A slip of an editor, or a Western book in Windows-1252 said to be UTF-8,
        // is read whole: its accented letters stand alone.
        QTest::newRow("a stray byte in UTF-8 text") << "stray byte" << content << 0 << QString() << none;
        QTest::newRow("Windows-1252 declared UTF-8") << "windows-1252" << content << 0 << QString() << none;
        QTest::newRow("a byte-order mark before another encoding")
            << "byte-order mark" << content << 0 << QString() << none;
    }
    void hostileBooks()
    {
        QFETCH(QString, damage);
        QFETCH(QString, part);
        QFETCH(int, exitCode);
        QFETCH(QString, reason);
        QFETCH(QString, epubLoses);
        const bool aboutZip = QStringList{"crc", "entries", "ratio", "large"}.contains(damage);
        // A zip's damage lies in an entry of sound XML; the XML's in a sound zip.
        QByteArray sound = damagedXml(QString(), false), soundFb2 = damagedXml(QString(), true);
        if (damage == QLatin1String("ratio")) {
            sound = Epub::xhtml(QByteArray(2 << 20, ' '));
            soundFb2.replace("<body>", "<body>" + QByteArray(2 << 20, ' '));
        } else if (damage == QLatin1String("large")) {
            // Random letters repeated: packed well, but not past the ratio.
            QRandomGenerator random(1);
            QByteArray block(8192, ' ');
            for (char &c : block)
                c = char('a' + random.bounded(26));
            sound = Epub::xhtml(block.repeated((65 << 20) / block.size()));
            soundFb2.replace("<body>", "<body>" + block.repeated((65 << 20) / block.size()));
        }
        for (const bool fb2 : {false, true}) {
            Epub::Files files;
            if (fb2) {
                files << QPair<QString, QByteArray>{QStringLiteral("damage.fb2"),
                                                    aboutZip ? soundFb2 : damagedXml(damage, true)};
            } else {
                files = epub3();
                for (auto &[name, bytes] : files) {
                    if (name != part)
                        continue;
                    if (aboutZip)
                        bytes = sound;
                    else if (part == QLatin1String("OEBPS/content.opf"))
                        bytes.replace(
                            "<?xml version=\"1.0\"?>",
                            damagedXml(damage, false).left(damagedXml(damage, false).indexOf("<html")));
                    else
                        bytes = damagedXml(damage, false);
                }
            }
            if (damage == QLatin1String("entries")) {
                for (int i = 0; i <= 20000; ++i)
                    files << QPair<QString, QByteArray>{QStringLiteral("extra/%1").arg(i), QByteArray()};
            }
            const QString name =
                fb2 ? (aboutZip ? QStringLiteral("damage.fb2.zip") : QStringLiteral("damage.fb2"))
                    : QStringLiteral("damage.epub");
            const QString path = m_dir.filePath(name);
            if (fb2 && !aboutZip)
                Fixtures::writeFile(path, files.first().second);
            else
                QVERIFY(Epub::write(path, files));
            if (damage == QLatin1String("crc"))
                breakCrc(path, (fb2 ? QStringLiteral("damage.fb2") : part).toUtf8());
            const QString out =
                m_dir.filePath(QStringLiteral("hostile-") + QString::fromUtf8(QTest::currentDataTag()) +
                               (fb2 ? "-fb2" : "-epub"));
            const Run run = convert(path, out,
                                    fb2 ? QStringLiteral(NARRAVOX_APP_DIR "/fb22html")
                                        : QStringLiteral(NARRAVOX_APP_DIR "/epub2html"));
            const QString what = name + QStringLiteral(": ") + run.error;
            const QString stem = out + QLatin1Char('/') + QFileInfo(name).completeBaseName();
            if (!fb2 && epubLoses == QLatin1String("whole")) {
                QVERIFY2(run.exitCode == 0, qPrintable(what));
                QVERIFY(read(stem + QStringLiteral(".html")).contains("Before the damage."));
                QVERIFY(!read(stem + QStringLiteral(".meta")).contains("missing="));
                continue;
            }
            if (!fb2 && !epubLoses.isEmpty()) {
                QVERIFY2(run.exitCode == 0, qPrintable(what));
                const QString meta = QString::fromUtf8(read(stem + QStringLiteral(".meta")));
                QVERIFY2(meta.contains(QStringLiteral("missing=") + part + QStringLiteral(", ") + epubLoses),
                         qPrintable(meta));
                QVERIFY(!read(stem + QStringLiteral(".html")).contains("Before the damage."));
                continue;
            }
            QVERIFY2(run.exitCode == exitCode, qPrintable(what));
            if (exitCode != 0) {
                QVERIFY2(run.error.startsWith(reason), qPrintable(what));
                QVERIFY(!QFile::exists(stem + QStringLiteral(".html")));
                continue;
            }
            // The words before the damage are spoken, and the damage is named.
            QVERIFY(read(stem + QStringLiteral(".html")).contains("Before the damage."));
            const QString meta = QString::fromUtf8(read(stem + QStringLiteral(".meta")));
            if (reason.isEmpty()) {
                const QByteArray html = read(stem + QStringLiteral(".html"));
                QVERIFY(html.contains("After the damage."));
                // Each letter as its encoding means it, none lost or garbled.
                if (damage == QLatin1String("windows-1252"))
                    QVERIFY2(
                        html.contains("D\u00e9but de l'\u00e9t\u00e9, \u00e7a va \u2013 tr\u00e8s bien."),
                        html.left(600).constData());
                if (damage == QLatin1String("byte-order mark"))
                    QVERIFY(html.contains("\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440."));
                QVERIFY2(!meta.contains(QStringLiteral("missing=")), qPrintable(meta));
                continue;
            }
            QVERIFY2(meta.contains(QRegularExpression(QStringLiteral("(^|\\n)missing=[^\\n]*") +
                                                      QRegularExpression::escape(reason))),
                     qPrintable(name + QStringLiteral(": ") + meta));
        }
    }

    // More text than the application can take in memory is refused before it
    // is read, whichever way it comes: here in three documents of 44 MB.
    void aBookWithTooMuchTextIsRefused()
    {
        QByteArray text;
        for (int i = 0; text.size() < (44 << 20); ++i)
            text += "<p>" + QByteArray::number(i) +
                    " The sea wind rose over grey water and the boat turned home at dusk.</p>";
        Epub::Files files = epub3();
        for (auto &[name, bytes] : files) {
            if (name.startsWith(QLatin1String("OEBPS/text/")))
                bytes = Epub::xhtml(text);
        }
        const QString out = m_dir.filePath(QStringLiteral("large"));
        const Run run = convert(book(QStringLiteral("large.epub"), files), out);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.error, QStringLiteral("the book is too large: more than 128 MB of text"));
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
