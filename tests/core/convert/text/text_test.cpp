// The text stages, each run on tiny real data: HTML text, extraction and chunking.
#include "core/base/pathutils.h"
#include "core/base/workfolder.h"
#include "core/convert/text/cuttextfile.h"
#include "core/convert/text/htmldocument.h"
#include "core/convert/text/returndocumentstring.h"
#include "support/fixtures.h"
#include "support/recordingcontext.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

namespace {

QStringList pieceNames(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("output*.txt")}, QDir::Files, QDir::Name);
}

} // namespace

class TextTest : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;
    RecordingContext m_context;

    QString work() const { return WorkFolder(); }

private slots:
    void init()
    {
        m_context = RecordingContext();
        QDir(work()).removeRecursively();
        WorkFolder();
    }

    void innerText_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::newRow("paragraphs set off by a blank line") << "<p>One</p><p>Two</p>"
                                                            << "One\n\nTwo";
        QTest::newRow("line break") << "<p>a<br>b</p>"
                                    << "a\nb";
        QTest::newRow("headings and divs break lines") << "<h1>Title</h1><div>Body</div>"
                                                       << "Title\nBody";
        QTest::newRow("list items") << "<ul><li>one</li><li>two</li></ul>"
                                    << "one\ntwo";
        QTest::newRow("white space collapses") << "<p>  many\n   spaces\there </p>"
                                               << "many spaces here";
        QTest::newRow("no script, style or head") << "<html><head><title>T</title><style>p{}</style></"
                                                     "head><body><script>x=1</script>Text</body></html>"
                                                  << "Text";
        QTest::newRow("entities decoded") << "<p>caf&eacute; &amp; &lt;tea&gt;</p>"
                                          << "caf\u00e9 & <tea>";
        QTest::newRow("inline elements join") << "<p>a<b>b</b><i> c</i></p>"
                                              << "ab c";
        QTest::newRow("preformatted keeps lines") << "<pre>a\n  b</pre>"
                                                  << "a\n  b";
    }
    void innerText()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        const QString file = m_env.root() + QStringLiteral("/doc.html");
        Fixtures::writeFile(file,
                            (QStringLiteral("<!DOCTYPE html><meta charset=\"utf-8\">") + html).toUtf8());
        QCOMPARE(HtmlInnerText(file).value(), text);
    }

    void extractionWritesOutputTxt()
    {
        CopyFiles(QStringLiteral(NARRAVOX_APP_DIR "/mobi2html"), work() + QLatin1Char('/') + kConverterName);
        const QString book =
            Fixtures::writeMobi(m_env.root() + QStringLiteral("/My Novel.part1.mobi"),
                                {QStringLiteral("First paragraph."), QStringLiteral("Second one.")});
        const Result<ExtractedText> extracted = ReturnDocumentString(book, work(), m_context);
        QVERIFY(extracted.ok());
        QVERIFY(extracted->text.contains(QStringLiteral("First paragraph.\n") + PauseLine(0.5) +
                                         QStringLiteral("\nSecond one.")));
        QCOMPARE(Fixtures::readText(work() + QStringLiteral("/output.txt")),
                 extracted->text + QStringLiteral("\r\n"));
        QVERIFY(!QFile::exists(work() + QStringLiteral("/mobi2html/My Novel.part1.html")));
        QVERIFY(m_context.reports.isEmpty());
    }

    void extractionKeepsTheConvertersReason()
    {
        CopyFiles(QStringLiteral(NARRAVOX_APP_DIR "/mobi2html"), work() + QLatin1Char('/') + kConverterName);
        const QString book = m_env.root() + QStringLiteral("/broken.mobi");
        Fixtures::writeFile(book, "not a book at all");
        const Result<ExtractedText> extracted = ReturnDocumentString(book, work(), m_context);
        QCOMPARE(extracted.reason(), QStringLiteral("not a MOBI book"));
        QVERIFY(!QFile::exists(work() + QStringLiteral("/output.txt")));

        QFile::remove(work() + QLatin1Char('/') + kConverterName);
        const QString reason = ReturnDocumentString(book, work(), m_context).reason();
        QVERIFY2(reason.startsWith(QStringLiteral("the converter ") + work()) &&
                     reason.contains(QStringLiteral("could not be started")),
                 qPrintable(reason));
        QVERIFY(m_context.reports.isEmpty());
    }

    void pieceLimits_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("characters");
        QTest::newRow("-10") << -10 << 50 << 51200;
        QTest::newRow("-5") << -5 << 675 << 281600;
        QTest::newRow("-1") << -1 << 1175 << 465920;
        QTest::newRow("0") << 0 << 1300 << 512000;
        QTest::newRow("10") << 10 << 1300 << 512000;
    }
    void pieceLimits()
    {
        QFETCH(int, rate);
        QFETCH(int, lines);
        QFETCH(int, characters);
        QCOMPARE(PieceLimitsForRate(rate).lines, lines);
        QCOMPARE(PieceLimitsForRate(rate).characters, characters);
    }

    // Speech gets the words as written: case, apostrophes, letters of any script and
    // the punctuation that carries pauses; only what an engine would spell out goes.
    void cleaning_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("capitals and sentence punctuation stay") << "Yes! No, maybe. Why; who? Then: (so)."
                                                                << "Yes! No, maybe. Why; who? Then: (so).";
        QTest::newRow("apostrophes inside words stay") << "don't Walter’s"
                                                       << "don't Walter’s";
        QTest::newRow("quotes, dashes and ellipses stay") << "“Well”—he said… ‘no’ – \"a\""
                                                          << "“Well”—he said… ‘no’ – \"a\"";
        QTest::newRow("letters beyond ASCII stay") << "CAFÉ Straße Жизнь"
                                                   << "CAFÉ Straße Жизнь";
        QTest::newRow("square and curly brackets become round") << "[a] {b}"
                                                                << "(a) (b)";
        QTest::newRow("symbols an engine spells out go") << "* * * a_b #1 x|y <z> †"
                                                         << "      a b  1 x y  z   ";
        QTest::newRow("control characters") << "a\tb\x01"
                                            << "a b ";
        QTest::newRow("a pause line passes") << QString(QChar(0x1E)) + "500" << QString(QChar(0x1E)) + "500";
    }
    void cleaning()
    {
        QFETCH(QString, line);
        QFETCH(QString, cleaned);
        QCOMPARE(CleanSpeechText(line), cleaned);
    }

    void chunkLineLimits_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("pieces");
        QTest::newRow("1298 lines fit one piece") << 0 << 1298 << 1;
        QTest::newRow("1299 lines leave an empty second piece") << 0 << 1299 << 2;
        QTest::newRow("slowest rate cuts at 49 lines") << -10 << 98 << 3;
    }
    void chunkLineLimits()
    {
        QFETCH(int, rate);
        QFETCH(int, lines);
        QFETCH(int, pieces);
        const QString input = work() + QStringLiteral("/output.txt");
        Fixtures::writeFile(input, QByteArray("word\n").repeated(lines));
        QCOMPARE(CutTextFileFSO(input, rate, m_context).value(), pieces);
        QVERIFY(!QFile::exists(input));
        QCOMPARE(pieceNames(work()).size(), pieces);
        const int perPiece = PieceLimitsForRate(rate).lines - 1;
        QCOMPARE(Fixtures::readText(work() + QStringLiteral("/output001.txt")).count(QLatin1Char('\n')),
                 std::min(lines, perPiece));
        if (lines % perPiece == 0)
            QCOMPARE(Fixtures::readText(
                         work() + PieceFileName(QStringLiteral("/output"), pieces, QStringLiteral(".txt"))),
                     QString());
    }

    void chunkEdgeCases()
    {
        const QString input = work() + QStringLiteral("/output.txt");
        Fixtures::writeFile(input, QByteArray());
        QCOMPARE(CutTextFileFSO(input, 0, m_context).value(), 1);
        QCOMPARE(Fixtures::readText(work() + QStringLiteral("/output001.txt")), QString());

        // Lines keep their breaks, the entity goes, the size limit cuts after the line that crosses it.
        Fixtures::writeFile(input, "Chapter One\nIt was&#xa0;late.\n" + QByteArray(60000, 'x') + "\nnext\n");
        QCOMPARE(CutTextFileFSO(input, -10, m_context).value(), 2);
        const QString first = Fixtures::readText(work() + QStringLiteral("/output001.txt"));
        QVERIFY(first.startsWith(QStringLiteral("Chapter One\nIt waslate.\nxxx")));
        QCOMPARE(Fixtures::readText(work() + QStringLiteral("/output002.txt")), QStringLiteral("next\n"));

        QCOMPARE(PieceFileName(QStringLiteral("/w/output"), 7, QStringLiteral(".txt")),
                 QStringLiteral("/w/output007.txt"));
        QCOMPARE(PieceFileName(QStringLiteral("/w/output"), 1000, QStringLiteral(".mp3")),
                 QStringLiteral("/w/output1000.mp3"));

        QVERIFY(!CutTextFileFSO(work() + QStringLiteral("/missing.txt"), 0, m_context).ok());
        QCOMPARE(m_context.reports.size(), 1);
        QVERIFY(m_context.texts().first().contains(
            QStringLiteral("in Narravox2021/08/31.Speak.CutTextFileFSO at line 120")));
    }

    // A piece that cannot be written whole fails the cut, with one report.
    void aWriteFailureFailsTheCut()
    {
        const QString input = work() + QStringLiteral("/output.txt");
        QByteArray text;
        for (int i = 0; i < 400; ++i)
            text += "a line of the book that has to be written\n";
        Fixtures::writeFile(input, text);
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &small);
        const Result<int> cut = CutTextFileFSO(input, 0, m_context);
        ::setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY(!cut.ok());
        QVERIFY2(cut.reason().startsWith(QStringLiteral("Disk full or write error: ")),
                 qPrintable(cut.reason()));
        QCOMPARE(m_context.reports.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TextTest)
#include "text_test.moc"
