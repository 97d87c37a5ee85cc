// The conversion stages, each run on tiny real data: processes, HTML text,
// extraction, chunking, encoding and joining.
#include "core/base/pathutils.h"
#include "core/base/shellandwait.h"
#include "core/base/workfolder.h"
#include "core/convert/audio/mp3join.h"
#include "core/convert/audio/wavtomp3.h"
#include "core/convert/text/cuttextfile.h"
#include "core/convert/text/htmldocument.h"
#include "core/convert/text/returndocumentstring.h"
#include "core/jobsettings/jobsettings.h"
#include "support/audio.h"
#include "support/fixtures.h"
#include "support/recordingcontext.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QProcess>
#include <QTest>
#include <QtEndian>
#include <cmath>
#include <csignal>
#include <sys/resource.h>

namespace {

// A WAV of a sine tone, 22,050 Hz, 16-bit mono.
void writeToneWav(const QString &path, double seconds)
{
    // One second gives 22050 samples, 44100 data bytes and a 44144-byte file. The RIFF size field
    // at offset 4 counts everything after itself: 36 + 44100 = 44136.
    const int samples = int(seconds * 22050);
    QByteArray wav(44 + samples * 2, '\0');
    char *p = wav.data();
    memcpy(p, "RIFF", 4);
    qToLittleEndian<quint32>(36 + samples * 2, p + 4);
    memcpy(p + 8, "WAVEfmt ", 8);
    // The fmt chunk is 16 bytes, format 1 (PCM), one channel.
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(1, p + 20);
    qToLittleEndian<quint16>(1, p + 22);
    qToLittleEndian<quint32>(22050, p + 24);
    // The byte rate is 22050 samples × 2 bytes, and each block is one 2-byte sample.
    qToLittleEndian<quint32>(44100, p + 28);
    qToLittleEndian<quint16>(2, p + 32);
    qToLittleEndian<quint16>(16, p + 34);
    memcpy(p + 36, "data", 4);
    qToLittleEndian<quint32>(samples * 2, p + 40);
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16(8000 * std::sin(i * 2 * M_PI * 440 / 22050)), p + 44 + 2 * i);
    Fixtures::writeFile(path, wav);
}

QStringList pieceNames(const QString &folder)
{
    // Sorted by name, so output001.txt comes before output002.txt.
    return QDir(folder).entryList({QStringLiteral("output*.txt")}, QDir::Files, QDir::Name);
}

QString readAll(const QString &path)
{
    QFile file(path);
    // An unreadable file reads as "<missing>" rather than as empty text, so a test that expects an
    // empty piece cannot pass on a file that was never written.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

} // namespace

// Runs each conversion stage on its own through the same work folder and recording context. init
// clears both before every test, so no file or report carries over from one test to the next.
class StagesTest : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;
    RecordingContext m_context;

    QString work() const { return WorkFolder(); }

