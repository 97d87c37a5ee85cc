// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion run as an object, driven by hosts of its own, with the real
// converter, eSpeak NG and lame: no window, no QApplication.
#include "core/base/pathutils.h"
#include "core/base/workfolder.h"
#include "core/convert/audio/bitrate.h"
#include "core/convert/audio/booktags.h"
#include "core/convert/run/chapterfolder.h"
#include "core/convert/run/conversionrun.h"
#include "core/convert/run/partialmp3.h"
#include "core/convert/speech/savetowav.h"
#include "core/convert/speech/speechworkers.h"
#include "core/convert/text/cuttextfile.h"
#include "core/convert/text/returndocumentstring.h"
#include "mobiwriter.h"
#include "support/audio.h"
#include "support/fixtures.h"
#include "support/recordingcontext.h"
#include "support/speaktowav.h"
#include "support/testenvironment.h"
#include "support/testrunhost.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/chapterframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tableofcontentsframe.h>
#include <thread>
#include <unistd.h>

// Qt Test cases for ConversionRun, each driving real runs through TestRunHost objects and checking
// their files, tags and summaries afterwards. Each private slot is one case, and a slot ending in
// _data supplies the rows for the slot of the same name without that suffix. m_env gives the root
// folder under which every case writes its books and outputs.
class ConversionRunTest : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;

    // Writes a MOBI under root/books/<name>.mobi and returns the path that Fixtures::writeMobi
    // gives back. Each sentence carries its number and the book's name, so two books differ in
    // words as well as in length. For example, book("short", 2) holds sentences 0 and 1 of
    // "short".
    QString book(const QString &name, int sentences)
    {
        QStringList paragraphs;
        // The sentence count sets how long the book is spoken, and several cases compare decoded
        // seconds on this basis.
        for (int i = 0; i < sentences; ++i)
            paragraphs << QStringLiteral("Sentence number %1 of the book called %2 is spoken here.")
                              .arg(i)
                              .arg(name);
        // Books of one name overwrite each other in root/books, so each case uses a name of its
        // own.
        return Fixtures::writeMobi(m_env.root() + QStringLiteral("/books/") + name + QStringLiteral(".mobi"),
                                   paragraphs);
    }

    // All other JobSettings fields keep their defaults. Cases that want the MP3 beside the book
    // build their settings by hand instead.
    static JobSettings toFolder(const QString &folder)
    {
        // Only outputFolder is set here; everything else is whatever JobSettings defaults to.
        JobSettings settings;
        settings.outputFolder = folder;
        return settings;
    }

    // Lists every run-* directory in the work folder, joined by spaces. An empty string means no
    // run folder is left. On a mismatch, QCOMPARE prints the names that remain. Any leftover from
    // an earlier case would show here too.
    QString runFoldersLeft() const
    {
        // QDir::Dirs alone is used, so a stray file named run-* is not counted.
        return QDir(WorkFolder()).entryList({QStringLiteral("run-*")}, QDir::Dirs).join(QLatin1Char(' '));
    }

