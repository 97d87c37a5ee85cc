// SPDX-License-Identifier: GPL-3.0-or-later
// narravox-convert as a black box: exit code, standard output and standard error.
#include "mobiwriter.h"
#include "support/audio.h"
#include "support/epubwriter.h"
#include "support/fixtures.h"
#include "support/pipervoices.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// What a finished child left behind: its exit code, or -1 when it did not exit normally (ended by
// a signal or crashed), its standard output as non-empty lines, and its standard error as one
// string.
struct Outcome
{
    int exitCode;
    // Split on '\n' with empty parts dropped, so a trailing newline adds no entry; a path holding
    // a newline would come out as two entries, which is why the --null test reads the raw bytes
    // instead.
    QStringList out;
    QString err;
};

} // namespace

// Each test writes its books into m_dir and starts narravox-convert (or another program) as a
// child, with settings and work folder redirected into m_dir. It then waits and checks the
// Outcome, the files made and what leftovers() still finds. Some tests act while the run is going:
// they poll /proc and the destination for the run's partial file, then signal, kill or move things
// under it.
class NarravoxConvertTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Sends the program's settings (XDG_CONFIG_HOME) and its work folder (TEMP) into m_dir, so no
    // run touches the user's files and leftovers() can see what a run leaves. The temp folder is
    // made on each call because the first caller may come before any run.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("TEMP"), m_dir.filePath(QStringLiteral("temp")));
        QDir().mkpath(m_dir.filePath(QStringLiteral("temp")));
        return env;
    }

    // Starts without waiting. An empty env means environment(); a caller with its own environment
    // builds it from environment(), so the settings and work folder stay redirected.
    void start(QProcess &process, const QStringList &arguments,
               const QString &program = QStringLiteral(NARRAVOX_APP_DIR "/narravox-convert"),
               const QProcessEnvironment &env = {})
    {
        process.setProcessEnvironment(env.isEmpty() ? environment() : env);
        process.start(program, arguments);
    }

    // Waits up to 300 s. A run ended by a signal reports -1, so the exit codes 130 and 143 checked
    // by the stop test can only come from a normal exit with those values.
    static Outcome finish(QProcess &process)
    {
        process.waitForFinished(300000);
        return {
            process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
            QString::fromUtf8(process.readAllStandardError())};
    }

    // Start and wait in one step, for tests with nothing to do while the run goes on.
    Outcome run(const QStringList &arguments,
                const QString &program = QStringLiteral(NARRAVOX_APP_DIR "/narravox-convert"),
                const QProcessEnvironment &env = {})
    {
        QProcess process;
        start(process, arguments, program, env);
        return finish(process);
    }

    // What runs leave in the work folder and in a destination folder.
    QStringList leftovers(const QString &destination) const
    {
        // A run's work folders are run-* under TEMP/narravox-UID, the TEMP set by environment(); a
        // test that sets another TEMP is not covered by this list.
        QStringList names = QDir(m_dir.filePath(QStringLiteral("temp/narravox-%1").arg(::getuid())))
                                .entryList({QStringLiteral("run-*")}, QDir::Dirs);
        // The partial outputs are hidden .nvx-* files in the destination; without QDir::Hidden,
        // entryList would skip names that start with a dot. Most tests expect both lists empty
        // once a run has ended.
        names += QDir(destination).entryList({QStringLiteral(".nvx-*")}, QDir::Files | QDir::Hidden);
        return names;
    }

    // Sixty numbered sentences in as many paragraphs: enough speech that a run is still busy when
    // the stop, kill, move and no-WAV tests act on it.
    QString longBook(const QString &name)
    {
        QStringList paragraphs;
        for (int i = 0; i < 60; ++i)
            paragraphs << QStringLiteral("A sentence long enough to keep speech and encoder busy, number %1.")
                              .arg(i);
        return Fixtures::writeMobi(m_dir.filePath(name), paragraphs);
    }
    // With an empty name this is the out folder itself, with a trailing slash.
    QString out(const QString &name) const { return m_dir.filePath(QStringLiteral("out/") + name); }
    // The files of a folder tree that match a pattern, in order of their paths.
    static QStringList files(const QString &folder, const QString &pattern)
    {
        QStringList found;
        for (QDirIterator it(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            found << it.next();
        // Sorted so that chapter files numbered 01, 02, ... come in the order they are heard, and
        // their timed texts are read in that order.
        found.sort();
        return found;
    }

    // The speech processes a run has started and not yet ended.
    static QList<qint64> speechProcessesOf(qint64 run)
    {
        QList<qint64> found;
        // Scans every process on the machine, so a run's children are found without any help from
        // the run.
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            // Only numeric entries are processes, and one that ended between the listing and the
            // open is skipped.
            if (!pid.front().isDigit() || !stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            // A stat line reads "pid (name) state ppid ...", and the name may hold spaces or ')'.
            // The fields therefore start two characters after the last ')', so field 0 is the
            // state and field 1 the parent's pid.
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            // Matched by parent pid, so the speech processes of another run going at the same time
            // are not counted; zombies (state Z) have already ended.
            if (text.contains("(narravox-speak)") && fields.value(1).toLongLong() == run &&
                fields.value(0) != "Z")
                found << pid.toLongLong();
        }
        return found;
    }
    static bool alive(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        // A process whose stat file is gone, or a zombie not yet reaped, counts as ended.
        return !text.mid(text.lastIndexOf(')') + 2).startsWith('Z');
    }

    // The MP3's length and its chapters' starts, in seconds, as ffprobe reads them.
    static QList<double> probe(const QString &mp3)
    {
        // With csv=p=0 ffprobe prints one bare number per line: each chapter's start and the
        // format's duration. The callers rely on the order ffprobe prints them in, or sort them.
        QProcess ffprobe;
        ffprobe.start(QStringLiteral("ffprobe"),
                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                       QStringLiteral("format=duration:chapter=start_time"), QStringLiteral("-of"),
                       QStringLiteral("csv=p=0"), mp3});
        // Without ffprobe nothing is printed and the list is empty, which the callers' size checks
        // then reject; a line that is not a number reads as 0.
        ffprobe.waitForFinished(60000);
        QList<double> values;
        for (const QByteArray &line : ffprobe.readAllStandardOutput().split('\n')) {
            if (!line.trimmed().isEmpty())
                values << line.trimmed().toDouble();
        }
        return values;
    }

    // A book of several stretches of speech, each chapter a few thousand characters.
    QString chapteredBook(const QString &name)
    {
        QStringList paragraphs;
        for (int chapter = 1; chapter <= 3; ++chapter) {
            // Each heading item starts with </p> and ends with <p>, so it closes and reopens the
            // paragraph markup around it. The h1 then stands between paragraphs: three chapter
            // starts.
            paragraphs << QStringLiteral("</p><h1>Chapter %1</h1><p>").arg(chapter);
            // Twenty-two paragraphs of about 150 characters per chapter. The resume, per-chapter,
            // cap and parts tests rely on this book's speech taking several minutes; the parts
            // test checks 8 to 12.
            for (int i = 0; i < 22; ++i)
                paragraphs << QStringLiteral(
                                  "In the %1th paragraph of chapter %2 the keeper climbed the stairs "
                                  "again, counted the steps, and looked out at the grey water where "
                                  "the boats came home.")
                                  .arg(i + 1)
                                  .arg(chapter);
        }
        return Fixtures::writeMobi(m_dir.filePath(name), paragraphs);
    }

private slots:
    // The out folder is shared, so tests that write there use names of their own.
    void initTestCase() { QDir().mkpath(m_dir.filePath(QStringLiteral("out"))); }

    void goodBooksAndADamagedOne()
    {
        const QString damaged = m_dir.filePath(QStringLiteral("damaged.mobi"));
        // A real MOBI cut to its first 100 bytes, so the reader meets a damaged book rather than a
        // missing one.
        Fixtures::writeFile(damaged,
                            Fixtures::mobiBytes(QStringLiteral("D"), {QStringLiteral("Words.")}).left(100));
        const QString good = Fixtures::writeMobi(m_dir.filePath(QStringLiteral("good book.mobi")),
                                                 {QStringLiteral("A short book.")});
        const Outcome r =
            run({QStringLiteral("--output"), m_dir.filePath(QStringLiteral("out")),
                 QStringLiteral("--bitrate"), QStringLiteral("64"),
                 QStringLiteral(NARRAVOX_APP_DIR "/Samples/the-winter-market.mobi"), damaged, good});
        // One failed book makes the exit code 1, yet the books on either side are converted and
        // their paths printed in argument order.
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, (QStringList{out(QStringLiteral("the-winter-market.mp3")),
                                     out(QStringLiteral("good book.mp3"))}));
        QVERIFY(r.err.contains(QStringLiteral("[2/3] damaged.mobi")));
        // The reasons come after "Done.", at the end of standard error.
        QVERIFY2(r.err.contains(QStringLiteral("Done.\ndamaged.mobi: the book is damaged")),
                 qPrintable(r.err));
        QVERIFY(Audio::decodedSeconds(out(QStringLiteral("good book.mp3"))) > 0.5);
        // Options given on the command line serve this run only: no settings file appears in the
        // redirected config folder.
        QVERIFY(!QFile::exists(
            m_dir.filePath(QStringLiteral("config/Keltaro/Keltaro.ini")))); // options are never stored
    }

    void sharedBooksAsTheWindowDoes()
    {
        SKIP_WITHOUT_SHARED_BOOKS();
        const QString shared = Fixtures::sharedBooks() + QLatin1Char('/');
        const Outcome r = run({QStringLiteral("--output"), m_dir.filePath(QStringLiteral("out")),
                               shared + QStringLiteral("lorem-ipsum-kf8.azw3"),
                               shared + QStringLiteral("libmobi-drm-v2-pid.mobi")});
        // The DRM-protected book fails the run (1), while the book before it is still converted
        // and its MP3 holds more than 30 s of speech.
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QStringList{out(QStringLiteral("lorem-ipsum-kf8.mp3"))});
        QVERIFY2(r.err.contains(QStringLiteral("libmobi-drm-v2-pid.mobi: the book is DRM-protected")),
                 qPrintable(r.err));
        QVERIFY(Audio::decodedSeconds(out(QStringLiteral("lorem-ipsum-kf8.mp3"))) > 30);
    }

    void besideTheBookWithChosenVoiceRateAndVolume()
    {
        Fixtures::writeMobi(m_dir.filePath(QStringLiteral("beside/b.mobi")),
                            {QStringLiteral("One two three.")});
        // A folder given stands for its books: its other files are no books.
        Fixtures::writeFile(m_dir.filePath(QStringLiteral("beside/notes.txt")), "Not a book.");
        // Two files that are no books: the folder must expand to b.mobi alone.
        Fixtures::writeFile(m_dir.filePath(QStringLiteral("beside/cover.jpg")), "\xff\xd8");
        // The book declares English: --keep-voice has the German voice read it anyway.
        const Outcome r =
            run({QStringLiteral("--beside"), QStringLiteral("--keep-voice"), QStringLiteral("--voice"),
                 QStringLiteral("German"), QStringLiteral("--rate"), QStringLiteral("-4"),
                 QStringLiteral("--volume"), QStringLiteral("80"), m_dir.filePath(QStringLiteral("beside"))});
        // --beside puts the MP3 next to the book, and nothing follows "Done." because no book
        // failed.
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringList{m_dir.filePath(QStringLiteral("beside/b.mp3"))});
        QVERIFY(r.err.endsWith(QStringLiteral("Done.\n")));
    }

    void badArguments_data()
    {
        // Each row's arguments are wrong in one way, and message is a piece of what standard error
        // must hold. x.mobi does not exist, yet the row still expects exit code 2, the
        // bad-argument code, and not the failure of a book.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("no books") << QStringList{} << "no books given";
        // Made while the rows are built: a folder whose only file is no book counts as giving
        // none.
        const QString shelf = m_dir.filePath(QStringLiteral("shelf without books"));
        Fixtures::writeFile(shelf + QStringLiteral("/notes.txt"), "Not a book.");
        QTest::newRow("a folder without books") << QStringList{shelf} << "a folder with no books in it";
        // 11 is one past the top of the -10..10 range the rate takes.
        QTest::newRow("rate out of range") << QStringList{"--rate", "11", "x.mobi"} << "--rate";
        QTest::newRow("volume not a number") << QStringList{"--volume", "loud", "x.mobi"} << "--volume";
        QTest::newRow("bit rate not in the list") << QStringList{"--bitrate", "100", "x.mobi"} << "--bitrate";
        QTest::newRow("unknown voice") << QStringList{"--voice", "Vulcan", "x.mobi"} << "no voice";
        QTest::newRow("missing output folder")
            << QStringList{"--output", "/no/such/folder", "x.mobi"} << "does not exist";
        // A path that exists as a file on a usual Linux system, so the message is "not a folder",
        // not "does not exist".
        QTest::newRow("output is a file")
            << QStringList{"--output", "/etc/hostname", "x.mobi"} << "\"/etc/hostname\" is not a folder";
        // --output and --beside both choose where the MP3 goes, so they may not be given together.
        QTest::newRow("both places") << QStringList{"--output", "/tmp", "--beside", "x.mobi"} << "exclude";
        QTest::newRow("unknown option") << QStringList{"--frobnicate", "x.mobi"} << "Unknown option";
        QTest::newRow("pause not a number")
            << QStringList{"--paragraph-pause", "long", "x.mobi"} << "--paragraph-pause";
        QTest::newRow("pause too long")
            << QStringList{"--chapter-pause", "60", "x.mobi"} << "--chapter-pause";
        // 0 LUFS is refused; the loudness test has -23 and -16 accepted.
        QTest::newRow("loudness out of range") << QStringList{"--loudness", "0", "x.mobi"} << "--loudness";
        QTest::newRow("split by pages") << QStringList{"--split", "pages", "x.mobi"} << "--split";
        QTest::newRow("no minutes") << QStringList{"--max-minutes", "0", "x.mobi"} << "--max-minutes";
        QTest::newRow("subtitles as ASS") << QStringList{"--subtitles", "ass", "x.mobi"} << "--subtitles";
    }
    // Bad arguments exit with 2, kept apart from 1 for a run whose books fail, and print no path.
    void badArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Outcome r = run(arguments);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }

    void aFolderThatCannotTakeTheMp3()
    {
        const QString book =
            Fixtures::writeMobi(m_dir.filePath(QStringLiteral("blocked.mobi")), {QStringLiteral("Words.")});
        // A directory at the MP3's own path leaves nowhere to write the final file; the book fails
        // with exit code 1 and no path is printed.
        QDir().mkpath(out(QStringLiteral("blocked.mp3"))); // a folder where the file must go
        const Outcome r = run({QStringLiteral("--output"), m_dir.filePath(QStringLiteral("out")), book});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(QStringLiteral("blocked.mobi: the MP3 file could not be written")),
                 qPrintable(r.err));
    }

    // A file-size limit far below the MP3 (as `ulimit -f 1500` sets it) is a reason
    // like any other: no signal ends the program, nothing is left behind.
    void aFileSizeLimitIsAReason()
    {
#ifdef NARRAVOX_SANITIZED
        QSKIP("the checked build's converter is itself larger than the limit this test sets");
#endif
        const QString folder = m_dir.filePath(QStringLiteral("limited"));
        QDir().mkpath(folder);
        QProcess process;
        process.setChildProcessModifier([] {
            // 1500 KiB, soft and hard, set in the child between fork and exec, so only the
            // converter and its children carry it. Past the limit a write fails with EFBIG ("File
            // too large"). The run must report that and exit 1, not be ended by SIGXFSZ, which
            // finish would show as -1.
            rlimit limit{1500 * 1024, 1500 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        start(process, {QStringLiteral("--output"), folder,
                        QStringLiteral(NARRAVOX_APP_DIR "/Samples/the-lighthouse-cat.mobi")});
        const Outcome r = finish(process);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(
                     QStringLiteral("the-lighthouse-cat.mobi: the MP3 file could not be written in ")) &&
                     r.err.contains(QStringLiteral("(File too large); no MP3 was written")),
                 qPrintable(r.err));
        // Not even a hidden partial file may stay after the failed write.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // Two conversions at once, as xargs -P 2 starts them, each into the same
    // folder: each gets exactly its own book's audio, every time.
    void concurrentRunsGetTheirOwnAudio()
    {
        const QString folder = m_dir.filePath(QStringLiteral("together"));
        QDir().mkpath(folder);
        QStringList shortText;
        QStringList longText;
        for (int i = 0; i < 2; ++i)
            shortText << QStringLiteral("Short book sentence %1.").arg(i);
        for (int i = 0; i < 14; ++i)
            longText << QStringLiteral("The longer book says sentence number %1 aloud.").arg(i);
        const QString shortBook =
            Fixtures::writeMobi(m_dir.filePath(QStringLiteral("short.mobi")), shortText);
        const QString longBook = Fixtures::writeMobi(m_dir.filePath(QStringLiteral("long.mobi")), longText);
        const QStringList common{QStringLiteral("--output"), folder, QStringLiteral("--bitrate"),
                                 QStringLiteral("32")};
        // Each book is first made alone, one after the other, for its reference length. The long
        // one must be over four times the short one, so audio swapped or mixed between the runs
        // would show.
        QCOMPARE(run(common + QStringList{shortBook}).exitCode, 0);
        QCOMPARE(run(common + QStringList{longBook}).exitCode, 0);
        const double shortAlone = Audio::decodedSeconds(folder + QStringLiteral("/short.mp3"));
        const double longAlone = Audio::decodedSeconds(folder + QStringLiteral("/long.mp3"));
        QVERIFY(longAlone > 4 * shortAlone);
        // Ten trials, with both runs started into the same folder before either is waited for;
        // each length must stay within 5% of its lone run's.
        for (int trial = 0; trial < 10; ++trial) {
            QProcess first;
            QProcess second;
            start(first, common + QStringList{shortBook});
            start(second, common + QStringList{longBook});
            const Outcome a = finish(first);
            const Outcome b = finish(second);
            QCOMPARE(a.exitCode, 0);
            QCOMPARE(b.exitCode, 0);
            const double shortSeconds = Audio::decodedSeconds(folder + QStringLiteral("/short.mp3"));
            const double longSeconds = Audio::decodedSeconds(folder + QStringLiteral("/long.mp3"));
            QVERIFY2(
                std::abs(shortSeconds - shortAlone) < 0.05 * shortAlone &&
                    std::abs(longSeconds - longAlone) < 0.05 * longAlone,
                qPrintable(
                    QStringLiteral("trial %1: %2 s and %3 s").arg(trial).arg(shortSeconds).arg(longSeconds)));
        }
        // Neither run may leave a partial file or a work folder.
        QCOMPARE(leftovers(folder), QStringList());
    }

    // A stop signal ends the run cleanly: children (speech processes and
    // encoders) stopped, the partial file and the run's folder removed, the good
    // MP3 from before untouched.
    void stopSignalsEndTheRunCleanly_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("twice");
        // 130 and 143 are 128 plus the signal's number (SIGINT 2, SIGTERM 15), the status a shell
        // shows for a stopped program. The run has to exit normally with it, since finish reports
        // a death by signal as -1.
        QTest::newRow("SIGINT") << int(SIGINT) << 130 << false;
        QTest::newRow("SIGTERM") << int(SIGTERM) << 143 << false;
        // timeout(1) signals the child and then its group: the same request twice.
        QTest::newRow("SIGTERM twice at once") << int(SIGTERM) << 143 << true;
    }
    void stopSignalsEndTheRunCleanly()
    {
        QFETCH(int, signal);
        QFETCH(int, exitCode);
        QFETCH(bool, twice);
        const QString folder = m_dir.filePath(QStringLiteral("stopped"));
        QDir().mkpath(folder);
        // A good MP3 from before under the book's name; the stopped run must leave its bytes
        // alone.
        Fixtures::writeFile(folder + QStringLiteral("/novel.mp3"), "the good old audio book");
        QProcess process;
        start(process, {QStringLiteral("--output"), folder, longBook(QStringLiteral("novel.mobi"))});
        // Waits up to 20 s until the partial file exists and a speech process runs, so the signal
        // lands in the middle of the book.
        QTRY_VERIFY_WITH_TIMEOUT(!leftovers(folder).filter(QStringLiteral(".nvx-")).isEmpty() &&
                                     !speechProcessesOf(process.processId()).isEmpty(),
                                 20000);
        // Listed before the signal: once the run has ended they are no longer its children, and
        // speechProcessesOf would not find them.
        const QList<qint64> speakers = speechProcessesOf(process.processId());
        ::kill(pid_t(process.processId()), signal);
        // Two signals sent back to back, as timeout(1) sends them; the second must not change the
        // exit code or the cleanup.
        if (twice)
            ::kill(pid_t(process.processId()), signal);
        const Outcome r = finish(process);
        QCOMPARE(r.exitCode, exitCode);
        // QTRY_VERIFY2 retries for a while, since a speech process may end just after its run.
        for (qint64 pid : speakers)
            QTRY_VERIFY2(!alive(pid), "a speech process outlived its run");
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(QStringLiteral("novel.mobi: the run was stopped")), qPrintable(r.err));
        // The partial file and the run's work folder are both gone.
        QCOMPARE(leftovers(folder), QStringList());
        QFile kept(folder + QStringLiteral("/novel.mp3"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("the good old audio book"));
    }

    // The destination folder moved away during the run: the book fails with a
    // reason, and its partial file goes with it, wherever the folder went.
    void aMovedDestinationKeepsNoPartialFile()
    {
        const QString folder = m_dir.filePath(QStringLiteral("moving"));
        const QString moved = m_dir.filePath(QStringLiteral("moved"));
        QDir().mkpath(folder);
        QProcess process;
        start(process, {QStringLiteral("--output"), folder, longBook(QStringLiteral("wanderer.mobi"))});
        // Waits until the partial file exists, so the rename happens while the run is writing into
        // the folder.
        QTRY_VERIFY_WITH_TIMEOUT(!leftovers(folder).filter(QStringLiteral(".nvx-")).isEmpty(), 20000);
        // A rename within one file system leaves open descriptors valid, so the run goes on
        // writing into a folder that now has another path.
        QVERIFY(QDir().rename(folder, moved));
        const Outcome r = finish(process);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("wanderer.mobi: ")), qPrintable(r.err));
        // The moved folder holds no file at all, hidden ones included: the partial file was
        // removed where it now lies, not at the old path.
        QCOMPARE(QDir(moved).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(leftovers(moved), QStringList());
    }

    // One speech process or two make the same book, byte for byte (each stretch
    // is spoken by a process of its own either way), with its chapters where an
    // independent reader finds them.
    void oneOrTwoSpeechProcessesMakeTheSameBook_data()
    {
        QTest::addColumn<QString>("voice");
        QTest::newRow("eSpeak NG") << "English (Great Britain)";
        QTest::newRow("Flite") << "English (America), female, Flite slt";
    }
    void oneOrTwoSpeechProcessesMakeTheSameBook()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
            QSKIP("ffprobe (Debian package ffmpeg) is not installed");
        QFETCH(QString, voice);
        const QString book = chapteredBook(QStringLiteral("processes.mobi"));
        QByteArray made[2];
        // The same book with --jobs 1 and with --jobs 2, each into a folder of its own, read whole
        // for the byte comparison.
        for (int jobs : {1, 2}) {
            const QString folder = m_dir.filePath(QStringLiteral("jobs%1").arg(jobs));
            QDir().mkpath(folder);
            const Outcome r = run({QStringLiteral("--output"), folder, QStringLiteral("--keep-voice"),
                                   QStringLiteral("--voice"), voice, QStringLiteral("--jobs"),
                                   QString::number(jobs), book});
            QCOMPARE(r.exitCode, 0);
            QFile mp3(folder + QStringLiteral("/processes.mp3"));
            QVERIFY(mp3.open(QIODevice::ReadOnly));
            made[jobs - 1] = mp3.readAll();
        }
        // The files must be identical byte for byte, not merely of the same length.
        QVERIFY2(made[0] == made[1], "two speech processes made other audio than one");
        // Three chapters, each starting after the one before, and the length.
        QList<double> probed = probe(m_dir.filePath(QStringLiteral("jobs2/processes.mp3")));
        // Three chapter starts and the length make four values. Sorted, the starts must rise
        // strictly and the length must lie more than 10 s beyond the last start, so the last
        // chapter has speech of its own.
        QCOMPARE(probed.size(), 4);
        std::sort(probed.begin(), probed.end());
        QVERIFY(probed[0] < probed[1] && probed[1] < probed[2] && probed[2] + 10 < probed[3]);
    }

    // A speech process killed in the middle of a book fails that book with a
    // reason naming the voice; the run goes on with the next book and leaves
    // nothing behind.
    void aKilledSpeechProcessFailsOnlyItsBook()
    {
        const QString folder = m_dir.filePath(QStringLiteral("speaker-killed"));
        QDir().mkpath(folder);
        const QString next = Fixtures::writeMobi(m_dir.filePath(QStringLiteral("after.mobi")),
                                                 {QStringLiteral("The next book.")});
        QProcess process;
        start(process, {QStringLiteral("--output"), folder, QStringLiteral("--voice"),
                        QStringLiteral("English (Great Britain)"),
                        chapteredBook(QStringLiteral("victim.mobi")), next});
        // Waits up to 20 s for a partial file and a speech process, so the kill comes in the
        // middle of the first book.
        QTRY_VERIFY_WITH_TIMEOUT(!leftovers(folder).filter(QStringLiteral(".nvx-")).isEmpty() &&
                                     !speechProcessesOf(process.processId()).isEmpty(),
                                 20000);
        // Only the speech processes are killed. The run itself stays up and must turn their deaths
        // into that book's failure.
        for (qint64 pid : speechProcessesOf(process.processId()))
            ::kill(pid_t(pid), SIGKILL);
        const Outcome r = finish(process);
        QCOMPARE(r.exitCode, 1);
        // Only the next book's path is printed, and the one failure makes the exit code 1.
        QCOMPARE(r.out, QStringList{folder + QStringLiteral("/after.mp3")});
        // The reason names the voice the book was given and says its speech process was killed.
        QVERIFY2(
            r.err.contains(QStringLiteral("victim.mobi: the speech could not be made: the voice \"English "
                                          "(Great Britain)\"")) &&
                r.err.contains(QStringLiteral("its speech process was killed")),
            qPrintable(r.err));
        QCOMPARE(leftovers(folder), QStringList());
    }

    // A run killed in the middle of a book has kept the stretches it spoke
    // whole: the next run of the same book with the same choices speaks only
    // the rest, says how much it took, and makes the very bytes a run never
    // stopped makes. A kept stretch damaged since is spoken again; --no-resume
    // neither takes nor keeps any; a finished book's kept speech goes.
    void aKilledRunResumesToTheSameBytes_data()
    {
        QTest::addColumn<QString>("voice");
        QTest::newRow("eSpeak NG") << "gmw/en";
        QTest::newRow("a Piper voice by its file") << "piper";
    }
    void aKilledRunResumesToTheSameBytes()
    {
        QFETCH(QString, voice);
        // The folder is told apart by the voice string's length: "gmw/en" gives resume-6 and
        // "piper" gives resume-5, so the two rows share nothing.
        const QString folder = m_dir.filePath(QStringLiteral("resume-") + QString::number(voice.size()));
        QDir().mkpath(folder + QStringLiteral("/whole"));
        QDir().mkpath(folder + QStringLiteral("/resumed"));
        // For the Piper row, a tiny model and its .json config are written into the folder, and
        // the voice becomes the model's path.
        if (voice == QLatin1String("piper")) {
            voice = folder + QStringLiteral("/en_US-tiny.onnx");
            QVERIFY(PiperVoices::makeModel(QStringLiteral("tone"), voice));
            Fixtures::writeFile(voice + QStringLiteral(".json"), PiperVoices::config());
        }
        // Named after the folder, so the first row's book is resume-resume-6.mobi and its MP3 is
        // resume-resume-6.mp3.
        const QString book =
            chapteredBook(QStringLiteral("resume-") + QFileInfo(folder).fileName() + QStringLiteral(".mobi"));
        const QString mp3 = QFileInfo(book).completeBaseName() + QStringLiteral(".mp3");
        // --subtitles srt adds a timed text, which must also match byte for byte; --keep-voice
        // holds the chosen voice whatever language the book declares.
        const QStringList choices = {QStringLiteral("--voice"), voice, QStringLiteral("--keep-voice"),
                                     QStringLiteral("--subtitles"), QStringLiteral("srt")};
        // A work folder of its own: what other tests' runs kept is not this book's.
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("TEMP"), folder + QStringLiteral("/temp"));
        QDir().mkpath(folder + QStringLiteral("/temp"));
        // Kept stretches lie under kept/ in the work folder, each in a folder of its own that
        // holds a record.json.
        const QDir kept(folder + QStringLiteral("/temp/narravox-%1/kept").arg(::getuid()));
        // The folders of the finished kept stretches, sorted so that two listings of the same
        // stretches compare equal.
        const auto keptStretches = [&] {
            QStringList found;
            for (QDirIterator it(kept.path(), {QStringLiteral("record.json")}, QDir::Files,
                                 QDirIterator::Subdirectories);
                 it.hasNext();) {
                // A stretch still being gathered has its record before its name;
                // killed then, it is no stretch.
                const QString stretch = QFileInfo(it.next()).path();
                if (!stretch.endsWith(QLatin1String(".part")))
                    found << stretch;
            }
            found.sort();
            return found;
        };
        const QString program = QStringLiteral(NARRAVOX_APP_DIR "/narravox-convert");
        QProcess killed;
        start(killed,
              choices + QStringList{QStringLiteral("--output"), folder + QStringLiteral("/resumed"),
                                    QStringLiteral("--jobs"), QStringLiteral("1"), book},
              program, env);
        // One speech process, killed with SIGKILL (no chance to clean up) once at least two
        // stretches are kept; the wait may take up to 60 s.
        QTRY_VERIFY_WITH_TIMEOUT(keptStretches().size() >= 2, 60000);
        // Had the run ended already, the kill would test nothing.
        QCOMPARE(killed.state(), QProcess::Running);
        ::kill(pid_t(killed.processId()), SIGKILL);
        killed.waitForFinished();
        // What the killed run kept, so the test can check that the --no-resume run below leaves it
        // untouched.
        const QStringList stretches = keptStretches();

        // The reference run: the same book and choices with --no-resume, into another folder. It
        // neither says "resumed" nor takes, adds or removes a kept stretch.
        const Outcome whole =
            run(choices + QStringList{QStringLiteral("--no-resume"), QStringLiteral("--output"),
                                      folder + QStringLiteral("/whole"), book},
                program, env);
        QVERIFY2(whole.exitCode == 0, qPrintable(whole.err));
        QVERIFY2(!whole.err.contains(QStringLiteral("resumed")), qPrintable(whole.err));
        QCOMPARE(keptStretches(), stretches);

        // The first kept stretch damaged since: it is spoken again, and the
        // second is taken after it.
        const QStringList segments =
            QDir(stretches.first()).entryList({QStringLiteral("*.mp3")}, QDir::Files, QDir::Name);
        // The stretch must have at least one segment to damage.
        QVERIFY(!segments.isEmpty());
        // The last segment of the first kept stretch gets four bytes overwritten in its middle.
        // Its size stays the same, so only a check of its contents can find the damage.
        QFile damaged(stretches.first() + QLatin1Char('/') + segments.last());
        QVERIFY(damaged.open(QIODevice::ReadWrite));
        damaged.seek(damaged.size() / 2);
        damaged.write("\xff\xff\xff\xff");
        damaged.close();
        const Outcome resumed =
            run(choices + QStringList{QStringLiteral("--output"), folder + QStringLiteral("/resumed"), book},
                program, env);
        QVERIFY2(resumed.exitCode == 0, qPrintable(resumed.err));
        // The percentage must lie strictly between 0 and 100: part of the book came from kept
        // stretches and part was spoken again.
        const QRegularExpressionMatch at =
            QRegularExpression(QStringLiteral("resumed at (\\d+)%")).match(resumed.err);
        // Had the damaged stretch been taken, the bytes below would differ.
        QVERIFY2(at.hasMatch() && at.captured(1).toInt() > 0 && at.captured(1).toInt() < 100,
                 qPrintable(resumed.err));
        QVERIFY2(resumed.err.contains(QFileInfo(book).fileName() + QStringLiteral(": resumed at ")),
                 qPrintable(resumed.err));
        // The MP3 and its .srt must match the reference byte for byte. completeBaseName drops the
        // .mp3, so the second name is resume-resume-6.srt.
        for (const QString &made : {mp3, QFileInfo(mp3).completeBaseName() + QStringLiteral(".srt")}) {
            QFile a(folder + QStringLiteral("/whole/") + made),
                b(folder + QStringLiteral("/resumed/") + made);
            QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            QVERIFY2(a.readAll() == b.readAll(), qPrintable(made + QStringLiteral(" differs")));
        }
        // Once the book is finished its kept stretches go, and the kept folder with them.
        QCOMPARE(keptStretches(), QStringList());
        QVERIFY(!kept.exists());
    }

    // A phoneme a Piper voice's map lacks is skipped and counted in the summary.
    void phonemesAVoiceLacksAreCounted()
    {
        const QString folder = m_dir.filePath(QStringLiteral("unvoiced"));
        const QString voice = folder + QStringLiteral("/en_US-noeth.onnx");
        // A Piper model of the tiny test shape; its map is then written without one phoneme.
        QVERIFY(PiperVoices::makeModel(QStringLiteral("tone"), voice));
        QJsonObject map = PiperVoices::englishMap();
        // The removed sound occurs in the four words The, other, brother and breathed of the
        // sentence below, so at least four are counted.
        map.remove(QStringLiteral("ð"));
        Fixtures::writeFile(voice + QStringLiteral(".json"), PiperVoices::config(map));
        const QString book = Fixtures::writeMobi(folder + QStringLiteral("/brothers.mobi"),
                                                 {QStringLiteral("The other brother breathed.")});
        const Outcome r = run({QStringLiteral("--voice"), voice, QStringLiteral("--keep-voice"),
                               QStringLiteral("--output"), folder, book});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QRegularExpressionMatch counted =
            QRegularExpression(
                QStringLiteral("brothers.mobi: left out: (\\d+) phonemes the voice has no sound for"))
                .match(r.err);
        // The summary line gives the count, and it must be at least one for each of those four
        // words.
        QVERIFY2(counted.hasMatch() && counted.captured(1).toInt() >= 4, qPrintable(r.err));
    }

    // A user's Flite voice file that is damaged (it crashes Flite, makes it ask
    // for memory without end, or is larger than a voice may take) or empty is a
    // reason for each book that asked for it; the run's own process stays up and
    // leaves nothing behind.
    void damagedVoiceFilesAreReasons_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<qint64>("size"); // the file is stretched to this size with a hole
        const QByteArray header = QByteArray("CMU_FLITE_CG_VOXDATA-v2.0", 26) + QByteArray("\x01\0\0\0", 4);
        QByteArray noise;
        // Two hundred thousand bytes from a fixed formula, the same on every run, so any crash
        // they cause is repeatable.
        for (int i = 0; i < 200000; ++i)
            noise += char((unsigned(i) * 7919u + unsigned(i >> 3) * 104729u) & 0xffu);
        QTest::newRow("random bytes after a valid header") << header + noise << qint64(0);
        QTest::newRow("cut off after the header")
            << header + QByteArray("\x08\0\0\0language", 12) << qint64(0);
        QTest::newRow("empty") << QByteArray() << qint64(0);
        // 2 << 30 bytes, 2 GiB, made as a hole by resize, so the disk is not filled.
        QTest::newRow("2 GB: more than a voice may take") << header << (qint64(2) << 30);
    }
    void damagedVoiceFilesAreReasons()
    {
        QFETCH(QByteArray, contents);
        QFETCH(qint64, size);
        QProcessEnvironment env = environment();
        // Voices are looked up under XDG_DATA_HOME, so the test's broken file is the one the run
        // finds.
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        const QString voiceFile = m_dir.filePath(QStringLiteral("data/narravox/flite/broken.flitevox"));
        Fixtures::writeFile(voiceFile, contents);
        if (size > 0)
            QVERIFY(QFile(voiceFile).resize(size));
        const QString folder = m_dir.filePath(QStringLiteral("damaged-voice"));
        QDir().mkpath(folder);
        const QString book = Fixtures::writeMobi(m_dir.filePath(QStringLiteral("asked.mobi")),
                                                 {QStringLiteral("Some words.")});
        // The book is given twice. Each copy must fail with its own reason, so a voice failure
        // does not end the run after the first book.
        const Outcome r = run({QStringLiteral("--output"), folder, QStringLiteral("--keep-voice"),
                               QStringLiteral("--voice"), QStringLiteral("Flite voice broken"), book, book},
                              QStringLiteral(NARRAVOX_APP_DIR "/narravox-convert"), env);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        // Exactly two failures, one per copy of the book.
        QCOMPARE(r.err.count(QStringLiteral("asked.mobi: the speech could not be made: ")), 2);
        // "oice" matches the message whether it starts with "Voice" or "voice".
        QVERIFY2(
            r.err.contains(QStringLiteral("oice \"Flite voice broken\" cannot be used: its file is damaged")),
            qPrintable(r.err));
        QCOMPARE(leftovers(folder), QStringList());
        // Removed after each row; the next row writes the file again with its own contents.
        QFile::remove(voiceFile);
    }

    // After SIGKILL nothing could clean up; the next run removes what the killed
    // one left, and only that.
    void theNextRunRemovesWhatAKilledRunLeft()
    {
        const QString folder = m_dir.filePath(QStringLiteral("killed"));
        QDir().mkpath(folder);
        QProcess process;
        start(process, {QStringLiteral("--output"), folder, longBook(QStringLiteral("killed.mobi"))});
        QTRY_VERIFY_WITH_TIMEOUT(!leftovers(folder).filter(QStringLiteral(".nvx-")).isEmpty(), 20000);
        // QProcess::kill sends SIGKILL, so the run gets no chance to remove anything.
        process.kill();
        process.waitForFinished();
        // The killed run's partial file and work folder are still there.
        QVERIFY(!leftovers(folder).isEmpty());
        // The folder it was building chapter files in goes too, through itself:
        // a link in it is removed, not what it points at.
        const QString partial = leftovers(folder).filter(QStringLiteral(".part")).value(0);
        QVERIFY(!partial.isEmpty());
        const QString building =
            folder + QLatin1Char('/') + partial.chopped(5) + QStringLiteral(".chapters-Ab12cd");
        Fixtures::writeFile(building + QStringLiteral("/01 - One.mp3"), "x");
        const QString outside = m_dir.filePath(QStringLiteral("kept-outside.txt"));
        Fixtures::writeFile(outside, "mine");
        // A symbolic link inside that folder to a file outside it; after cleanup the file outside
        // must still hold its four bytes.
        QVERIFY(QFile::link(outside, building + QStringLiteral("/link.mp3")));
        // A folder set aside while an earlier one was replaced is the user's
        // chapters: it stays.
        const QString aside = building + QStringLiteral(".old");
        // The same name plus ".old" counts as set aside, not as being built, so the next run must
        // keep it.
        QDir().mkpath(aside);
        // A live run's partial file, locked, and the folder it builds stay.
        const QString living = folder + QLatin1Char('/') + partial.section(QLatin1Char('-'), 0, 1) +
                               QStringLiteral("-1-abcdef.part");
        Fixtures::writeFile(living, "x");
        // An exclusive flock held by the test stands for a live run: the next run must leave a
        // locked partial file and its chapters folder alone.
        const int lock = ::open(QFile::encodeName(living).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(lock >= 0 && ::flock(lock, LOCK_EX) == 0);
        // Closing the descriptor at the end of the test releases the lock.
        const auto unlock = qScopeGuard([lock] { ::close(lock); });
        const QString livingFolder = living.chopped(5) + QStringLiteral(".chapters-Zz99zz");
        QDir().mkpath(livingFolder);
        const Outcome r = run(
            {QStringLiteral("--output"), folder,
             Fixtures::writeMobi(m_dir.filePath(QStringLiteral("next.mobi")), {QStringLiteral("Next.")})});
        QCOMPARE(r.exitCode, 0);
        // After the next run, the locked file is all that is left in either list.
        QCOMPARE(leftovers(folder), QStringList{QFileInfo(living).fileName()});
        QVERIFY(!QFileInfo::exists(building));
        QVERIFY(QFileInfo::exists(livingFolder));
        QVERIFY(QFileInfo::exists(aside));
        // The link was removed, not followed: its target keeps its four bytes.
        QCOMPARE(QFile(outside).size(), 4);
    }

    void optionsTakeEffect()
    {
        const QString book =
            Fixtures::writeMobi(m_dir.filePath(QStringLiteral("options/o.mobi")),
                                {QStringLiteral("One two three four five six seven eight nine ten.")});
        const QString mp3 = m_dir.filePath(QStringLiteral("options/o.mp3"));
        // Converts beside the book with the given options and returns the MP3's path. When the run
        // fails it returns an empty path, so the measurements below fail too.
        auto convert = [&](const QStringList &options) {
            const Outcome r = run(options + QStringList{QStringLiteral("--beside"), book});
            return r.exitCode == 0 ? mp3 : QString();
        };
        // Rate -8 must last more than twice as long as rate 8 for the same ten words.
        const double slow = Audio::decodedSeconds(convert({QStringLiteral("--rate"), QStringLiteral("-8")}));
        const double fast = Audio::decodedSeconds(convert({QStringLiteral("--rate"), QStringLiteral("8")}));
        QVERIFY2(slow > 2 * fast && fast > 0,
                 qPrintable(QStringLiteral("%1 s and %2 s").arg(slow).arg(fast)));
        // Volume 0 gives complete silence, a peak of exactly 0.
        QCOMPARE(Audio::decodedPeak(convert({QStringLiteral("--volume"), QStringLiteral("0")})), 0);
        QVERIFY(Audio::decodedPeak(convert({QStringLiteral("--volume"), QStringLiteral("100")})) > 3000);
        // Another voice speaks the same words differently.
        const double english =
            Audio::decodedSeconds(convert({QStringLiteral("--voice"), QStringLiteral("en")}));
        const double finnish =
            Audio::decodedSeconds(convert({QStringLiteral("--voice"), QStringLiteral("urj/fi")}));
        // A Finnish voice reads the English words by its own rules, so the length differs by more
        // than 50 ms.
        QVERIFY2(std::abs(english - finnish) > 0.05,
                 qPrintable(QStringLiteral("%1 s, %2 s").arg(english).arg(finnish)));
    }

    // The timed text beside the MP3: every sentence in order, each starting
    // within 0.25 s of where its sound starts after a silence in the decoded
    // audio, whatever the engine, format or file the book was cut into.
    void theTextIsTimedToItsSpeech_data()
    {
        QTest::addColumn<QString>("voice");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("options");
        // Each row picks a voice, a timed-text format and extra options; the folder below is told
        // apart by the format and the number of options.
        QTest::newRow("eSpeak NG, SubRip") << "gmw/en"
                                           << "srt" << QStringList{};
        QTest::newRow("Flite, LRC") << "flite/cmu_us_slt"
                                    << "lrc" << QStringList{};
        QTest::newRow("eSpeak NG fast, WebVTT, one process")
            << "gmw/en"
            << "vtt" << QStringList{"--rate", "6", "--jobs", "1"};
        QTest::newRow("Flite, a file per chapter") << "flite/cmu_us_kal16"
                                                   << "srt" << QStringList{"--split", "chapters"};
        QTest::newRow("a Piper voice by its file, a file per chapter")
            << "piper"
            << "vtt" << QStringList{"--split", "chapters"};
    }
    void theTextIsTimedToItsSpeech()
    {
        QFETCH(QString, voice);
        QFETCH(QString, format);
        QFETCH(QStringList, options);
        // Quoted speech, an abbreviation, an ampersand and a two-word sentence each test how the
        // text is cut into timed lines.
        const QStringList sentences = {
            QStringLiteral("The keeper climbed the stair at dusk."),
            QStringLiteral("“Will it hold?” asked the boy, looking up at the lamp."),
            QStringLiteral("Mr. Grant said nothing for a while."), // timed as it is read: "Mister"
            QStringLiteral("Then he laughed, and the gulls rose from the rocks below & flew out to sea."),
            QStringLiteral("It held.")};
        QStringList paragraphs = {QStringLiteral("</p><h2>Chapter One</h2><p>")};
        // Twice, two sentences share a paragraph, so lines must be timed per sentence, not per
        // paragraph.
        paragraphs << sentences[0] + QLatin1Char(' ') + sentences[1] << sentences[2]
                   << QStringLiteral("</p><h2>Chapter Two</h2><p>")
                   << sentences[3] + QLatin1Char(' ') + sentences[4];
        // The rows give timed-srt0, timed-lrc0, timed-vtt4, timed-srt2 and timed-vtt2, so no two
        // share a folder.
        const QString folder =
            m_dir.filePath(QStringLiteral("timed-") + format + QString::number(options.size()));
        QDir().mkpath(folder + QStringLiteral("/out"));
        Fixtures::writeMobi(folder + QStringLiteral("/keeper.mobi"), paragraphs);
        if (voice ==
            QLatin1String("piper")) { // a tiny model of a Piper voice's shape, a tone for each sentence
            voice = folder + QStringLiteral("/en_US-tiny.onnx");
            QVERIFY(PiperVoices::makeModel(QStringLiteral("tone"), voice));
            Fixtures::writeFile(voice + QStringLiteral(".json"), PiperVoices::config());
        }
        // A relative folder is the caller's own.
        QProcess process;
        // The relative "out" and "keeper.mobi" resolve against this folder, the run's working
        // directory.
        process.setWorkingDirectory(folder);
        start(process, options + QStringList{QStringLiteral("--voice"), voice, QStringLiteral("--subtitles"),
                                             format, QStringLiteral("--output"), QStringLiteral("out"),
                                             QStringLiteral("keeper.mobi")});
        const Outcome r = finish(process);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));

        QStringList texts;
        // One MP3 for a whole book, or one per chapter with --split chapters; texts is gathered
        // across them in file order.
        for (const QString &mp3 : files(folder + QStringLiteral("/out"), QStringLiteral("*.mp3"))) {
            const QString timed = mp3.chopped(3) + format;
            QFile file(timed);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(timed));
            const QString text = QString::fromUtf8(file.readAll());
            // An SRT or WebVTT cue: the start as hh:mm:ss with a comma or a point before the
            // milliseconds, then the end, then the cue's single text line.
            static const QRegularExpression srt(
                QStringLiteral("(\\d\\d):(\\d\\d):(\\d\\d)[,.](\\d{3}) --> [\\d:,.]+\\n(.*)\\n"));
            // LRC has one [mm:ss.cc] tag and the text on each line, cc being hundredths.
            static const QRegularExpression lrc(QStringLiteral("^\\[(\\d+):(\\d\\d)\\.(\\d\\d)\\](.*)$"),
                                                QRegularExpression::MultilineOption);
            QList<double> starts;
            const qsizetype base = texts.size();
            for (auto it = (format == QLatin1String("lrc") ? lrc : srt).globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                if (format == QLatin1String("lrc")) {
                    // "[01:02.50]" gives 60 + 2 + 50/100 = 62.5 s.
                    starts << m.captured(1).toInt() * 60 + m.captured(2).toInt() +
                                  m.captured(3).toInt() / 100.0;
                    texts << m.captured(4);
                } else {
                    // "00:01:02,500" gives 0 + 60 + 2 + 0.5 = 62.5 s.
                    starts << m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 +
                                  m.captured(3).toInt() + m.captured(4).toInt() / 1000.0;
                    // SRT and WebVTT escape "&" as &amp;; this undoes it so the sentence compares
                    // with the book's.
                    texts << m.captured(5).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
                }
            }
            if (format == QLatin1String("vtt"))
                QVERIFY(text.startsWith(QStringLiteral("WEBVTT\n\n")));
            // eSpeak NG's pause between sentences is 65 ms at rate 6.
            const QList<double> onsets = Audio::soundOnsets(Audio::decode(mp3), 0.05);
            // Starts must rise strictly, and each must lie within 0.25 s of the nearest sound
            // onset, before or after.
            for (qsizetype i = 0; i < starts.size(); ++i) {
                QVERIFY(i == 0 || starts[i] > starts[i - 1]);
                double nearest = 1e9;
                for (const double onset : onsets)
                    nearest = std::abs(onset - starts[i]) < std::abs(nearest) ? onset - starts[i] : nearest;
                QVERIFY2(std::abs(nearest) <= 0.25,
                         qPrintable(QStringLiteral("\"%1\" at %2 s, its sound %3 s off")
                                        .arg(texts.value(base + i))
                                        .arg(starts[i])
                                        .arg(nearest)));
            }
        }
        // Each chapter's heading is timed as a line of its own, ahead of its sentences; "Mr." is
        // read as "Mister" and timed that way.
        QStringList expected = QStringList{QStringLiteral("Chapter One")} + sentences.mid(0, 3) +
                               QStringList{QStringLiteral("Chapter Two")} + sentences.mid(3);
        expected.replaceInStrings(QStringLiteral("Mr."), QStringLiteral("Mister"));
        QCOMPARE(texts, expected);
    }

    // Every built-in voice's book comes out at the loudness asked for, with its
    // true peak under -3 dBTP, as FFmpeg's meter reads the MP3; "off" keeps
    // the engine's own level (Flite kal's is far softer).
    void everyVoiceSpeaksAtTheLoudnessAsked_data()
    {
        QTest::addColumn<QString>("voice");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<double>("expected"); // NaN: the engine's own, under -25 LUFS
        // Without --loudness, the rows expect -19 LUFS.
        QTest::newRow("eSpeak NG") << "gmw/en" << QStringList{} << -19.0;
        QTest::newRow("Flite slt") << "flite/cmu_us_slt" << QStringList{} << -19.0;
        QTest::newRow("Flite kal") << "flite/cmu_us_kal16" << QStringList{} << -19.0;
        QTest::newRow("Flite rms") << "flite/cmu_us_rms" << QStringList{} << -19.0;
        QTest::newRow("Flite awb at 32 kbps")
            << "flite/cmu_us_awb" << QStringList{"--bitrate", "32"} << -19.0;
        QTest::newRow("eSpeak NG at -23 LUFS and 320 kbps")
            << "gmw/en" << QStringList{"--loudness", "-23", "--bitrate", "320"} << -23.0;
        // The loudest accepted, where the limiter works hardest and the coarse
        // frames of the low rates lift its peaks most.
        QTest::newRow("eSpeak NG at -16 LUFS and 48 kbps")
            << "gmw/en" << QStringList{"--loudness", "-16", "--bitrate", "48"} << -16.0;
        QTest::newRow("eSpeak NG at -16 LUFS and 64 kbps")
            << "gmw/en" << QStringList{"--loudness", "-16", "--bitrate", "64"} << -16.0;
        QTest::newRow("Flite kal, off")
            << "flite/cmu_us_kal16" << QStringList{"--loudness", "off"} << qQNaN();
    }
    void everyVoiceSpeaksAtTheLoudnessAsked()
    {
        QFETCH(QString, voice);
        QFETCH(QStringList, options);
        QFETCH(double, expected);
        QStringList paragraphs;
        // Ten paragraphs, each with a shout, quotes and a number: enough speech for an integrated
        // loudness measure.
        for (int i = 0; i < 10; ++i)
            paragraphs << QStringLiteral("\"Stop!\" cried the keeper, and the boats came home at last across "
                                         "the grey water, %1 of them, with their sails down.")
                              .arg(i + 2);
        const QString book =
            Fixtures::writeMobi(m_dir.filePath(QStringLiteral("loud/loud.mobi")), paragraphs);
        const Outcome r =
            run(options + QStringList{QStringLiteral("--voice"), voice, QStringLiteral("--beside"),
                                      QStringLiteral("--keep-voice"), book});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const Audio::Loudness measured =
            Audio::measureLoudness(m_dir.filePath(QStringLiteral("loud/loud.mp3")));
        QVERIFY(measured.ok);
        const QString found =
            QStringLiteral("%1 LUFS, %2 dBTP").arg(measured.integrated).arg(measured.truePeak);
        // With "off" only an upper bound is checked: the engine's own level lies below -25 LUFS.
        if (qIsNaN(expected)) {
            QVERIFY2(measured.integrated < -25, qPrintable(found));
            return;
        }
        // Within a unit of the target; the loudest targets lose up to two to the
        // limiter, which the peaks come before.
        QVERIFY2(std::abs(measured.integrated - expected) <= (expected > -18 ? 2 : 1), qPrintable(found));
        // The true peak stays at or below -3 dBTP in every measured row, the low bit rates
        // included.
        QVERIFY2(measured.truePeak <= -3, qPrintable(found));
    }

    // A stretch as long as a paragraph that runs for minutes is held back whole
    // for its loudness, and still reaches the MP3 through the bounded segments.
    void aParagraphOfMinutesIsLevelledWhole()
    {
        QStringList sentences;
        // About seven minutes: more segments than may wait on disk, under the
        // ten minutes held at most.
        for (int i = 0; i < 75; ++i)
            sentences << QStringLiteral("The keeper counted the steps of the tower again, and the sea below "
                                        "was grey and quiet, number %1.")
                             .arg(i + 1);
        // All 75 sentences are joined into one paragraph, so that single long paragraph is one
        // stretch.
        const QString book = Fixtures::writeMobi(m_dir.filePath(QStringLiteral("long/long.mobi")),
                                                 {sentences.join(QLatin1Char(' '))});
        const Outcome r = run({QStringLiteral("--beside"), book});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const double seconds = Audio::decodedSeconds(m_dir.filePath(QStringLiteral("long/long.mp3")));
        // Between six and ten minutes: the whole paragraph reached the MP3 and none of it was
        // lost.
        QVERIFY2(seconds > 6 * 60 && seconds < 10 * 60, qPrintable(QString::number(seconds)));
    }

    void nulSeparatedPaths()
    {
        // A file name holding a newline, which only NUL-separated output can print without
        // ambiguity.
        const QString book = Fixtures::writeMobi(m_dir.filePath(QStringLiteral("nul/with\nnewline.mobi")),
                                                 {QStringLiteral("Words.")});
        QProcess process;
        start(process, {QStringLiteral("--null"), QStringLiteral("--beside"), book});
        process.waitForFinished(60000);
        QCOMPARE(process.exitCode(), 0);
        // Exactly the path's bytes and one NUL, with no newline; read raw because finish would
        // split the path in two.
        QCOMPARE(process.readAllStandardOutput(),
                 QFile::encodeName(m_dir.filePath(QStringLiteral("nul/with\nnewline.mp3"))) + '\0');
    }

    // The speech processes encode: no lame program is started (one on the PATH
    // would say so), and no WAV appears in the work folder while a book is made.
    void noLameAndNoWavDuringAConversion()
    {
        const QString fake = m_dir.filePath(QStringLiteral("fake-lame"));
        const QString started = m_dir.filePath(QStringLiteral("lame-started"));
        // A fake lame placed first on PATH that leaves a marker file and fails, so any use of a
        // lame program would show.
        Fixtures::writeFile(fake + QStringLiteral("/lame"),
                            "#!/bin/sh\ntouch '" + QFile::encodeName(started) + "'\nexit 1\n");
        // Owner read and execute only, which is enough to run the script.
        QFile::setPermissions(fake + QStringLiteral("/lame"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("PATH"), fake + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        QProcess process;
        start(process, {QStringLiteral("--beside"), longBook(QStringLiteral("nowav/book.mobi"))},
              QStringLiteral(NARRAVOX_APP_DIR "/narravox-convert"), env);
        const QString work = m_dir.filePath(QStringLiteral("temp/narravox-%1").arg(::getuid()));
        QStringList wavs;
        // Checks every 5 ms while the run goes on and gathers every WAV that appears anywhere in
        // the work folder.
        while (!process.waitForFinished(5)) {
            QDirIterator it(work, {QStringLiteral("*.wav")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                wavs << it.next();
        }
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("nowav/book.mp3"))));
        // The marker was never made, so no lame program was started.
        QVERIFY(!QFile::exists(started));
        QCOMPARE(wavs, QStringList());
    }

    // Nothing can be converted: the run fails (1), it is no bad argument (2).
    void missingToolsFailTheRun()
    {
        const QString book =
            Fixtures::writeMobi(m_dir.filePath(QStringLiteral("tools/t.mobi")), {QStringLiteral("Words.")});
        // A copy of the converter alone in a folder, without the helper programs beside it. The
        // run must fail (1), not call this a bad argument (2).
        const QString lonely = m_dir.filePath(QStringLiteral("lonely/narravox-convert"));
        QDir().mkpath(QFileInfo(lonely).absolutePath());
        QVERIFY(QFile::copy(QStringLiteral(NARRAVOX_APP_DIR "/narravox-convert"), lonely));
        const Outcome withoutConverter = run({QStringLiteral("--beside"), book}, lonely);
        QCOMPARE(withoutConverter.exitCode, 1);
        QVERIFY2(withoutConverter.err.contains(QStringLiteral("\"mobi2html\" is missing")),
                 qPrintable(withoutConverter.err));
    }

    // A library is converted with an existing job runner: GNU parallel running
    // narravox-convert, two jobs at once, over several books into one folder.
    void gnuParallelConvertsALibrary()
    {
        const QString parallel = QStandardPaths::findExecutable(QStringLiteral("parallel"));
        if (parallel.isEmpty())
            QSKIP("GNU parallel (Debian package parallel) is not installed");
        const QString folder = m_dir.filePath(QStringLiteral("library"));
        QDir().mkpath(folder);
        QStringList books;
        for (int i = 1; i <= 4; ++i) {
            QStringList paragraphs;
            // Book i has 2i sentences (2, 4, 6 and 8), so the books' lengths must rise with i.
            for (int j = 0; j < i * 2; ++j)
                paragraphs << QStringLiteral("Book %1 says sentence %2.").arg(i).arg(j);
            books << Fixtures::writeMobi(m_dir.filePath(QStringLiteral("library-books/book%1.mobi").arg(i)),
                                         paragraphs);
        }
        const QString broken = m_dir.filePath(QStringLiteral("library-books/broken.mobi"));
        Fixtures::writeFile(broken, "no book at all");
        const QString log = m_dir.filePath(QStringLiteral("library.log"));
        // Two jobs at once, each a converter with one speech process, over four books and a file
        // that is no book; --joblog records each job's exit value.
        const Outcome r =
            run(QStringList{QStringLiteral("--will-cite"), QStringLiteral("-j"), QStringLiteral("2"),
                            QStringLiteral("--joblog"), log,
                            QStringLiteral(NARRAVOX_APP_DIR "/narravox-convert"), QStringLiteral("--jobs"),
                            QStringLiteral("1"), QStringLiteral("--output"), folder, QStringLiteral(":::")} +
                    books + QStringList{broken},
                parallel);
        QCOMPARE(r.exitCode, 1); // parallel's exit code: the number of jobs that failed
        double previous = 0;
        for (int i = 1; i <= 4; ++i) {
            const double seconds = Audio::decodedSeconds(folder + QStringLiteral("/book%1.mp3").arg(i));
            QVERIFY2(seconds > previous, qPrintable(QStringLiteral("book%1: %2 s").arg(i).arg(seconds)));
            previous = seconds;
        }
        // The broken file's reason reaches parallel's standard error.
        QVERIFY2(r.err.contains(QStringLiteral("broken.mobi: not a MOBI book")), qPrintable(r.err));
        QFile joblog(log);
        QVERIFY(joblog.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(joblog.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // A header line and one line for each of the five jobs.
        QCOMPARE(lines.size(), 6); // a header and a line for each book with its exit value
        // The seventh tab-separated field of a joblog line (index 6) is the job's exit value: 1
        // for the broken file.
        QCOMPARE(lines.filter(QStringLiteral("broken.mobi")).value(0).section(QLatin1Char('\t'), 6, 6),
                 QStringLiteral("1"));
        // No partial file or work folder is left.
        QCOMPARE(leftovers(folder), QStringList());
    }

    // --chapters lists what the conversion would mark, and after it, the times.
    // One file per chapter: a folder named after the book, its files numbered
    // in order, titled and numbered as their chapters in tags FFmpeg reads, a
    // playlist of them, and together as long as the one file. A later run
    // replaces the folder only whole; what is not such a folder stays as it is.
    void aFilePerChapter()
    {
        const QString book = chapteredBook(QStringLiteral("split/lighthouse.mobi"));
        const QString whole = out(QStringLiteral("lighthouse.mp3"));
        const QString folder = out(QStringLiteral("Test Author - Test Book"));
        // First the whole book as one MP3, for the length the chapter files must add up to.
        QCOMPARE(run({QStringLiteral("--output"), out(QString()), book}).exitCode, 0);
        const Outcome r = run({QStringLiteral("--split"), QStringLiteral("chapters"),
                               QStringLiteral("--output"), out(QString()), book});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // With --split chapters the printed path is the folder, named after the book's author and
        // title.
        QCOMPARE(r.out, QStringList{folder});
        const QStringList files = {QStringLiteral("01 - Chapter 1.mp3"), QStringLiteral("02 - Chapter 2.mp3"),
                                   QStringLiteral("03 - Chapter 3.mp3")};
        // Listed by name: the hidden marker file first, then the three numbered chapters, then the
        // playlist, and nothing else.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral(".narravox-chapters")} + files +
                     QStringList{QStringLiteral("Test Author - Test Book.m3u8")});
        double sum = 0;
        for (int i = 0; i < files.size(); ++i) {
            const QString mp3 = QDir(folder).filePath(files[i]);
            sum += Audio::decodedSeconds(mp3);
            QProcess ffprobe;
            ffprobe.start(QStringLiteral("ffprobe"),
                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                           QStringLiteral("format_tags=title,track,album"), QStringLiteral("-of"),
                           QStringLiteral("csv=p=0"), mp3});
            QVERIFY(ffprobe.waitForFinished(60000));
            const QString tags = QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed();
            // Each file's tags carry its chapter's title, its track as "n/3" and the book's title
            // as album.
            QVERIFY2(tags.contains(QStringLiteral("Chapter %1").arg(i + 1)) &&
                         tags.contains(QStringLiteral("%1/3").arg(i + 1)) &&
                         tags.contains(QStringLiteral("Test Book")),
                     qPrintable(tags));
            // Each file opens on the pause before its chapter, not on its words.
            const Audio::Decoded decoded = Audio::decode(mp3);
            int firstSound = 0;
            // Counts 16-bit little-endian samples from the start while they stay under 300 in
            // magnitude; the bound stops the loop at the last whole sample.
            while (firstSound * 2 + 1 < decoded.samples.size() &&
                   std::abs(qFromLittleEndian<qint16>(decoded.samples.constData() + firstSound * 2)) < 300)
                ++firstSound;
            if (i > 0)
                QVERIFY2(firstSound > int(decoded.rate) / 2, qPrintable(QString::number(firstSound)));
        }
        const double single = Audio::decodedSeconds(whole);
        // The chapter files together last within 1 s of the one MP3.
        QVERIFY2(std::abs(sum - single) < 1,
                 qPrintable(QStringLiteral("%1 s against %2 s").arg(sum).arg(single)));
        QFile playlist(QDir(folder).filePath(QStringLiteral("Test Author - Test Book.m3u8")));
        QVERIFY(playlist.open(QIODevice::ReadOnly));
        QStringList listed;
        // The playlist's file lines, skipping '#' directives, must list the chapter files in
        // order.
        for (const QByteArray &line : playlist.readAll().split('\n')) {
            if (!line.isEmpty() && !line.startsWith('#'))
                listed << QString::fromUtf8(line);
        }
        QCOMPARE(listed, files);

        // Converted again: the folder is replaced whole, nothing else is left.
        QFile::remove(QDir(folder).filePath(files[1]));
        QCOMPARE(run({QStringLiteral("--split"), QStringLiteral("chapters"), QStringLiteral("--output"),
                      out(QString()), book})
                     .exitCode,
                 0);
        QVERIFY(QFile::exists(QDir(folder).filePath(files[1])));
        QCOMPARE(QDir(out(QString())).entryList({QStringLiteral(".nvx-*")}, QDir::AllEntries | QDir::Hidden),
                 QStringList());

        // A folder of the same name holding the user's own files is left alone,
        // and the book is saved as one MP3, not lost.
        Fixtures::writeFile(QDir(folder).filePath(QStringLiteral("notes.txt")), "mine");
        // Removed, so the fallback's single MP3 can be seen to be made again.
        QFile::remove(whole);
        const Outcome refused = run({QStringLiteral("--split"), QStringLiteral("chapters"),
                                     QStringLiteral("--output"), out(QString()), book});
        QCOMPARE(refused.exitCode, 0);
        QCOMPARE(refused.out, QStringList{whole});
        QVERIFY2(refused.err.contains(QStringLiteral("saved as one MP3, not a folder of chapters: ")) &&
                     refused.err.contains(QStringLiteral("is in the way")),
                 qPrintable(refused.err));
        // Five plain files: the three chapters, the playlist and notes.txt (the hidden marker is
        // not listed without QDir::Hidden). The folder was not replaced.
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 5);
        // The fallback MP3 matches the first one's length within 0.1 s.
        QVERIFY(std::abs(Audio::decodedSeconds(whole) - single) < 0.1);
        QCOMPARE(QDir(out(QString())).entryList({QStringLiteral(".nvx-*")}, QDir::AllEntries | QDir::Hidden),
                 QStringList());

        // A book without chapters stays one file.
        const QString plain = longBook(QStringLiteral("split/plain.mobi"));
        const Outcome one = run({QStringLiteral("--split"), QStringLiteral("chapters"),
                                 QStringLiteral("--output"), out(QString()), plain});
        QCOMPARE(one.out, QStringList{out(QStringLiteral("plain.mp3"))});
    }

    // In a folder of chapters, a chapter longer than the cap is cut in a pause
    // between its paragraphs; each piece has its timed text, and the folder with
    // them is replaced whole by a later run.
    void longChaptersAreCutUnderTheCap()
    {
        const QString book = chapteredBook(QStringLiteral("capped/harbour.mobi"));
        const QString destination = m_dir.filePath(QStringLiteral("capped/out"));
        QDir().mkpath(destination);
        const QStringList options = {QStringLiteral("--split"),       QStringLiteral("chapters"),
                                     QStringLiteral("--max-minutes"), QStringLiteral("2"),
                                     QStringLiteral("--subtitles"),   QStringLiteral("lrc"),
                                     QStringLiteral("--output"),      destination};
        // The same run twice: the second must replace the folder the first one made.
        for (int round = 0; round < 2; ++round) {
            const Outcome r = run(options + QStringList{book});
            QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        }
        const QString folder = destination + QStringLiteral("/Test Author - Test Book");
        QStringList expected;
        for (int chapter = 1; chapter <= 3; ++chapter) {
            // Two pieces per chapter, numbered through the book as 2 × chapter + piece − 2 in two
            // digits: chapter 1 gives 01 and 02, chapter 2 gives 03 and 04, chapter 3 gives 05 and
            // 06.
            for (int piece = 1; piece <= 2; ++piece)
                expected << QStringLiteral("%1 - Chapter %2 (Part %3 of 2)")
                                .arg(2 * chapter + piece - 2, 2, 10, QLatin1Char('0'))
                                .arg(chapter)
                                .arg(piece);
        }
        QStringList found = QDir(folder).entryList({QStringLiteral("*.mp3")}, QDir::Files);
        found.replaceInStrings(QStringLiteral(".mp3"), QString());
        QCOMPARE(found, expected);
        for (const QString &name : expected) {
            const QString mp3 = folder + QLatin1Char('/') + name + QStringLiteral(".mp3");
            // Each piece lasts at most two minutes, with half a second's tolerance.
            QVERIFY2(Audio::decodedSeconds(mp3) <= 2 * 60 + 0.5, qPrintable(mp3));
            QFile timed(folder + QLatin1Char('/') + name + QStringLiteral(".lrc"));
            QVERIFY(timed.open(QIODevice::ReadOnly));
            const QString lines = QString::fromUtf8(timed.readAll());
            // mid(5) drops the "NN - " prefix and leaves the piece's title, which the LRC's [ti:]
            // tag must hold.
            QVERIFY2(lines.contains(QStringLiteral("[ti:") + name.mid(5) + QLatin1Char(']')),
                     qPrintable(lines));
            // Each piece opens on a paragraph ("In the ...") within its first five seconds, so the
            // cut fell in a pause between paragraphs.
            QVERIFY2(lines.contains(QRegularExpression(QStringLiteral("\\n\\[00:0[0-4]\\.\\d\\d\\]In the"))),
                     qPrintable(lines.left(300)));
        }
        QCOMPARE(QDir(destination).entryList({QStringLiteral(".nvx-*")}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }

    // A book longer than the cap is made as parts cut where chapters start,
    // each with its own chapter marks from its own zero, together the book.
    void partsUnderALengthCap()
    {
        const QString book = chapteredBook(QStringLiteral("parts/harbour.mobi"));
        const QString folder = m_dir.filePath(QStringLiteral("parts"));
        QCOMPARE(run({QStringLiteral("--beside"), book}).exitCode, 0);
        const double single = Audio::decodedSeconds(m_dir.filePath(QStringLiteral("parts/harbour.mp3")));
        // The one-file book lasts 8 to 12 minutes, so a 5-minute cap must give three parts.
        QVERIFY(single > 8 * 60 && single < 12 * 60);
        const Outcome r =
            run({QStringLiteral("--max-minutes"), QStringLiteral("5"), QStringLiteral("--beside"), book});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("in 3 parts, each under 5 minutes")), qPrintable(r.err));
        double sum = 0;
        for (int part = 1; part <= 3; ++part) {
            const QString mp3 = QDir(folder).filePath(QStringLiteral("harbour (Part %1 of 3).mp3").arg(part));
            // Its chapters' starts, then its length: a chapter opens each, near its zero.
            const QList<double> probed = probe(mp3);
            // Two values per part: its one chapter's start, under 2.5 s, and its length, at most
            // five minutes.
            QVERIFY2(
                probed.size() == 2 && probed.last() <= 5 * 60 && probed.first() < 2.5,
                qPrintable(mp3 +
                           QStringLiteral(": %1 s, chapter at %2 s").arg(probed.last()).arg(probed.first())));
            sum += Audio::decodedSeconds(mp3);
        }
        // The parts together last within a second of the one MP3.
        QVERIFY2(std::abs(sum - single) < 1,
                 qPrintable(QStringLiteral("%1 s against %2 s").arg(sum).arg(single)));
        QCOMPARE(r.out.first(), QDir(folder).filePath(QStringLiteral("harbour (Part 1 of 3).mp3")));
        QCOMPARE(QDir(folder).entryList({QStringLiteral(".nvx-*")}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }

    // Ten parts or more sort by name as they are heard; a plan of parts given up
    // (a part's name taken by a folder) leaves none of its parts behind.
    void partNamesSortInOrderAndAGivenUpPlanLeavesNoPart()
    {
        const QString book = chapteredBook(QStringLiteral("manyparts/harbour.mobi"));
        QDir folder(m_dir.filePath(QStringLiteral("manyparts")));
        // A one-minute cap on a book of over eight minutes gives ten parts or more.
        const QStringList cap = {QStringLiteral("--max-minutes"), QStringLiteral("1"),
                                 QStringLiteral("--beside"), book};
        const Outcome r = run(cap);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QStringList parts = folder.entryList({QStringLiteral("harbour (Part *.mp3")}, QDir::Files);
        QVERIFY2(parts.size() >= 10, qPrintable(parts.join(QLatin1Char('\n'))));
        // entryList sorts by name: that order is the order they are heard in.
        for (int i = 0; i < parts.size(); ++i)
            QCOMPARE(parts[i], QStringLiteral("harbour (Part %1 of %2).mp3")
                                   .arg(i + 1, 2, 10, QLatin1Char('0'))
                                   .arg(parts.size()));
        QCOMPARE(r.out.first(), folder.filePath(parts.first()));

        for (const QString &part : parts)
            QVERIFY(folder.remove(part));
        // A folder under the last part's name blocks that part, so the plan of parts has to be
        // given up.
        QVERIFY(folder.mkdir(parts.last()));
        const Outcome blocked = run(cap);
        QVERIFY2(blocked.exitCode == 0, qPrintable(blocked.err));
        // The book is then made as one harbour.mp3, and no part file is left.
        QVERIFY(QFileInfo(folder.filePath(QStringLiteral("harbour.mp3"))).isFile());
        QCOMPARE(folder.entryList({QStringLiteral("harbour (Part *")}, QDir::Files), QStringList());
    }

    void chaptersAreListedBeforeAndAfterConverting()
    {
        const QString book =
            Fixtures::writeMobi(m_dir.filePath(QStringLiteral("chapters/c.mobi")),
                                {QStringLiteral("</p><h1>Opening</h1><p>"), QStringLiteral("First words."),
                                 QStringLiteral("</p><h2>The Middle</h2><p>"),
                                 QStringLiteral("More words follow here, and more.")});
        const Outcome before = run({QStringLiteral("--chapters"), QStringLiteral("--beside"), book});
        QCOMPARE(before.exitCode, 0);
        // Before converting: the book's path, then each chapter's number and title, separated by a
        // tab.
        QCOMPARE(before.out,
                 (QStringList{book, QStringLiteral("  1\tOpening"), QStringLiteral("  2\tThe Middle")}));
        // Listing the chapters converts nothing.
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("chapters/c.mp3"))));
        QCOMPARE(run({QStringLiteral("--beside"), book}).exitCode, 0);
        const Outcome after = run({QStringLiteral("--chapters"), QStringLiteral("--beside"), book});
        // After converting, each line gains its start in H:MM:SS between number and title; the
        // second chapter starts within the first ten seconds.
        QCOMPARE(after.out.value(1), QStringLiteral("  1\t0:00:00\tOpening"));
        QVERIFY2(after.out.value(2).startsWith(QStringLiteral("  2\t0:00:0")) &&
                     after.out.value(2).endsWith(QStringLiteral("\tThe Middle")),
                 qPrintable(after.out.value(2)));
    }

    // A book's own table of contents gives its chapters, in MOBI 6, KF8 and hybrid
    // books alike, less the matter left out (licence, contents page, imprint,
    // colophon) and the front matter (title page, edition line, epigraph), whose
    // words the first chapter's mark covers; a book with neither contents nor
    // headings gets its chapters from the lines that read as chapter headings.
    void chaptersComeFromTheBooksTableOfContents_data()
    {
        QTest::addColumn<QString>("book");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("title");
        QTest::newRow("MOBI 6") << "alice-in-wonderland-mobi6.mobi" << 12 << 1
                                << "CHAPTER I. Down the Rabbit-Hole";
        QTest::newRow("KF8") << "first-men-in-the-moon-kf8.azw3" << 27 << 1
                             << "I: Mr. Bedford Meets Mr. Cavor at Lympne";
        QTest::newRow("hybrid") << "hound-of-the-baskervilles-hybrid.mobi" << 15 << 1
                                << "Chapter 1. Mr. Sherlock Holmes";
        QTest::newRow("PalmDOC, no contents")
            << "don-quixote-palmdoc.prc" << 54 << 3
            << "I. Which Treats Of The Character And Pursuits Of The Famous "
               "Gentleman Don Quixote Of La Mancha";
    }
    void chaptersComeFromTheBooksTableOfContents()
    {
        SKIP_WITHOUT_SHARED_BOOKS();
        QFETCH(QString, book);
        QFETCH(int, count);
        QFETCH(int, position);
        QFETCH(QString, title);
        const Outcome r =
            run({QStringLiteral("--chapters"), Fixtures::sharedBooks() + QLatin1Char('/') + book});
        QCOMPARE(r.exitCode, 0);
        // The book's path line plus one line per chapter.
        QCOMPARE(r.out.size(), count + 1);
        QCOMPARE(r.out.value(position), QStringLiteral("  %1\t%2").arg(position).arg(title));
        // No left-out matter may appear as a chapter title, and no line may mention a licence.
        static const QRegularExpression matter(
            QStringLiteral("\t(contents|table of contents|imprint|colophon|uncopyright)$|LICENSE"),
            QRegularExpression::CaseInsensitiveOption);
        for (const QString &line : r.out)
            QVERIFY2(!matter.match(line).hasMatch(), qPrintable(line));
    }

    // An FB2 as calibre writes one from another format: no titles, the contents
    // page and the headings plain paragraphs, a section for each of the source's
    // files, the contents page at the front or (from the table of contents) at
    // the end. The page is left out, or spoken when kept, and its lines start no
    // chapter either way: the chapters are the titles it names, called as it
    // calls them. In the patterns %1 is a chapter's number, %2 the same in Roman
    // figures, %3 its title.
    void aPlainContentsPageStartsNoChapter_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<bool>("atEnd");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("leftOut");
        // Each row gives the extra options, the contents page's entry pattern, the chapter
        // heading's pattern, whether the page is at the end, the expected title pattern, and the
        // exact text standard error must hold with --text.
        QTest::newRow("left out") << QStringList{} << "<p>Chapter %1.</p><p>%3</p>"
                                  << "<p><strong>Chapter %1. %3</strong></p>" << false << "Chapter %1. %3"
                                  << "left out: contents page, 20 words\n";
        QTest::newRow("--keep-contents")
            << QStringList{QStringLiteral("--keep-contents")} << "<p>Chapter %1.</p><p>%3</p>"
            << "<p><strong>Chapter %1. %3</strong></p>" << false << "Chapter %1. %3"
            << "nothing left out\n";
        QTest::newRow("a title on two lines")
            << QStringList{} << "<p>CHAPTER %2.</p><p>%3</p>"
            << "<p>CHAPTER %2.</p><empty-line/><p>%3</p>" << false << "CHAPTER %2. %3"
            << "left out: contents page, 20 words\n";
        QTest::newRow("at the end") << QStringList{} << "<p>%2: %3</p>"
                                    << "<p><strong>%2</strong></p><p>%3</p>" << true << "%2: %3"
                                    << "left out: contents page, 17 words\n";
        QTest::newRow("at the end, kept") << QStringList{QStringLiteral("--keep-contents")} << "<p>%2: %3</p>"
                                          << "<p><strong>%2</strong></p><p>%3</p>" << true << "%2: %3"
                                          << "nothing left out\n";
    }
    void aPlainContentsPageStartsNoChapter()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, entry);
        QFETCH(QString, heading);
        QFETCH(bool, atEnd);
        QFETCH(QString, title);
        QFETCH(QString, leftOut);
        const QStringList titles = {QStringLiteral("The Lamp"), QStringLiteral("The Storm"),
                                    QStringLiteral("Morning"), QStringLiteral("The Wreck"),
                                    QStringLiteral("Home Again")};
        const QStringList roman = {QStringLiteral("I"), QStringLiteral("II"), QStringLiteral("III"),
                                   QStringLiteral("IV"), QStringLiteral("V")};
        // A contents page at the end is titled "Table of Contents", one at the front "Contents";
        // that title line is what the test looks for in the script.
        const QString contentsTitle =
            atEnd ? QStringLiteral("Table of Contents") : QStringLiteral("Contents");
        QString contents =
            QStringLiteral("<section><p><strong>%1</strong></p><empty-line/>").arg(contentsTitle);
        QString chapters;
        QStringList expected;
        // Fills a row's pattern for the i-th chapter, counted from 0: %1 becomes the number, %2
        // the Roman figure and %3 the title.
        const auto filled = [&](QString pattern, int i) {
            return pattern.replace(QStringLiteral("%1"), QString::number(i + 1))
                .replace(QStringLiteral("%2"), roman[i])
                .replace(QStringLiteral("%3"), titles[i]);
        };
        for (int i = 0; i < titles.size(); ++i) {
            contents += filled(entry, i) + QStringLiteral("<empty-line/>");
            chapters += QStringLiteral("<section>") + filled(heading, i) +
                        QStringLiteral("<p>The keeper watched the sea from the lamp room.</p><p>“Not "
                                       "yet,” he said.</p></section>");
            // Each chapter's expected listing line: two spaces, its number, a tab and its title.
            expected << QStringLiteral("  %1\t").arg(i + 1) + filled(title, i);
        }
        contents += QStringLiteral("</section>");
        // The front matter opens a section. A contents page at the front is nested in it before it
        // closes; one at the end follows the chapters.
        const QString front = QStringLiteral(
            "<section><p><strong>The Lantern Keeper</strong></p><p><strong>By Mara Quill</strong></p>");
        const QString book = m_dir.filePath(QStringLiteral("plain/keeper.fb2"));
        Fixtures::writeFile(
            book, (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><FictionBook "
                                  "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
                                  "xmlns:l=\"http://www.w3.org/1999/xlink\"><description><title-info><book-"
                                  "title>The Lantern Keeper</book-title><lang>en</lang></title-info></"
                                  "description><body>") +
                   front +
                   (atEnd ? QStringLiteral("</section>") + chapters + contents
                          : contents + QStringLiteral("</section>") + chapters) +
                   QStringLiteral("</body></FictionBook>"))
                      .toUtf8());

        const Outcome listed = run(QStringList{QStringLiteral("--chapters")} + options + QStringList{book});
        QCOMPARE(listed.exitCode, 0);
        // All lines after the book's path must equal the five chapter titles, worded as the row's
        // title pattern words them.
        QCOMPARE(listed.out.mid(1), expected);

        const Outcome text = run(QStringList{QStringLiteral("--text")} + options + QStringList{book});
        QCOMPARE(text.exitCode, 0);
        // Standard error holds exactly one line: what was left out and its word count, or that
        // nothing was.
        QCOMPARE(text.err, leftOut);
        // Lines starting with "## " mark chapter starts in the script, and there must be exactly
        // five.
        const auto starts = std::count_if(text.out.cbegin(), text.out.cend(), [](const QString &line) {
            return line.startsWith(QStringLiteral("## "));
        });
        QCOMPARE(starts, titles.size());
        // Kept, the whole page is spoken where it stands; left out, not a line of it.
        const bool kept = options.contains(QStringLiteral("--keep-contents"));
        const qsizetype at = text.out.indexOf(contentsTitle);
        QCOMPARE(at >= 0, kept);
        const auto named = std::count_if(text.out.cbegin(), text.out.cend(), [](const QString &line) {
            return line.contains(QStringLiteral("Home Again"));
        });
        // "Home Again" is said once as the last chapter's heading, and twice when the contents
        // page is kept.
        QCOMPARE(named, kept ? 2 : 1);
        if (kept) {
            const qsizetype firstChapter =
                std::find_if(text.out.cbegin(), text.out.cend(),
                             [](const QString &line) { return line.startsWith(QStringLiteral("## ")); }) -
                text.out.cbegin();
            // A kept page stands before the first chapter when it is at the front, and after it
            // when it is at the end.
            QCOMPARE(at < firstChapter, !atEnd);
        }
        // The script opens on the book's title from the front matter.
        QCOMPARE(text.out.value(0), QStringLiteral("The Lantern Keeper"));
    }

    // One novel in every format Narravox reads, each with its own markup for
    // chapters, note markers, notes and page numbers: the same script, the same
    // chapters and the same description.
    void oneNovelReadsAlikeInEveryFormat()
    {
        struct Chapter
        {
            QByteArray title;
            QList<QByteArray> paragraphs;
        };
        // Three chapters; '@' marks where the note marker goes, filled in with each format's own
        // markup.
        const QList<Chapter> chapters = {
            {"Chapter I. The Lamp",
             {"The keeper climbed the stair at dusk, as he had done for forty years.@",
              "Below him the sea was grey and quiet, and the gulls had gone in."}},
            {"Chapter II. The Storm",
             {"“Will it hold?” asked the boy.", "“It will hold,” said the keeper, “if we do.”"}},
            {"Chapter III. Morning", {"The ship came in at first light, whole and late."}}};
        // The one note, which every format's script must hold in the same place.
        const QByteArray note = "Forty years by his own count; his wife said thirty-eight.";
        const QByteArray description =
            "<dc:title>The Lantern Keeper</dc:title><dc:creator>Mara Quill</dc:creator>"
            "<dc:language>en</dc:language><dc:publisher>Tern Press</dc:publisher><dc:date>1911</dc:date>";
        // Each format's body: `marker` stands for the note marker, `page` starts
        // each chapter but the first.
        const auto body = [&](const QByteArray &marker, const QByteArray &page, const QByteArray &notes,
                              const QByteArray &open, const QByteArray &close) {
            QByteArray html;
            for (const Chapter &chapter : chapters) {
                // The page marker goes before each chapter but the first, found by comparing
                // addresses with the list's first element.
                html += (&chapter == &chapters.first() ? QByteArray() : page) + open + chapter.title + close;
                for (QByteArray paragraph : chapter.paragraphs)
                    html += "<p>" + paragraph.replace("@", marker) + "</p>";
            }
            return html + notes;
        };
        // The MOBI body: superscript link markers, a page break with a "[Pg 7]" line, and the note
        // as a paragraph at the end.
        const QByteArray mobiHtml =
            "<html><head><title>The Lantern Keeper</title></head><body>" +
            body("<a href=\"#n1\"><sup>1</sup></a>", "<mbp:pagebreak/><span>[Pg 7]</span>",
                 "<p id=\"n1\">" + note + "</p>", "<h2>", "</h2>") +
            "</body></html>";
        MobiWriter::Book mobi;
        mobi.title = QStringLiteral("The Lantern Keeper");
        mobi.author = QStringLiteral("Mara Quill");
        mobi.html = QString::fromUtf8(mobiHtml);
        mobi.exth = {{101, "Tern Press"}, {106, "1911"}};
        const QString mobiPath = m_dir.filePath(QStringLiteral("alike/keeper.mobi"));
        Fixtures::writeFile(mobiPath, MobiWriter::build(mobi));

        // The EPUB 2 and EPUB 3 books share the manifest, spine, NCX and nav entries built in one
        // loop.
        QByteArray manifest, spine, ncx, nav;
        Epub::Files epub2 = Epub::start(), epub3 = Epub::start();
        for (int i = 0; i < chapters.size(); ++i) {
            const QByteArray id = "c" + QByteArray::number(i + 1);
            manifest +=
                "<item id=\"" + id + "\" href=\"" + id + ".xhtml\" media-type=\"application/xhtml+xml\"/>";
            spine += "<itemref idref=\"" + id + "\"/>";
            ncx += "<navPoint id=\"n" + id + "\"><navLabel><text>" + chapters[i].title +
                   "</text></navLabel>" + "<content src=\"" + id + ".xhtml#h\"/></navPoint>";
            nav += "<li><a href=\"" + id + ".xhtml#h\">" + chapters[i].title + "</a></li>";
            const bool last = i + 1 == chapters.size();
            const QByteArray heading = "<h2 id=\"h\">" + chapters[i].title + "</h2>";
            // EPUB 2 marks a page with a pagenum span, EPUB 3 with an epub:type pagebreak.
            QByteArray text2 =
                (i ? QByteArray("<p><span class=\"pagenum\">[Pg 7]</span></p>") : QByteArray()) + heading;
            QByteArray text3 = (i ? QByteArray("<span epub:type=\"pagebreak\" id=\"p7\" title=\"7\">7</span>")
                                  : QByteArray()) +
                               heading;
            for (QByteArray paragraph : chapters[i].paragraphs) {
                // replace changes its object, so the EPUB 2 line works on a copy and the EPUB 3
                // line can still find '@' in paragraph.
                text2 += "<p>" +
                         QByteArray(paragraph).replace("@", "<a href=\"c3.xhtml#n1\"><sup>1</sup></a>") +
                         "</p>";
                text3 += "<p>" +
                         paragraph.replace("@", "<a epub:type=\"noteref\" href=\"c3.xhtml#n1\">1</a>") +
                         "</p>";
            }
            // The note lives in the last chapter's file, c3.xhtml, where every marker points.
            if (last) {
                text2 += "<p id=\"n1\">" + note + "</p>";
                text3 += "<aside epub:type=\"footnote\" id=\"n1\"><p>" + note + "</p></aside>";
            }
            epub2 << QPair<QString, QByteArray>{QStringLiteral("OEBPS/") + id + ".xhtml", Epub::xhtml(text2)};
            epub3 << QPair<QString, QByteArray>{QStringLiteral("OEBPS/") + id + ".xhtml", Epub::xhtml(text3)};
        }
        epub2 << QPair<QString, QByteArray>{
            QStringLiteral("OEBPS/content.opf"),
            "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
            "version=\"2.0\"><metadata "
            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
                description + "</metadata><manifest>" + manifest +
                "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/></manifest>"
                "<spine toc=\"ncx\">" +
                spine + "</spine></package>"};
        epub2 << QPair<QString, QByteArray>{
            QStringLiteral("OEBPS/toc.ncx"),
            "<?xml version=\"1.0\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">"
            "<navMap>" +
                ncx + "</navMap></ncx>"};
        epub3 << QPair<QString, QByteArray>{
            QStringLiteral("OEBPS/content.opf"),
            "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
            "version=\"3.0\"><metadata "
            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
                description + "</metadata><manifest>" + manifest +
                "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" "
                "media-type=\"application/xhtml+xml\"/>"
                "</manifest><spine>" +
                spine + "</spine></package>"};
        epub3 << QPair<QString, QByteArray>{QStringLiteral("OEBPS/nav.xhtml"),
                                            Epub::xhtml("<nav epub:type=\"toc\"><ol>" + nav + "</ol></nav>")};
        const QString epub2Path = m_dir.filePath(QStringLiteral("alike/keeper2.epub"));
        const QString epub3Path = m_dir.filePath(QStringLiteral("alike/keeper3.epub"));
        QVERIFY(Epub::write(epub2Path, epub2));
        QVERIFY(Epub::write(epub3Path, epub3));

        // FB2: titled sections, note links of type note, and the note in a separate notes body.
        QByteArray sections;
        for (const Chapter &chapter : chapters) {
            sections += "<section><title><p>" + chapter.title + "</p></title>";
            for (QByteArray paragraph : chapter.paragraphs)
                sections += "<p>" + paragraph.replace("@", "<a l:href=\"#n1\" type=\"note\">1</a>") + "</p>";
            sections += "</section>";
        }
        const QString fb2Path = m_dir.filePath(QStringLiteral("alike/keeper.fb2"));
        Fixtures::writeFile(
            fb2Path,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook "
            "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" xmlns:l=\"http://www.w3.org/1999/xlink\">"
            "<description><title-info><author><first-name>Mara</first-name><last-name>Quill</last-name>"
            "</author><book-title>The Lantern Keeper</book-title><date>1911</date><lang>en</lang>"
            "</title-info><publish-info><publisher>Tern Press</publisher></publish-info></description>"
            "<body>" +
                sections + "</body><body name=\"notes\"><section id=\"n1\"><p>" + note +
                "</p></section></body></FictionBook>");

        const Outcome mobiText = run({QStringLiteral("--text"), mobiPath});
        const Outcome mobiChapters = run({QStringLiteral("--chapters"), mobiPath});
        QCOMPARE(mobiText.exitCode, 0);
        // The book's path and three chapters.
        QCOMPARE(mobiChapters.out.size(), 4);
        QVERIFY2(mobiText.out.contains(QString::fromUtf8(note)) &&
                     mobiText.out.contains(QStringLiteral("“Will it hold?” asked the boy.")),
                 qPrintable(mobiText.out.join(QLatin1Char('\n'))));
        // Runs a reader program directly with the book and an output folder, and returns the .meta
        // file it writes there, or an empty string.
        const auto descriptionOf = [&](const QString &book, const char *converter) {
            const QString folder = m_dir.filePath(QStringLiteral("alike/meta-") + QFileInfo(book).fileName());
            QProcess process;
            process.start(QStringLiteral(NARRAVOX_APP_DIR "/") + converter, {book, folder});
            process.waitForFinished(60000);
            QFile meta(folder + QLatin1Char('/') + QFileInfo(book).completeBaseName() +
                       QStringLiteral(".meta"));
            return meta.open(QIODevice::ReadOnly) ? QString::fromUtf8(meta.readAll()) : QString();
        };
        const QString mobiDescription = descriptionOf(mobiPath, "mobi2html");
        QVERIFY2(mobiDescription.contains(QStringLiteral("publisher=Tern Press")),
                 qPrintable(mobiDescription));
        const QList<std::pair<QString, const char *>> others = {
            {epub2Path, "epub2html"}, {epub3Path, "epub2html"}, {fb2Path, "fb22html"}};
        for (const auto &[book, converter] : others) {
            const Outcome text = run({QStringLiteral("--text"), book});
            QCOMPARE(text.exitCode, 0);
            // Every other format's script equals the MOBI one, line for line.
            QCOMPARE(text.out, mobiText.out);
            // FB2 has no page numbers to leave out.
            QCOMPARE(text.err,
                     book == fb2Path ? QStringLiteral("left out: note markers, 1 found\n") : mobiText.err);
            QCOMPARE(run({QStringLiteral("--chapters"), book}).out.mid(1), mobiChapters.out.mid(1));
            // Every reader gives the same description.
            QCOMPARE(descriptionOf(book, converter), mobiDescription);
        }
    }

    // --text prints what would be spoken, and on standard error what is left out;
    // options keep it; the conversion's summary names it too.
    void textShowsTheSpokenScript()
    {
        const QString book =
            Fixtures::writeMobi(m_dir.filePath(QStringLiteral("tales.mobi")),
                                {QStringLiteral("*** START OF THE PROJECT GUTENBERG EBOOK TALES ***"),
                                 QStringLiteral("</p><h2>CHAPTER IV.</h2><p>"),
                                 QStringLiteral("It was late [Pg 7] at night, wasn't it?"),
                                 QStringLiteral("*** END OF THE PROJECT GUTENBERG EBOOK TALES ***"),
                                 QStringLiteral("Terms of use apply.")});
        const Outcome text = run({QStringLiteral("--text"), book});
        QCOMPARE(text.exitCode, 0);
        // The licence text and the page number are left out, and "CHAPTER IV." is read as "Chapter
        // 4.".
        QCOMPARE(text.out, (QStringList{QStringLiteral("## Chapter 4."),
                                        QStringLiteral("It was late at night, wasn't it?")}));
        QVERIFY2(text.err.contains(QStringLiteral("left out: licence and notices, 18 words")) &&
                     text.err.contains(QStringLiteral("left out: page numbers, 1 found")),
                 qPrintable(text.err));

        // With both keep options the licence and the page number stay, and nothing is reported as
        // left out.
        const Outcome kept = run({QStringLiteral("--text"), QStringLiteral("--keep-licence"),
                                  QStringLiteral("--keep-page-numbers"), book});
        QVERIFY(kept.out.contains(QStringLiteral("Terms of use apply.")));
        QVERIFY(kept.out.contains(QStringLiteral("It was late [Pg 7] at night, wasn't it?")));
        QCOMPARE(kept.err, QStringLiteral("nothing left out\n"));

        const Outcome converted =
            run({QStringLiteral("--output"), m_dir.filePath(QStringLiteral("out")), book});
        QCOMPARE(converted.exitCode, 0);
        // The conversion's summary names both in short form.
        QVERIFY2(
            converted.err.contains(QStringLiteral("tales.mobi: left out: licence 18 words, 1 page number")),
            qPrintable(converted.err));
    }

    // A book in another language is spoken by a voice of its language, unless the
    // user keeps the chosen one; a book that declares none keeps it.
    void aBookIsSpokenInItsOwnLanguage()
    {
        SKIP_WITHOUT_SHARED_BOOKS();
        const QString book = Fixtures::sharedBooks() + QStringLiteral("/calibre-quickstart-fr.mobi");
        const QString mp3 = m_dir.filePath(QStringLiteral("out/calibre-quickstart-fr.mp3"));
        const QStringList english{QStringLiteral("--voice"), QStringLiteral("gmw/en"),
                                  QStringLiteral("--output"), m_dir.filePath(QStringLiteral("out"))};
        const Outcome own = run(english + QStringList{book});
        QCOMPARE(own.exitCode, 0);
        // The book declares French, so the English voice gives way to a French one and the summary
        // says so.
        QVERIFY2(
            own.err.contains(QStringLiteral(
                "calibre-quickstart-fr.mobi: spoken in French, the book's language, with the voice \"French "
                "(France)\"")),
            qPrintable(own.err));
        const double inFrench = Audio::decodedSeconds(mp3);
        const Outcome kept = run(english + QStringList{QStringLiteral("--keep-voice"), book});
        QCOMPARE(kept.exitCode, 0);
        QVERIFY(!kept.err.contains(QStringLiteral("spoken in")));
        const double inEnglish = Audio::decodedSeconds(mp3);
        // French rules read the same words otherwise: the lengths differ.
        QVERIFY2(inFrench > 0 && std::abs(inFrench - inEnglish) > 0.03 * inEnglish,
                 qPrintable(QStringLiteral("%1 s in French, %2 s in English").arg(inFrench).arg(inEnglish)));

        const QString plain = m_dir.filePath(QStringLiteral("plain.mobi"));
        // A book that says nothing of its language: the chosen Finnish voice is kept and no
        // language note is printed.
        Fixtures::writeFile(plain,
                            Fixtures::mobiBytes(QStringLiteral("Plain"),
                                                {QStringLiteral("A book that says nothing of its language.")},
                                                true, false));
        const Outcome none =
            run({QStringLiteral("--voice"), QStringLiteral("urj/fi"), QStringLiteral("--beside"), plain});
        QCOMPARE(none.exitCode, 0);
        QVERIFY2(!none.err.contains(QStringLiteral("spoken in")), qPrintable(none.err));
    }

    // The user's word list changes what is read and heard; a line that cannot be
    // used is said once, with its number.
    void theUsersOwnWordsAreSpoken()
    {
        const QString book = Fixtures::writeMobi(m_dir.filePath(QStringLiteral("words/w.mobi")),
                                                 {QStringLiteral("Mr. Holmes met Watson at 10:30.")});
        const QString list = m_dir.filePath(QStringLiteral("words/list.txt"));
        Fixtures::writeFile(list,
                            "# names\nHolmes = Homes of Baker Street in London town\nno equals sign here\n"
                            "[fr]\nWatson = Ouatsonne\n");
        const Outcome plain = run({QStringLiteral("--text"), book});
        // Without the list, "Mr." and "10:30" are read out as words and the names are left alone.
        QCOMPARE(plain.out, QStringList{QStringLiteral("Mister Holmes met Watson at ten thirty.")});
        const Outcome listed =
            run({QStringLiteral("--text"), QStringLiteral("--pronunciations"), list, book});
        QCOMPARE(listed.out, QStringList{QStringLiteral(
                                 "Mister Homes of Baker Street in London town met Watson at ten thirty.")});
        // The bad line is reported with its number, 3.
        QVERIFY2(listed.err.contains(QStringLiteral("line 3: no \"=\"")), qPrintable(listed.err));

        const QString mp3 = m_dir.filePath(QStringLiteral("words/w.mp3"));
        QCOMPARE(run({QStringLiteral("--beside"), book}).exitCode, 0);
        const double without = Audio::decodedSeconds(mp3);
        const Outcome with =
            run({QStringLiteral("--beside"), QStringLiteral("--pronunciations"), list, book});
        QCOMPARE(with.exitCode, 0);
        // The bad line is reported once in the run.
        QCOMPARE(with.err.count(QStringLiteral("line 3:")), 1);
        // The longer replacement makes the speech more than a second longer.
        QVERIFY2(
            Audio::decodedSeconds(mp3) > without + 1,
            qPrintable(QStringLiteral("%1 s against %2 s").arg(Audio::decodedSeconds(mp3)).arg(without)));
    }

    void listsVoicesAndVersion()
    {
        const Outcome voices = run({QStringLiteral("--list-voices")});
        QCOMPARE(voices.exitCode, 0);
        QVERIFY(voices.out.size() > 10);
        // The voice list starts with a line that begins "0" and a tab.
        QVERIFY(voices.out.first().startsWith(QStringLiteral("0\t")));
        const Outcome version = run({QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        QVERIFY(version.out.first().startsWith(QStringLiteral("narravox-convert ")));
        QVERIFY(version.out.join(QLatin1Char('\n')).contains(QStringLiteral("License GPL-3.0-or-later")));
    }
};

// A test main without a GUI: the tests only start processes and read files.
QTEST_GUILESS_MAIN(NarravoxConvertTest)
#include "narravoxconvert_test.moc"