private slots:
    void init()
    {
        // Drops the reports of the previous test, because several tests count reports exactly.
        m_context = RecordingContext();
        QDir(work()).removeRecursively();
        // Calls WorkFolder again after deleting the folder, so each test begins without the
        // previous test's files.
        WorkFolder();
    }

    void processExitCodes_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("success") << "exit 0" << 0;
        QTest::newRow("failure") << "exit 3" << 3;
        // The pause checks that ShellAndWait waits for the program to exit rather than returning
        // while it still runs.
        QTest::newRow("a slow program is waited for") << "sleep 0.35; exit 7" << 7;
    }
    void processExitCodes()
    {
        QFETCH(QString, script);
        QFETCH(int, exitCode);
        QCOMPARE(ShellAndWait(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, m_context).exitCode,
                 exitCode);
    }

    void processArgumentsReachTheProgramWhole()
    {
        // The path holds quotes, an apostrophe, a command substitution and a semicolon. If any
        // layer re-parsed the arguments as shell text, the copy would differ or `touch` would
        // create "pwned".
        const QString odd = m_env.root() + QStringLiteral("/it's a \"book\" $(touch pwned) ; rm -rf x.mobi");
        const ProcessOutcome outcome = ShellAndWait(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("printf '%s' \"$1\" > \"$2\"; echo 'last words' >&2"),
             QStringLiteral("sh"), odd, m_env.root() + QStringLiteral("/args.txt")},
            m_context);
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(readAll(m_env.root() + QStringLiteral("/args.txt")), odd);
        // lastErrorLine holds the last line the program wrote to standard error.
        QCOMPARE(outcome.lastErrorLine, QStringLiteral("last words"));
        QVERIFY(!QFile::exists(QStringLiteral("pwned")));
    }

    void processThatCannotStart()
    {
        const ProcessOutcome outcome =
            ShellAndWait(m_env.root() + QStringLiteral("/no-such-program"), {}, m_context);
        // A program that cannot start gives startFailed and a negative exit code, and it files no
        // report.
        QVERIFY(outcome.startFailed);
        QVERIFY(outcome.exitCode < 0);
        QVERIFY(m_context.reports.isEmpty());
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
        // The text of head, title, style and script elements must not appear; only the body text
        // is kept.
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
        QCOMPARE(HtmlInnerText(file), text);
    }

    void extractionWritesOutputTxt()
    {
        // The converter is copied into the work folder under kConverterName, and
        // ReturnDocumentString runs it from there.
        CopyFiles(QStringLiteral(NARRAVOX_APP_DIR "/mobi2html"), work() + QLatin1Char('/') + kConverterName);
        const QString book =
            Fixtures::writeMobi(m_env.root() + QStringLiteral("/My Novel.part1.mobi"),
                                {QStringLiteral("First paragraph."), QStringLiteral("Second one.")});
        const ExtractedText extracted = ReturnDocumentString(book, work(), m_context);
        QVERIFY(extracted.reason.isEmpty());
        QVERIFY(extracted.text.contains(QStringLiteral("First paragraph.\n\nSecond one.")));
        // output.txt holds the returned text plus a final CRLF, and the converter's intermediate
        // HTML must be gone.
        QCOMPARE(readAll(work() + QStringLiteral("/output.txt")), extracted.text + QStringLiteral("\r\n"));
        QVERIFY(!QFile::exists(work() + QStringLiteral("/mobi2html/My Novel.part1.html")));
        QVERIFY(m_context.reports.isEmpty());
    }

    void extractionKeepsTheConvertersReason()
    {
        CopyFiles(QStringLiteral(NARRAVOX_APP_DIR "/mobi2html"), work() + QLatin1Char('/') + kConverterName);
        const QString book = m_env.root() + QStringLiteral("/broken.mobi");
        Fixtures::writeFile(book, "not a book at all");
        const ExtractedText extracted = ReturnDocumentString(book, work(), m_context);
        // The converter's own failure reason is passed through unchanged, and no output.txt is
        // written.
        QCOMPARE(extracted.reason, QStringLiteral("not a MOBI book"));
        QVERIFY(!QFile::exists(work() + QStringLiteral("/output.txt")));

        // With the converter deleted, the reason must name the converter's path in the work
        // folder.
        QFile::remove(work() + QLatin1Char('/') + kConverterName);
        const QString reason = ReturnDocumentString(book, work(), m_context).reason;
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
        // Below rate 0 the limits drop in equal steps of 125 lines and 46080 characters: at -10
        // that is 1300 − 1250 = 50 lines and 512000 − 460800 = 51200 characters. Rates of 0 and
        // above keep the rate-0 limits.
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

    void cleaning_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("kept punctuation") << "Yes! No, maybe. Why; who?"
                                          << "yes! no, maybe. why; who?";
        QTest::newRow("apostrophe splits a word") << "don't"
                                                  << "don t";
        // Each removed character becomes exactly one space, so the 14-character input gives a
        // 14-character result with the spaces left in place.
        QTest::newRow("quotes, colons, brackets") << "\"a\": (b) [c]-d"
                                                  << " a    b   c  d";
        QTest::newRow("letters beyond ASCII stay, lower-cased") << "CAF\u00c9 STRA\u00dfE \u0416"
                                                                << "caf\u00e9 stra\u00dfe \u0436";
        // The tab and the \x01 both become single spaces.
        QTest::newRow("control characters") << "a\tb\x01"
                                            << "a b ";
    }
    void cleaning()
    {
        QFETCH(QString, line);
        QFETCH(QString, cleaned);
        // The line is lower-cased before cleaning, matching the lower-case expectations.
        QCOMPARE(CleanSpeechText(line.toLower()), cleaned);
    }

    void chunkLineLimits_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("pieces");
        QTest::newRow("1298 lines fit one piece") << 0 << 1298 << 1;
        QTest::newRow("1299 lines leave an empty second piece") << 0 << 1299 << 2;
        // At -10 a piece takes 50 − 1 = 49 lines, so 98 lines fill two pieces and leave a third,
        // empty one.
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
        // Cutting consumes output.txt, and each piece becomes its own output NNN.txt file.
        QVERIFY(!QFile::exists(input));
        QCOMPARE(pieceNames(work()).size(), pieces);
        // A piece holds one line fewer than the limit: at rate 0 that is 1299 lines, so 1299 lines
        // fill output001 and create an empty output002.
        const int perPiece = PieceLimitsForRate(rate).lines - 1;
        QCOMPARE(readAll(work() + QStringLiteral("/output001.txt")).count(QLatin1Char('\n')),
                 std::min(lines, perPiece));
        // Only when the lines divide evenly is the last piece expected to be empty.
        if (lines % perPiece == 0)
            QCOMPARE(
                readAll(work() + PieceFileName(QStringLiteral("/output"), pieces, QStringLiteral(".txt"))),
                QString());
    }

    void chunkEdgeCases()
    {
        const QString input = work() + QStringLiteral("/output.txt");
        Fixtures::writeFile(input, QByteArray());
        // Empty input still gives one piece, an empty one.
        QCOMPARE(CutTextFileFSO(input, 0, m_context).value(), 1);
        QCOMPARE(readAll(work() + QStringLiteral("/output001.txt")), QString());

        // Lines keep their breaks, the entity goes, the size limit cuts after the line that crosses it.
        Fixtures::writeFile(input, "Chapter One\nIt was&#xa0;late.\n" + QByteArray(60000, 'x') + "\nnext\n");
        // At -10 the limit is 51200 characters; the 60000-character line crosses it, so the cut
        // falls after that line and "next" starts the second piece.
        QCOMPARE(CutTextFileFSO(input, -10, m_context).value(), 2);
        const QString first = readAll(work() + QStringLiteral("/output001.txt"));
        // The text is lower-cased and the &#xa0; entity removed, leaving "waslate" with no space
        // in between.
        QVERIFY(first.startsWith(QStringLiteral("chapter one\nit waslate.\nxxx")));
        QCOMPARE(readAll(work() + QStringLiteral("/output002.txt")), QStringLiteral("next\n"));

        // Piece numbers are padded to three digits, and wider numbers are kept whole.
        QCOMPARE(PieceFileName(QStringLiteral("/w/output"), 7, QStringLiteral(".txt")),
                 QStringLiteral("/w/output007.txt"));
        QCOMPARE(PieceFileName(QStringLiteral("/w/output"), 1000, QStringLiteral(".mp3")),
                 QStringLiteral("/w/output1000.mp3"));

        // A missing input fails the cut and files exactly one report, whose text names
        // CutTextFileFSO.
        QVERIFY(!CutTextFileFSO(work() + QStringLiteral("/missing.txt"), 0, m_context).ok());
        QCOMPARE(m_context.reports.size(), 1);
        QVERIFY(m_context.texts().first().contains(
            QStringLiteral("in Narravox2021/08/31.Speak.CutTextFileFSO at line 120")));
    }

    void bitRates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("rate");
        QTest::newRow("128 kbps") << "128 kbps"
                                  << "128";
        QTest::newRow("8 kbps") << "8 kbps"
                                << "8";
        QTest::newRow("320 kbps") << "320 kbps"
                                  << "320";
        // Without a lower-case "kbps" the rate falls back to "128".
        QTest::newRow("no kbps") << "64"
                                 << "128";
        QTest::newRow("only upper case KBPS") << "64 KBPS"
                                              << "128";
        // "kbps" with no number in front gives "0".
        QTest::newRow("kbps but no number") << "kbps"
                                            << "0";
    }
    void bitRates()
    {
        QFETCH(QString, text);
        QFETCH(QString, rate);
        QCOMPARE(GetBitrate(text, m_context), rate);
    }

    // Pieces of different lengths, so a join in the wrong order or with a piece
    // lost or doubled shows in the bytes and in the length.
    void encodeAndJoin()
    {
        QStringList pieces;
        QList<QByteArray> audio;
        double pieceSeconds = 0;
        // Pieces of 1, 2 and 3 seconds, each encoded from a WAV whose name contains spaces.
        for (int i = 1; i <= 3; ++i) {
            const QString wav = work() + QStringLiteral("/piece with spaces %1.wav").arg(i);
            writeToneWav(wav, i);
            const QString mp3 = PieceFileName(work() + QStringLiteral("/output"), i, QStringLiteral(".mp3"));
            const ProcessOutcome outcome = WAVToMP3(wav, mp3, QStringLiteral("64 kbps"), m_context);
            QCOMPARE(outcome.exitCode, 0);
            const double seconds = Audio::decodedSeconds(mp3);
            // Each encoded piece must decode to within 0.2 s of its tone length.
            QVERIFY2(std::abs(seconds - i) < 0.2, qPrintable(QString::number(seconds)));
            pieceSeconds += seconds;
            QFile file(mp3);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QVERIFY(Mp3AudioStart(bytes) > 0); // lame wrote its Info frame
            // Only the audio after the leading Info frame is kept, since that is what the join is
            // expected to concatenate.
            audio << bytes.mid(Mp3AudioStart(bytes));
            pieces << mp3;
        }

        // A path that was never made, inserted at index 1, is reported as missing piece 2 by its
        // 1-based place in the list.
        pieces.insert(1, work() + QStringLiteral("/never-made.mp3"));
        const QString joined = m_env.root() + QStringLiteral("/Book.mp3");
        const JoinResult result = JoinMp3Pieces(pieces, joined, m_context);
        QVERIFY(result.written);
        QCOMPARE(result.missingPieces, QList<int>{2});
        // After the join every piece path is gone, the missing one included.
        for (const QString &piece : pieces)
            QVERIFY(!QFile::exists(piece));

        QFile out(joined);
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QByteArray joinedBytes = out.readAll();
        // The joined file is the three audio parts in order, with no header of its own.
        QCOMPARE(joinedBytes, audio[0] + audio[1] + audio[2]);
        QCOMPARE(Mp3AudioStart(joinedBytes), 0); // no stale Info frame claims a shorter length
        const double total = Audio::decodedSeconds(joined);
        // The decoded total must match the sum of the piece lengths within 0.3 s.
        QVERIFY2(std::abs(total - pieceSeconds) < 0.3, qPrintable(QString::number(total)));
    }

    void aJoinThatCannotBeWrittenSaysSo()
    {
        const QString wav = work() + QStringLiteral("/tone.wav");
        writeToneWav(wav, 1);
        const QString mp3 = work() + QStringLiteral("/output001.mp3");
        QCOMPARE(WAVToMP3(wav, mp3, QStringLiteral("32 kbps"), m_context).exitCode, 0);
        // A target inside a folder that does not exist makes the join report that nothing was
        // written.
        QVERIFY(!JoinMp3Pieces({mp3}, m_env.root() + QStringLiteral("/no/such/folder/Book.mp3"), m_context)
                     .written);
    }

    // MP3 at 22,050 Hz stops at 160 kbps; every offered rate must be the rate the
    // file's frames carry.
    void everyOfferedRateIsTheFilesRate_data()
    {
        QTest::addColumn<QString>("item");
        // One row for each rate the settings offer, named by its label.
        for (const QString &item : BitRateItems())
            QTest::newRow(qPrintable(item)) << item;
    }
    void everyOfferedRateIsTheFilesRate()
    {
        QFETCH(QString, item);
        const QString wav = work() + QStringLiteral("/rate.wav");
        const QString mp3 = work() + QStringLiteral("/rate.mp3");
        writeToneWav(wav, 0.5);
        QCOMPARE(WAVToMP3(wav, mp3, item, m_context).exitCode, 0);
        QFile file(mp3);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray head = file.read(4);
        QCOMPARE(head.size(), 4);
        const auto *h = reinterpret_cast<const unsigned char *>(head.constData());
        // The file must begin with a frame sync: 0xFF, then the top three bits of the second byte
        // set.
        QVERIFY(h[0] == 0xFF && (h[1] & 0xE0) == 0xE0);
        static const int mpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
        static const int mpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
        // Version bits 3 mean MPEG-1; any other value is read with the MPEG-2 table, whose highest
        // entry is 160.
        const bool isMpeg1 = ((h[1] >> 3) & 3) == 3;
        // The bitrate index is the top four bits of the third byte. For example "64 kbps" must
        // give index 8 in the MPEG-2 table.
        const int kbps = (isMpeg1 ? mpeg1 : mpeg2)[h[2] >> 4];
        QCOMPARE(QString::number(kbps) + QStringLiteral(" kbps"), item);
    }

    // A piece that cannot be written whole fails the cut, with one report.
    void aWriteFailureFailsTheCut()
    {
        const QString input = work() + QStringLiteral("/output.txt");
        QByteArray text;
        for (int i = 0; i < 400; ++i)
            text += "a line of the book that has to be written\n";
        // The input is written before the limit is lowered, so only the cut's own writes are
        // refused.
        Fixtures::writeFile(input, text);
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        // Ignoring SIGXFSZ makes an oversized write fail with an error instead of killing the test
        // process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &small);
        const Result<int> cut = CutTextFileFSO(input, 0, m_context);
        ::setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY(!cut.ok());
        // The failure reason starts with the disk-full text, and exactly one report is filed.
        QVERIFY2(cut.reason().startsWith(QStringLiteral("Disk full or write error: ")),
                 qPrintable(cut.reason()));
        QCOMPARE(m_context.reports.size(), 1);
    }

    void encoderFailureIsReturned()
    {
        const ProcessOutcome outcome =
            WAVToMP3(work() + QStringLiteral("/absent.wav"), work() + QStringLiteral("/absent.mp3"),
                     QStringLiteral("128 kbps"), m_context);
        // A WAV that does not exist gives a non-zero exit and leaves no MP3 behind.
        QVERIFY(outcome.exitCode != 0);
        QVERIFY(!QFile::exists(work() + QStringLiteral("/absent.mp3")));
        // lame's own error line, not a progress display
        QVERIFY2(outcome.lastErrorLine.contains(QStringLiteral("absent.wav")),
                 qPrintable(outcome.lastErrorLine));
    }
};

QTEST_GUILESS_MAIN(StagesTest)
#include "stages_test.moc"