private slots:
    // Two runs at once in one process, each on its own thread with its own host:
    // each gets its own folder and exactly its own book's audio.
    void twoRunsAtOnceShareNothing()
    {
        // Both runs are given one and the same work folder, so the case checks that they still
        // create distinct run folders inside it.
        const QString work = WorkFolder();
        const QString out1 = m_env.root() + QStringLiteral("/out1");
        const QString out2 = m_env.root() + QStringLiteral("/out2");
        QDir().mkpath(out1);
        QDir().mkpath(out2);
        // Books of 2 and 12 sentences make the decoded lengths show which book's speech ended up
        // in which MP3.
        TestRunHost host1({book(QStringLiteral("short"), 2)}, toFolder(out1));
        TestRunHost host2({book(QStringLiteral("long"), 12)}, toFolder(out2));
        // Each run gets its own host, and every host callback writes only to variables of its own
        // run.
        ConversionRun run1(host1, QStringLiteral(NARRAVOX_APP_DIR), work);
        ConversionRun run2(host2, QStringLiteral(NARRAVOX_APP_DIR), work);
        QString folder1;
        QString folder2;
        // The run folder is sampled during a piece because after run() returns it has been
        // removed, as the last check confirms.
        host1.onPiece = [&](int, int) { folder1 = run1.folder(); };
        host2.onPiece = [&](int, int) { folder2 = run2.folder(); };
        RunSummary summary1;
        RunSummary summary2;
        // Each run() executes on its own std::thread and writes its summary by reference. Both
        // joins must come before any of the hosts' messages, folders or summaries are read.
        std::thread first([&] { summary1 = run1.run(); });
        std::thread second([&] { summary2 = run2.run(); });
        first.join();
        second.join();

        // "Done." alone, with nothing after it, means the book converted without a failure or a
        // note.
        QCOMPARE(host1.messages, QStringList{QStringLiteral("Done.")});
        QCOMPARE(host2.messages, QStringList{QStringLiteral("Done.")});
        // Both folders being non-empty shows that each host saw at least one piece.
        QVERIFY(!folder1.isEmpty() && !folder2.isEmpty());
        QVERIFY(folder1 != folder2);
        // A run folder must be a direct child of the work folder: its parent path equals the work
        // folder's absolute path.
        QCOMPARE(QFileInfo(folder1).absolutePath(), QFileInfo(work).absoluteFilePath());
        // value(0) returns an empty summary entry if books is empty, so a missing book fails the
        // comparison rather than crashing.
        QCOMPARE(summary1.books.value(0).mp3, out1 + QStringLiteral("/short.mp3"));
        QCOMPARE(summary2.books.value(0).mp3, out2 + QStringLiteral("/long.mp3"));
        const double shortSeconds = Audio::decodedSeconds(out1 + QStringLiteral("/short.mp3"));
        const double longSeconds = Audio::decodedSeconds(out2 + QStringLiteral("/long.mp3"));
        // The long book has six times the sentences of the short one. If the audio had been mixed
        // or swapped between runs, "long > 4 × short" would fail. For example, 4 s and 20 s pass,
        // while 4 s and 12 s would not.
        QVERIFY2(shortSeconds > 3 && longSeconds > 4 * shortSeconds,
                 qPrintable(QStringLiteral("%1 s and %2 s").arg(shortSeconds).arg(longSeconds)));
        // Hidden is included so that a leftover dot-file partial would show up. Only the finished
        // MP3 may remain in each folder.
        QCOMPARE(QDir(out1).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("short.mp3")});
        QCOMPARE(QDir(out2).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("long.mp3")});
        QCOMPARE(runFoldersLeft(), QString());
    }

    // A run whose host asks it to stop leaves neither its folder nor a partial MP3.
    void aStoppedRunLeavesNothing()
    {
        // Each case writes its output under its own subfolder of the root, so the file-list checks
        // see only its own results.
        const QString out = m_env.root() + QStringLiteral("/stopped");
        QDir().mkpath(out);
        // Six sentences keep the run busy past its first piece.
        TestRunHost host({book(QStringLiteral("stopped"), 6)}, toFolder(out));
        // Setting cancel on the first piece asks the run to stop in the middle of the book. The
        // stop counts as one failed book, not as success.
        host.onPiece = [&](int, int) { host.cancel = true; };
        ConversionRun run(host, QStringLiteral(NARRAVOX_APP_DIR), WorkFolder());
        const RunSummary summary = run.run();
        QCOMPARE(summary.failures(), 1);
        // Hidden files are listed too, so a partial MP3 left behind would break the empty list.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(runFoldersLeft(), QString());
    }

    // The folder of a run that no longer holds its lock is removed by the next run;
    // one whose lock is held (a live run, also in another PID namespace) is kept.
    void foldersOfEndedRunsAreRemoved()
    {
        // Both folders get a mobi2html subfolder and an empty .lock file, so they differ only in
        // whether the lock is held.
        const QString ended = WorkFolder() + QStringLiteral("/run-4194304-abcdef");
        const QString alive = WorkFolder() + QStringLiteral("/run-4194303-ghijkl");
        for (const QString &folder : {ended, alive}) {
            QDir().mkpath(folder + QStringLiteral("/mobi2html"));
            Fixtures::writeFile(folder + QStringLiteral("/.lock"), QByteArray());
        }
        // 4194304 is the highest pid_max: no process ever has that number, nor 4194303
        // here; only the lock tells a live run.
        const int held = ::open(QFile::encodeName(alive + QStringLiteral("/.lock")).constData(), O_RDWR);
        // Open and lock are checked together. If either fails, the case proves nothing about a
        // held lock.
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0);
        // A one-sentence book is enough, since the cleanup is expected to happen inside run()
        // whatever it converts.
        TestRunHost host({book(QStringLiteral("next"), 1)}, toFolder(m_env.root()));
        ConversionRun run(host, QStringLiteral(NARRAVOX_APP_DIR), WorkFolder());
        run.run();
        ::close(held);
        // Removing the ended folder must happen even though its number looks like a live PID.
        QVERIFY(!QFileInfo::exists(ended));
        QVERIFY(QFileInfo::exists(alive));
        // The kept folder is removed by hand, so that runFoldersLeft in later cases does not see
        // it.
        QDir(alive).removeRecursively();
    }

    // Two books of one name from two folders into one output folder: the second
    // gets a name of its own and the summary says so; an MP3 from before the run
    // is still replaced.
    void sameNamedBooksKeepBothMp3s()
    {
        // The output folder already holds a book.mp3 from before the run. The first book must
        // replace it, because the "(2)" naming applies only to clashes within one run.
        const QString out = m_env.root() + QStringLiteral("/same");
        QDir().mkpath(out);
        // The old file's content is text, so the length check below shows it really was replaced
        // by speech.
        Fixtures::writeFile(out + QStringLiteral("/book.mp3"), "from an earlier day");
        // Both books are named book.mobi but sit in different folders, so both would map to
        // book.mp3.
        const QString first = Fixtures::writeMobi(m_env.root() + QStringLiteral("/a/book.mobi"),
                                                  {QStringLiteral("The first book is short.")});
        QStringList longer;
        for (int i = 0; i < 8; ++i)
            longer << QStringLiteral("The second book has more to say, sentence %1.").arg(i);
        const QString second = Fixtures::writeMobi(m_env.root() + QStringLiteral("/b/book.mobi"), longer);
        // Book order matters: the first gets book.mp3 and the second is renamed.
        TestRunHost host({first, second}, toFolder(out));
        ConversionRun run(host, QStringLiteral(NARRAVOX_APP_DIR), WorkFolder());
        const RunSummary summary = run.run();
        QCOMPARE(summary.failures(), 0);
        // The renamed file's path is recorded in the summary entry of the second book, index 1.
        QCOMPARE(summary.books.value(1).mp3, out + QStringLiteral("/book (2).mp3"));
        // Notes follow "Done." after a \r\n, one per book that has something to report.
        QCOMPARE(host.messages, QStringList{QStringLiteral(
                                    "Done.\r\nbook.mobi: saved as \"book (2).mp3\", because an earlier "
                                    "book of this run is saved as \"book.mp3\"")});
        const double firstSeconds = Audio::decodedSeconds(out + QStringLiteral("/book.mp3"));
        const double secondSeconds = Audio::decodedSeconds(out + QStringLiteral("/book (2).mp3"));
        // "first > 0.5 s" shows book.mp3 now holds speech. "second > 3 × first" shows the longer
        // book went to "book (2).mp3" and not the other way round.
        QVERIFY2(firstSeconds > 0.5 && secondSeconds > 3 * firstSeconds,
                 qPrintable(QStringLiteral("%1 s and %2 s").arg(firstSeconds).arg(secondSeconds)));
    }

    // The partial file's name does not grow with the book's: a name just under the
    // file system's limit of 255 bytes converts.
    void aNameNearTheLimitConverts()
    {
        // 246 bytes plus ".mobi" is 251 and plus ".mp3" is 250. Any partial name made by adding a
        // prefix and a suffix longer than 5 bytes to the book's name would pass 255, so only a
        // fixed-length partial name converts.
        const QString name = QString(246, QLatin1Char('n'));
        const QString book =
            Fixtures::writeMobi(m_env.root() + QStringLiteral("/long-name/") + name + QStringLiteral(".mobi"),
                                {QStringLiteral("Words.")});
        JobSettings settings;
        // Saving beside the book puts the MP3 in long-name next to its source, so the long name is
        // also the MP3's name.
        settings.saveToFolder = false;
        settings.saveBesideBook = true;
        TestRunHost host({book}, settings);
        ConversionRun run(host, QStringLiteral(NARRAVOX_APP_DIR), WorkFolder());
        const RunSummary summary = run.run();
        // A "Done." with no note shows that the run met no failure and nothing to report for the
        // long name.
        QCOMPARE(host.messages, QStringList{QStringLiteral("Done.")});
        QVERIFY(
            QFileInfo::exists(m_env.root() + QStringLiteral("/long-name/") + name + QStringLiteral(".mp3")));
    }

    // Failures that used to pass for success, each with the reason the summary gives.
    void failuresSayWhatFailedAndThatNoMp3WasWritten_data()
    {
        // Each row gives a key for the destination and the expected reason. In the reason, %1
        // stands for the case's root folder.
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("reason");
        // The folder "gone" exists when the run starts and is removed on the first pump.
        QTest::newRow("missing folder") << "folder"
                                        << "the folder %1/gone does not exist; no MP3 was written";
        // The folder allows only owner read and search, so no partial can be created in it.
        QTest::newRow("read-only folder") << "readonly"
                                          << "no file can be written in the folder %1/readonly";
        // The folder is deleted as soon as a partial file shows up in it.
        QTest::newRow("folder removed while the MP3 is made")
            << "removed"
            << "the folder %1/removed disappeared or was moved during the conversion; no MP3 was written";
        // Another folder of the same name, holding a file of the partial's name.
        QTest::newRow("folder replaced while the MP3 is made")
            << "replaced"
            << "the folder %1/replaced disappeared or was moved during the conversion; no MP3 was written";
    }
    // Every row builds all four folders, but points the destination at only one of them.
    void failuresSayWhatFailedAndThatNoMp3WasWritten()
    {
        QFETCH(QString, what);
        QFETCH(QString, reason);
        // Root is not stopped by permission bits, so the read-only row cannot produce its reason
        // under euid 0.
        if (what == QLatin1String("readonly") && ::geteuid() == 0)
            QSKIP("root writes into any folder");
        const QString root = m_env.root() + QStringLiteral("/reasons");
        QDir().mkpath(root + QStringLiteral("/readonly"));
        // The owner may read and enter the folder but not write in it.
        QFile::setPermissions(root + QStringLiteral("/readonly"),
                              QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QDir().mkpath(root + QStringLiteral("/removed"));
        QDir().mkpath(root + QStringLiteral("/replaced"));
        // The "folder" row points the run at "gone". Every other row points it at the folder whose
        // name is the row's key.
        JobSettings settings = toFolder(root + QLatin1Char('/') +
                                        (what == QLatin1String("folder") ? QStringLiteral("gone") : what));
        TestRunHost host({book(QStringLiteral("reasons"), 1)}, settings);
        ConversionRun run(host, QStringLiteral(NARRAVOX_APP_DIR), WorkFolder());
        // The folder check before the run passes; the folder goes before the book's turn.
        host.onPump = [&] {
            QDir(root + QStringLiteral("/gone")).removeRecursively();
            const QDir removed(root + QStringLiteral("/removed"));
            // The entry list is taken before removal, so the folder is removed only once the MP3
            // has started in it.
            if (!removed.entryList({QStringLiteral(".nvx-*")}, QDir::Files | QDir::Hidden).isEmpty())
                QDir(removed).removeRecursively();
            const QDir replaced(root + QStringLiteral("/replaced"));
            const QStringList partials =
                replaced.entryList({QStringLiteral(".nvx-*")}, QDir::Files | QDir::Hidden);
            // The real folder is renamed to "elsewhere". A new folder of the same path then gets a
            // file with the partial's name, so a commit that went by path would find a file of the
            // right name there.
            if (!partials.isEmpty() && QDir().rename(replaced.path(), root + QStringLiteral("/elsewhere"))) {
                QDir().mkpath(replaced.path());
                Fixtures::writeFile(replaced.filePath(partials.first()), "not the book");
            }
        };
        // "gone" is created only now, after the pump callback is set, so the run's check before it
        // starts finds the folder present.
        QDir().mkpath(root + QStringLiteral("/gone"));
        const RunSummary summary = run.run();
        // reason.arg(root) puts the real root path in place of %1 before the search.
        QVERIFY2(summary.message().contains(reason.arg(root)), qPrintable(summary.message()));
        // An empty mp3 path means the summary does not claim a file for the book.
        QVERIFY(summary.books.value(0).mp3.isEmpty());
        // This passes both when "removed" no longer exists and when it is empty: no partial and no
        // MP3 is left there.
        QVERIFY(QDir(root + QStringLiteral("/removed")).entryList(QDir::Files | QDir::Hidden).isEmpty());
        // Neither the new folder nor the moved original may receive the book's MP3.
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/replaced/reasons.mp3")));
        QVERIFY(!QFileInfo::exists(root + QStringLiteral("/elsewhere/reasons.mp3")));
    }

    // The book's text cannot be read back to be cut (a read error; here a folder
    // took its place): the book fails once, with one "no MP3 was written".
    void aTextThatCannotBeCutSaysSoOnce()
    {
        // The case needs only a book whose text gets as far as the Chunking stage.
        const QString out = m_env.root() + QStringLiteral("/uncut");
        QDir().mkpath(out);
        TestRunHost host({book(QStringLiteral("uncut"), 2)}, toFolder(out));
        ConversionRun run(host, QStringLiteral(NARRAVOX_APP_DIR), WorkFolder());
        // At the Chunking stage, output.txt in the run folder is replaced by a directory of the
        // same name, so reading the text back fails.
        host.onStage = [&](RunStage stage) {
            if (stage != RunStage::Chunking)
                return;
            // run.folder() is valid here because the run is in progress.
            const QString text = run.folder() + QStringLiteral("/output.txt");
            QFile::remove(text);
            QDir().mkpath(text);
        };
        const RunSummary summary = run.run();
        QCOMPARE(summary.failures(), 1);
        const QString reason = summary.books.value(0).reason;
        QVERIFY2(reason.startsWith(QStringLiteral("the text could not be cut into pieces")),
                 qPrintable(reason));
        // The phrase is counted in both the book's reason and the whole message. Reporting it from
        // both the cutting step and the run would make either count 2.
        QCOMPARE(reason.count(QStringLiteral("no MP3 was written")), 1);
        QCOMPARE(summary.message().count(QStringLiteral("no MP3 was written")), 1);
    }

    // A destination folder another user can write in: that user swaps the MP3
    // being made for a link to a file of ours elsewhere, as soon as it appears.
    // The run writes, tags and names only the file it made, never the link's
    // target, and says the book failed rather than passing the link off as its MP3.
    // A destination the user moves while its book is made (renamed on the same
    // disk) would take the MP3 in its new place, while the run names the old path.
    void aFolderMovedBeforeTheMp3TakesItsNameTakesNone()
    {
        // PartialMp3 is used directly, without a run: create in "moving", rename the folder to
        // "moved", then commit to a path under the old name.
        const QString folder = m_env.root() + QStringLiteral("/moving");
        const QString moved = m_env.root() + QStringLiteral("/moved");
        QVERIFY(QDir().mkpath(folder));
        Result<std::unique_ptr<PartialMp3>> partial = PartialMp3::create(folder);
        // The partial must be created before the rename, so it ends up inside the moved folder.
        QVERIFY(partial.ok());
        QVERIFY(QDir().rename(folder, moved));
        // The old path no longer exists as a folder. The commit must fail and give a reason that
        // says the folder was moved.
        const Result<void> committed = partial.value()->commit(folder + QStringLiteral("/book.mp3"));
        QVERIFY2(!committed && committed.reason().contains(QStringLiteral("was moved")),
                 qPrintable(committed.reason()));
        // The moved folder must be empty afterwards, so the failed commit also takes away the
        // partial that travelled with the folder.
        QCOMPARE(QDir(moved).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void aPartialSwappedForALinkIsNeitherWrittenNorPassedOff()
    {
        // The shared folder is the destination the other user can write in.
        const QString out = m_env.root() + QStringLiteral("/shared");
        QDir().mkpath(out);
        QFile::setPermissions(out, QFileDevice::Permissions(0x7777)); // rwx for all, no sticky bit
        // This file lies outside the destination, and its content must still read "precious" at
        // the end.
        const QString victim = m_env.root() + QStringLiteral("/precious.mp3");
        QFile precious(victim);
        QVERIFY(precious.open(QIODevice::WriteOnly));
        precious.write("precious");
        precious.close();

        // Everything the child needs is made before the fork: it may not allocate.
        const QByteArray target = QFile::encodeName(victim);
        const QByteArray folderName = QFile::encodeName(out);
        // The child process plays the other user and runs alongside the conversion in the parent.
        const pid_t swapper = ::fork();
        if (swapper == 0) {
            // The other user: nobody, when the test may become them.
            const int folder = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY);
            if (folder < 0 || ::fchdir(folder) != 0)
                ::_exit(2);
            // The child changes user only when running as root. It sets the group before the user,
            // because once the user has changed, setgid is no longer permitted.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
            for (int tries = 0; tries < 60000; ++tries) {
                if (DIR *dir = ::opendir(".")) {
                    while (const dirent *entry = ::readdir(dir)) {
                        const char *name = entry->d_name;
                        const size_t length = std::strlen(name);
                        // "length > 10" keeps the 5-byte prefix and the 5-byte suffix from
                        // overlapping.
                        if (std::strncmp(name, ".nvx-", 5) == 0 && length > 10 &&
                            std::strcmp(name + length - 5, ".part") == 0 && ::rename(name, "stolen") == 0 &&
                            ::symlink(target.constData(), name) == 0) {
                            ::closedir(dir);
                            ::_exit(0);
                        }
                    }
                    ::closedir(dir);
                }
                ::usleep(1000);
            }
            ::_exit(1);
        }
        // Six sentences keep the partial in place long enough for the child's polling to catch it.
        TestRunHost host({book(QStringLiteral("swapped"), 6)}, toFolder(out));
        ConversionRun run(host, QStringLiteral(NARRAVOX_APP_DIR), WorkFolder());
        const RunSummary summary = run.run();
        // The child is reaped only after run() returns. Its exit status must be 0, or the case
        // never exercised a swap at all.
        int status = 0;
        ::waitpid(swapper, &status, 0);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0,
                 "the other user never swapped the partial file");

        // An unchanged victim file shows the run wrote only to the file it had opened, never
        // through the link.
        QVERIFY(precious.open(QIODevice::ReadOnly));
        QCOMPARE(precious.readAll(), QByteArray("precious"));
        // The book is counted as failed, not passed off as done with the linked file.
        QCOMPARE(summary.failures(), 1);
        QVERIFY2(summary.message().contains(QStringLiteral("another file took the name")),
                 qPrintable(summary.message()));
        // swapped.mp3 must be neither a symlink nor any other file.
        QVERIFY(!QFileInfo(out + QStringLiteral("/swapped.mp3")).isSymLink());
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/swapped.mp3")));
    }

    // Speech in two processes, each encoding its stretches, gives the audio of one
    // encoder over the whole piece: the same length within 0.5%, a bounded number
    // of segments on disk, and never a WAV.
    void pipelinedAudioMatchesOneEncoder()
    {
        // Forty sentences make a single piece long enough to be cut into at least two segments.
        const QString bookPath = book(QStringLiteral("pipelined"), 40);
        const QString out = m_env.root() + QStringLiteral("/pipelined");
        QDir().mkpath(out);
        JobSettings settings = toFolder(out);
        // encoders = 2 also sets the pieces bound checked below.
        settings.encoders = 2;
        TestRunHost host({bookPath}, settings);
        ConversionRun run(host, QStringLiteral(NARRAVOX_APP_DIR), WorkFolder());
        qsizetype mostPieces = 0;
        qsizetype mostSegments = 0;
        qsizetype wavs = 0;
        // Each pump adds up the WAV files it sees and records the largest count of *-*.mp3 files.
        // It also records the highest segment index plus one, taken after the last '-' and before
        // the '.'. For example, "x-3.mp3" gives "3.mp3", then "3", then 4.
        host.onPump = [&] {
            const QDir folder(run.folder());
            wavs += folder.entryList({QStringLiteral("*.wav")}, QDir::Files).size();
            const QStringList pieces = folder.entryList({QStringLiteral("*-*.mp3")}, QDir::Files);
            mostPieces = std::max(mostPieces, pieces.size());
            for (const QString &piece : pieces)
                mostSegments = std::max(
                    mostSegments,
                    qsizetype(piece.section(QLatin1Char('-'), -1).section(QLatin1Char('.'), 0, 0).toInt() +
                              1));
        };
        QCOMPARE(run.run().failures(), 0);
        QCOMPARE(wavs, 0);
        // At least two segments show that the piece really was encoded in stretches.
        QVERIFY2(mostSegments >= 2, qPrintable(QString::number(mostSegments)));
        // Each stretch in speech or waiting for the queue keeps at most its process's room.
        QVERIFY2(mostPieces <=
                     settings.encoders + 2 + (settings.encoders + 1) * SpeechWorkers::kRoomPerSpeaker,
                 qPrintable(QString::number(mostPieces)));
        // The pipelined length is measured from the run's own MP3, which is compared against a
        // single encoding below.
        const double pipelined = Audio::decodedSeconds(out + QStringLiteral("/pipelined.mp3"));

        // The same text through the stages one after the other: one WAV, one encoder.
        RecordingContext context;
        const QString work = m_env.root() + QStringLiteral("/one-encoder");
        QDir().mkpath(work);
        // CopyConverters puts the converters into the folder, as the stages need them there.
        CopyConverters(QStringLiteral(NARRAVOX_APP_DIR), work);
        QVERIFY(ReturnDocumentString(bookPath, work, context).ok());
        // The cut must report one piece, so output001.txt holds the whole text.
        QCOMPARE(CutTextFileFSO(work + QStringLiteral("/output.txt"), 0, context).value(), 1);
        QVERIFY(SpeakToWav(work + QStringLiteral("/output001.txt"), work + QStringLiteral("/one.wav"), {},
                           context)
                    .ok());
        // The reference is encoded in one pass from one WAV at 128.
        QVERIFY(Audio::encodeWav(work + QStringLiteral("/one.wav"), work + QStringLiteral("/one.mp3"), 128));
        const double single = Audio::decodedSeconds(work + QStringLiteral("/one.mp3"));
        // The tolerance is 0.5% of the reference. For example, a 60 s reference allows 0.3 s of
        // difference.
        QVERIFY2(std::abs(pipelined - single) < 0.005 * single,
                 qPrintable(QStringLiteral("%1 s against %2 s").arg(pipelined).arg(single)));
    }

    // The MP3 carries the book's title, author, publisher, year, language, genre and
    // cover as an ID3v2.3 tag that common players read.
    void theMp3CarriesTheBooksTags()
    {
        // The case is skipped when the shared sample books are not available.
        SKIP_WITHOUT_SHARED_BOOKS();
        const QString out = m_env.root() + QStringLiteral("/tags");
        QDir().mkpath(out);
        TestRunHost host({Fixtures::sharedBooks() + QStringLiteral("/kfilemetadata-tiny.mobi")},
                         toFolder(out));
        ConversionRun run(host, QStringLiteral(NARRAVOX_APP_DIR), WorkFolder());
        QCOMPARE(run.run().failures(), 0);
        QCOMPARE(host.messages, QStringList{QStringLiteral("Done.")});
        const QString mp3 = out + QStringLiteral("/kfilemetadata-tiny.mp3");
        // TagLib gets the path encoded for the file system.
        TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
        QVERIFY(file.isValid() && file.hasID3v2Tag());
        TagLib::ID3v2::Tag *tag = file.ID3v2Tag();
        // Major version 3 means the tag was written as ID3v2.3.
        QCOMPARE(tag->header()->majorVersion(), 3u);
        // Returns the first frame of the given ID as UTF-8 text, or an empty string when the tag
        // has no such frame.
        auto text = [&](const char *id) {
            const TagLib::ID3v2::FrameList frames = tag->frameList(id);
            return frames.isEmpty() ? QString()
                                    : QString::fromStdString(frames.front()->toString().to8Bit(true));
        };
        QCOMPARE(text("TIT2"), QStringLiteral("The Big Brown Bear"));
        QCOMPARE(text("TALB"), QStringLiteral("The Big Brown Bear"));
        QCOMPARE(text("TPE1"), QStringLiteral("Happy Man"));
        QCOMPARE(text("TPE2"), QStringLiteral("Happy Man"));
        // The genre is "Audiobook" followed by the book's own subjects, joined with "; ".
        QCOMPARE(text("TCON"), QStringLiteral("Audiobook; Baloo KFileMetaData"));
        QCOMPARE(text("TLAN"), QStringLiteral("eng"));
        const TagLib::ID3v2::FrameList pictures = tag->frameList("APIC");
        QCOMPARE(pictures.size(), 1u);
        // The cast fails, and the QVERIFY after it catches this, if the APIC frame is not an
        // attached-picture frame.
        auto *cover = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(pictures.front());
        QVERIFY(cover);
        QCOMPARE(cover->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        QCOMPARE(QString::fromStdString(cover->mimeType().to8Bit()), QStringLiteral("image/jpeg"));
        // More than 1000 bytes shows that a real image was embedded, not an empty frame.
        QVERIFY(cover->picture().size() > 1000);
        // Still the whole speech behind the tag.
        QVERIFY(Audio::decodedSeconds(mp3) > 2);
    }

    // What audiobook players read besides: the narrator (the voice, or the one
    // the user names), the series and its part, and the length, as TagLib and,
    // independently, FFmpeg read them.
    void audiobookPlayersFindNarratorSeriesAndLength_data()
    {
        // An empty expected value means the narrator falls back to the default built from the
        // voice's name.
        QTest::addColumn<QString>("narrator");
        QTest::addColumn<QString>("expected"); // empty: "Narravox, " and the voice's name
        QTest::newRow("the voice") << QString() << QString();
        QTest::newRow("named by the user") << "Jane Reader"
                                           << "Jane Reader";
    }
    void audiobookPlayersFindNarratorSeriesAndLength()
    {
        QFETCH(QString, narrator);
        QFETCH(QString, expected);
        // The FB2 is written inline. Its sequence number is given as "4.0", and "4" is expected
        // back.
        const QString path = m_env.root() + QStringLiteral("/series/roads.fb2");
        Fixtures::writeFile(
            path, "<?xml version=\"1.0\" encoding=\"utf-8\"?><FictionBook "
                  "xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><description><title-info><author>"
                  "<first-name>Anna</first-name><last-name>Petrova</last-name></author><book-title>Winter "
                  "Roads</book-title><sequence name=\"Northern Roads\" number=\"4.0\"/><lang>en</lang>"
                  "</title-info></description><body><section><p>The snow fell on the road.</p></section>"
                  "</body></FictionBook>");
        // The MP3 is saved beside the book, so it ends up as roads.mp3 in the series folder.
        JobSettings settings;
        settings.saveToFolder = false;
        settings.saveBesideBook = true;
        settings.narrator = narrator;
        // Voice and voiceName are fixed so that the default narrator string is known in advance.
        settings.speech.voice = "gmw/en";
        settings.speech.voiceName = QStringLiteral("English (Great Britain)");
        TestRunHost host({path}, settings);
        ConversionRun run(host, QStringLiteral(NARRAVOX_APP_DIR), WorkFolder());
        QCOMPARE(run.run().failures(), 0);
        const QString mp3 = m_env.root() + QStringLiteral("/series/roads.mp3");
        TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
        TagLib::ID3v2::Tag *tag = file.ID3v2Tag();
        QVERIFY(tag);
        const auto text = [&](const char *id) {
            const TagLib::ID3v2::FrameList frames = tag->frameList(id);
            return frames.isEmpty() ? QString()
                                    : QString::fromStdString(frames.front()->toString().to8Bit(true));
        };
        // TCOM carries the narrator, and FFmpeg's "composer" must read the same value.
        const QString composer = text("TCOM");
        QCOMPARE(composer,
                 expected.isEmpty() ? QStringLiteral("Narravox, English (Great Britain)") : expected);
        const double seconds = Audio::decodedSeconds(mp3);
        // TLEN is in milliseconds and must agree with the decoded length within 0.2 s.
        QVERIFY(std::abs(text("TLEN").toDouble() / 1000 - seconds) < 0.2);

        // ffprobe is started by name with no lookup first, so this case needs it on the PATH.
        QProcess ffprobe;
        ffprobe.start(QStringLiteral("ffprobe"),
                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                       QStringLiteral("format_tags"), QStringLiteral("-of"), QStringLiteral("json"), mp3});
        QVERIFY(ffprobe.waitForFinished(60000));
        // The tags are read from format.tags of ffprobe's JSON output. Missing keys give empty
        // strings, which then fail the comparisons.
        const QJsonObject tags =
            QJsonDocument::fromJson(ffprobe.readAllStandardOutput())[QStringLiteral("format")]
                .toObject()[QStringLiteral("tags")]
                .toObject();
        QCOMPARE(tags[QStringLiteral("composer")].toString(), composer);
        QCOMPARE(tags[QStringLiteral("SERIES")].toString(), QStringLiteral("Northern Roads"));
        // The part number "4.0" in the book comes out as "4".
        QCOMPARE(tags[QStringLiteral("SERIES-PART")].toString(), QStringLiteral("4"));
        QCOMPARE(tags[QStringLiteral("album")].toString(), QStringLiteral("Winter Roads"));
        QCOMPARE(tags[QStringLiteral("artist")].toString(), QStringLiteral("Anna Petrova"));
    }

    // A book of the project's own writer with an image record and the EXTH cover
    // offset: its cover is the MP3's front cover, byte for byte; its subjects are
    // genres after "Audiobook".
    void theCoverAndSubjectsAreTheBooksOwn()
    {
        // The book is made with the project's MobiWriter, so both its cover and its EXTH entries
        // are known exactly.
        MobiWriter::Book book;
        book.title = QStringLiteral("A Covered Book");
        book.author = QStringLiteral("Ann Author");
        // Both EXTH entries must appear as genres after "Audiobook", in the order given here.
        book.exth = {{105, "Sea stories"}, {105, "Harbours -- Fiction"}};
        book.html = QStringLiteral("<html><body><p>Words under a cover.</p></body></html>");
        // The cover is 3006 bytes in all, and the tag's picture must equal it byte for byte.
        book.cover = QByteArray("\xFF\xD8\xFF\xE0") + QByteArray(3000, 'c') + QByteArray("\xFF\xD9");
        const QString path = m_env.root() + QStringLiteral("/covered/covered.mobi");
        Fixtures::writeFile(path, MobiWriter::build(book));
        JobSettings settings;
        settings.saveToFolder = false;
        settings.saveBesideBook = true;
        TestRunHost host({path}, settings);
        ConversionRun run(host, QStringLiteral(NARRAVOX_APP_DIR), WorkFolder());
        QCOMPARE(run.run().failures(), 0);
        TagLib::MPEG::File file(
            QFile::encodeName(m_env.root() + QStringLiteral("/covered/covered.mp3")).constData());
        TagLib::ID3v2::Tag *tag = file.ID3v2Tag();
        QVERIFY(tag);
        QCOMPARE(QString::fromStdString(tag->title().to8Bit(true)), book.title);
        QCOMPARE(QString::fromStdString(tag->artist().to8Bit(true)), book.author);
        const TagLib::ID3v2::FrameList pictures = tag->frameList("APIC");
        QCOMPARE(pictures.size(), 1u);
        const TagLib::ByteVector picture =
            dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(pictures.front())->picture();
        // The bytes are compared directly, so any re-encoding or cutting of the cover would fail.
        QCOMPARE(QByteArray(picture.data(), int(picture.size())), book.cover);
        QCOMPARE(QString::fromStdString(tag->genre().to8Bit(true)),
                 QStringLiteral("Audiobook; Sea stories; Harbours -- Fiction"));
    }

    // Names of chapter folders and files hold on every file system (a USB
    // stick's FAT too), whatever the book's title says.
    void namesAreSafeForEveryFileSystem_data()
    {
        // Each row holds a title and the name SafeFileName must make of it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("a question") << "Who Stole the Tarts?"
                                    << "Who Stole the Tarts";
        // A colon becomes a comma, and each slash or backslash becomes a space.
        QTest::newRow("separators and a colon") << "Part 1: Up/Down\\Across"
                                                << "Part 1, Up Down Across";
        // Leading and trailing dots and spaces are dropped.
        QTest::newRow("hidden or trailing dots") << "..The End.. "
                                                 << "The End";
        // A bell character, a zero-width space and a newline each leave exactly one space, giving
        // "A B C D".
        QTest::newRow("control characters") << QStringLiteral("A\u0007B\u200BC\nD") << "A B C D";
        // A title of only removed characters gives an empty name.
        QTest::newRow("nothing left") << "???"
                                      << "";
        // Non-ASCII letters and the en dash are kept as they are.
        QTest::newRow("kept whole") << "L’Île – été"
                                    << "L’Île – été";
    }
    void namesAreSafeForEveryFileSystem()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(SafeFileName(name), safe);
    }

    // Parts under a length cap end where a chapter starts if one is within the
    // cap, else in the latest pause within it, else in the first pause after it.
    void partsAreCutAtChaptersElseAtPauses_data()
    {
        // Rows give the total length, the cap, chapter starts and pauses in seconds, and the cuts
        // CapCuts must return.
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("cap");
        QTest::addColumn<QList<double>>("chapters");
        QTest::addColumn<QList<double>>("pauses");
        QTest::addColumn<QList<double>>("cuts");
        // 50 s is already under the 60 s cap, so there are no cuts whatever the chapters and
        // pauses.
        QTest::newRow("under the cap")
            << 50.0 << 60.0 << QList<double>{20} << QList<double>{30} << QList<double>{};
        // From 0, the latest chapter within 60 is 45. From 45, the latest within 105 is 70. From
        // 70, 130 lies within 130. The last 20 s are under the cap.
        QTest::newRow("at the latest chapter within the cap")
            << 150.0 << 60.0 << QList<double>{20, 45, 70, 130} << QList<double>{55, 100}
            << QList<double>{45, 70, 130};
        // With no chapters, the latest pause within 60 is 50, then the latest within 110 is 95.
        // From 95, the cap reaches past 150, so cutting stops.
        QTest::newRow("at a pause where no chapter is within")
            << 150.0 << 60.0 << QList<double>{} << QList<double>{30, 50, 95, 140} << QList<double>{50, 95};
        // No pause lies within 60, so the cut falls at the first pause after it, 80. No pause
        // follows, so the remaining 70 s stay whole.
        QTest::newRow("past the cap when nothing is within")
            << 150.0 << 60.0 << QList<double>{} << QList<double>{80} << QList<double>{80};
        // After the cut at 60, a cut at 120 would leave a part of 1 s, so it is not made.
        QTest::newRow("no cut leaves a tail of seconds")
            << 121.0 << 60.0 << QList<double>{} << QList<double>{60, 120} << QList<double>{60};
    }
    void partsAreCutAtChaptersElseAtPauses()
    {
        QFETCH(double, total);
        QFETCH(double, cap);
        QFETCH(QList<double>, chapters);
        QFETCH(QList<double>, pauses);
        QFETCH(QList<double>, cuts);
        QCOMPARE(CapCuts(total, cap, chapters, pauses), cuts);
    }

    // A title of megabytes becomes a name of at most 120 bytes, cut between
    // characters, at once.
    void aHugeTitleMakesAShortName()
    {
        // Three million "é" characters, each 2 bytes in UTF-8.
        const QString huge = QString(3'000'000, QChar(0x00E9));
        QElapsedTimer timer;
        timer.start();
        const QString name = SafeFileName(huge);
        // The name must come back in under 1000 ms, so a title of this size is not processed
        // slowly.
        QVERIFY(timer.elapsed() < 1000);
        // 120 bytes at 2 bytes each is 60 characters, so no character is split.
        QCOMPARE(name.toUtf8().size(), 120);
        QCOMPARE(name, QString(60, QChar(0x00E9)));
    }

    // The chapters of one book of a run never reach the next one's MP3.
    void aBookWithoutChaptersAfterOneWithThemHasNone()
    {
        // The first book gets a heading. "</p>" and "<p>" around it close and reopen the paragraph
        // the writer puts each entry in.
        const QString out = m_env.root() + QStringLiteral("/two-books");
        QDir().mkpath(out);
        const QString first =
            Fixtures::writeMobi(m_env.root() + QStringLiteral("/two/first.mobi"),
                                {QStringLiteral("</p><h1>Only Chapter</h1><p>"), QStringLiteral("Words.")});
        const QString second = Fixtures::writeMobi(m_env.root() + QStringLiteral("/two/second.mobi"),
                                                   {QStringLiteral("No headings here.")});
        TestRunHost host({first, second}, toFolder(out));
        ConversionRun run(host, QStringLiteral(NARRAVOX_APP_DIR), WorkFolder());
        // Both books are converted in one run, in order.
        QCOMPARE(run.run().failures(), 0);
        QCOMPARE(ReadBookChapters(out + QStringLiteral("/first.mp3")).size(), 1);
        // Zero chapters in second.mp3 shows the chapter list is cleared between the books of a
        // run.
        QCOMPARE(ReadBookChapters(out + QStringLiteral("/second.mp3")).size(), 0);
    }

    // More chapters than one table of contents can count (255) are kept, in order.
    void manyChaptersAreAllKept()
    {
        // The chapters are written onto a speech MP3 made directly, with no run involved.
        const QString wav = m_env.root() + QStringLiteral("/many.wav");
        const QString mp3 = m_env.root() + QStringLiteral("/many.mp3");
        RecordingContext context;
        Fixtures::writeFile(m_env.root() + QStringLiteral("/many.txt"), "A few words to carry the marks.");
        QVERIFY(SpeakToWav(m_env.root() + QStringLiteral("/many.txt"), wav, {}, context).ok());
        QVERIFY(Audio::encodeWav(wav, mp3, 32));
        QList<BookChapter> chapters;
        // 300 chapters start 0.01 s apart, from 0 to 2.99, and all of them fall inside the 3.0 s
        // passed as the length below.
        for (int i = 0; i < 300; ++i)
            chapters.append({QStringLiteral("Part %1").arg(i + 1), i * 0.01});
        QVERIFY(WriteBookTags(mp3, BookMetadata{}, QStringLiteral("many"), chapters, 3.0).ok());
        const QList<BookChapter> read = ReadBookChapters(mp3);
        // All 300 chapters must be read back, with first and last in their original order.
        QCOMPARE(read.size(), 300);
        QCOMPARE(read.value(0).title, QStringLiteral("Part 1"));
        QCOMPARE(read.value(299).title, QStringLiteral("Part 300"));
        // The FFmpeg check runs only when ffprobe is found. It must then also count 300 chapters.
        const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
        if (!ffprobe.isEmpty()) {
            QProcess probe;
            probe.start(ffprobe,
                        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_chapters"),
                         QStringLiteral("-of"), QStringLiteral("json"), mp3});
            QVERIFY(probe.waitForFinished(60000) && probe.exitCode() == 0);
            QCOMPARE(QJsonDocument::fromJson(probe.readAllStandardOutput())
                         .object()
                         .value(QStringLiteral("chapters"))
                         .toArray()
                         .size(),
                     300);
        }
    }

    // A book that names no title is tagged with its file name; items it lacks are left out.
    void anUntitledBookIsTaggedWithItsFileName()
    {
        // Empty metadata shows the fallbacks. The title becomes the given file name, and no
        // artist, picture or year frame is written.
        const QString wav = m_env.root() + QStringLiteral("/untitled.wav");
        const QString mp3 = m_env.root() + QStringLiteral("/untitled.mp3");
        RecordingContext context;
        Fixtures::writeFile(m_env.root() + QStringLiteral("/untitled.txt"), "Some words.");
        QVERIFY(SpeakToWav(m_env.root() + QStringLiteral("/untitled.txt"), wav, {}, context).ok());
        QVERIFY(Audio::encodeWav(wav, mp3, 32));
        QVERIFY(WriteBookTags(mp3, BookMetadata{}, QStringLiteral("my-book")).ok());
        TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
        TagLib::ID3v2::Tag *tag = file.ID3v2Tag();
        QVERIFY(tag);
        QCOMPARE(QString::fromStdString(tag->title().to8Bit(true)), QStringLiteral("my-book"));
        QVERIFY(tag->frameList("TPE1").isEmpty());
        QVERIFY(tag->frameList("APIC").isEmpty());
        // Neither the ID3v2.3 year frame nor the v2.4 date frame may be present.
        QVERIFY(tag->frameList("TYER").isEmpty() && tag->frameList("TDRC").isEmpty());
    }

    // Chapter marks: one CHAP frame per heading, in order, under a CTOC, each at the
    // second its first words are spoken. A book made of the first chapters alone
    // shows where the next one starts.
    void chapterMarksFallWhereTheirWordsAreSpoken()
    {
        // Each entry pairs a chapter title with how many sentences it has.
        const QList<QPair<QString, int>> chapters = {{QStringLiteral("Chapter One"), 3},
                                                     {QStringLiteral("Chapter Two"), 25},
                                                     {QStringLiteral("Chapter Three"), 8}};
        // bookOf(count) writes a book holding only the first count chapters, into folder
        // part<count>.
        auto bookOf = [&](int count) {
            QStringList paragraphs;
            for (int c = 0; c < count; ++c) {
                // "</p>" and "<p>" make the heading stand outside the writer's paragraph.
                paragraphs << QStringLiteral("</p><h2>%1</h2><p>").arg(chapters[c].first);
                for (int i = 0; i < chapters[c].second; ++i)
                    paragraphs << QStringLiteral("Sentence %1 of %2 is read aloud here.")
                                      .arg(i)
                                      .arg(chapters[c].first);
            }
            return Fixtures::writeMobi(m_env.root() + QStringLiteral("/chapters/part%1/book.mobi").arg(count),
                                       paragraphs);
        };
        QList<double> lengths;
        QList<double> starts;
        // Three runs record the decoded length of each partial book. Only the full book of three
        // chapters has its tags checked.
        for (int count = 1; count <= 3; ++count) {
            JobSettings settings;
            settings.saveToFolder = false;
            settings.saveBesideBook = true;
            TestRunHost host({bookOf(count)}, settings);
            ConversionRun run(host, QStringLiteral(NARRAVOX_APP_DIR), WorkFolder());
            QCOMPARE(run.run().failures(), 0);
            const QString mp3 = m_env.root() + QStringLiteral("/chapters/part%1/book.mp3").arg(count);
            lengths << Audio::decodedSeconds(mp3);
            if (count < 3)
                continue;
            TagLib::MPEG::File file(QFile::encodeName(mp3).constData());
            TagLib::ID3v2::Tag *tag = file.ID3v2Tag();
            QVERIFY(tag);
            const TagLib::ID3v2::FrameList tocs = tag->frameList("CTOC");
            QCOMPARE(tocs.size(), 1u);
            auto *toc = dynamic_cast<TagLib::ID3v2::TableOfContentsFrame *>(tocs.front());
            // The table of contents must be top-level and ordered, and hold one entry per chapter.
            QVERIFY(toc && toc->isTopLevel() && toc->isOrdered());
            QCOMPARE(toc->entryCount(), 3u);
            for (uint i = 0; i < toc->entryCount(); ++i) {
                auto *chapter = dynamic_cast<TagLib::ID3v2::ChapterFrame *>(
                    TagLib::ID3v2::ChapterFrame::findByElementID(tag, toc->childElements()[i]));
                QVERIFY(chapter);
                const TagLib::ID3v2::FrameList titles = chapter->embeddedFrameList("TIT2");
                QCOMPARE(titles.size(), 1u);
                QCOMPARE(QString::fromStdString(titles.front()->toString().to8Bit(true)),
                         chapters[int(i)].first);
                // Start times are stored in milliseconds and kept in seconds here.
                starts << chapter->startTime() / 1000.0;
                QVERIFY(chapter->endTime() > chapter->startTime());
                // A chapter may end no later than 1 s past the decoded length.
                QVERIFY(chapter->endTime() / 1000.0 <= lengths.last() + 1);
            }
        }
        // The first chapter starts within the first second of the MP3.
        QVERIFY2(starts[0] < 1, qPrintable(QString::number(starts[0])));
        // ffprobe (Debian ffmpeg) reads the same chapters: an independent reader.
        const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
        // This check runs only when ffprobe is found. Its chapter titles and starts must match
        // TagLib's within 0.01 s.
        if (!ffprobe.isEmpty()) {
            QProcess probe;
            probe.start(ffprobe,
                        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_chapters"),
                         QStringLiteral("-of"), QStringLiteral("json"),
                         m_env.root() + QStringLiteral("/chapters/part3/book.mp3")});
            QVERIFY(probe.waitForFinished(60000) && probe.exitCode() == 0);
            const QJsonArray found = QJsonDocument::fromJson(probe.readAllStandardOutput())
                                         .object()
                                         .value(QStringLiteral("chapters"))
                                         .toArray();
            QCOMPARE(found.size(), 3);
            for (int i = 0; i < 3; ++i) {
                const QJsonObject chapter = found[i].toObject();
                QCOMPARE(chapter.value(QStringLiteral("tags"))
                             .toObject()
                             .value(QStringLiteral("title"))
                             .toString(),
                         chapters[i].first);
                QVERIFY(std::abs(chapter.value(QStringLiteral("start_time")).toString().toDouble() -
                                 starts[i]) < 0.01);
            }
        }
        // A chapter starts after the pause before it, with its first words.
        const double pause = ScriptOptions().chapterPause;
        QVERIFY2(std::abs(starts[1] - lengths[0] - pause) < 1,
                 qPrintable(QStringLiteral("%1 against %2").arg(starts[1]).arg(lengths[0])));
        QVERIFY2(std::abs(starts[2] - lengths[1] - pause) < 1,
                 qPrintable(QStringLiteral("%1 against %2").arg(starts[2]).arg(lengths[1])));
    }

    // Dots, dashes and signs alone are no text: the book fails, no silent MP3.
    void aBookOfSignsAloneHasNoText()
    {
        // The three paragraphs hold only dots, signs and em dashes, with no letters.
        const QString signs = Fixtures::writeMobi(
            m_env.root() + QStringLiteral("/signs.mobi"),
            {QStringLiteral("..."), QStringLiteral("#### @@@ ~~~"), QStringLiteral("\u2014 \u2014 \u2014")});
        TestRunHost host({signs}, toFolder(m_env.root()));
        ConversionRun run(host, QStringLiteral(NARRAVOX_APP_DIR), WorkFolder());
        run.run();
        // The failure appears as a note after "Done.", ending with "no MP3 was written".
        QCOMPARE(host.messages, QStringList{QStringLiteral(
                                    "Done.\r\nsigns.mobi: no text found in the book; no MP3 was written")});
        QVERIFY(!QFileInfo::exists(m_env.root() + QStringLiteral("/signs.mp3")));
    }

    // Text without sentence pauses is still cut into segments, so disk use stays bounded.
    void textWithoutPausesIsStillCut()
    {
        // The text is 500 words with no sentence punctuation. Every seventh word, i = 0, 7, 14 and
        // so on, reads "wordly" and the others read "word".
        QString words;
        for (int i = 0; i < 500; ++i)
            words += QStringLiteral("word%1 ").arg(i % 7 == 0 ? QStringLiteral("ly") : QString());
        const QString bookPath =
            Fixtures::writeMobi(m_env.root() + QStringLiteral("/nopauses.mobi"), {words});
        JobSettings settings = toFolder(m_env.root());
        // Two encoders, as in the pipelined case, so segments are made at all.
        settings.encoders = 2;
        TestRunHost host({bookPath}, settings);
        ConversionRun run(host, QStringLiteral(NARRAVOX_APP_DIR), WorkFolder());
        qsizetype mostSegments = 0;
        // Samples the highest segment index plus one, as the pipelined case does.
        host.onPump = [&] {
            for (const QString &piece :
                 QDir(run.folder()).entryList({QStringLiteral("*-*.mp3")}, QDir::Files))
                mostSegments = std::max(
                    mostSegments,
                    qsizetype(piece.section(QLatin1Char('-'), -1).section(QLatin1Char('.'), 0, 0).toInt() +
                              1));
        };
        QCOMPARE(run.run().failures(), 0);
        // At least two segments show that the unpunctuated text was still cut.
        QVERIFY2(mostSegments >= 2, qPrintable(QString::number(mostSegments)));
    }
};

// QTEST_GUILESS_MAIN builds main with a QCoreApplication, so no GUI application is created.
QTEST_GUILESS_MAIN(ConversionRunTest)
#include "conversionrun_test.moc"
