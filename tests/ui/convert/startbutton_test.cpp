// SPDX-License-Identifier: GPL-3.0-or-later
// The whole road of a conversion through the Start button, with the real
// converter, eSpeak NG and lame, on an offscreen window.
#include "core/base/pathutils.h"
#include "core/convert/audio/mp3join.h"
#include "core/convert/run/conversionrun.h"
#include "core/convert/run/outputname.h"
#include "core/convert/speech/fliteengine.h"
#include "support/audio.h"
#include "support/fixtures.h"
#include "support/recordingprompt.h"
#include "support/testenvironment.h"
#include "ui/form1.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSet>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

// Each slot works on a fresh Form1 built in init() but shares one TestEnvironment, so files under
// its root outlive a slot unless a test removes them. Messages the window would show go to
// m_prompt, and the asserts read them from there.
class StartButtonTest : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;
    // Handed to every Form1 that init() builds. Tests read what the window said from its shown
    // list and queue the answers a dialog would give, such as folderChoices, before the click that
    // asks.
    RecordingPrompt m_prompt;
    // Rebuilt in init() and destroyed in cleanup(), so list entries, slider positions and the busy
    // state never carry from one slot into the next.
    std::unique_ptr<Form1> m_form;
    // The chosen output folder under the environment's root. init() empties and recreates it, so
    // entryList checks on it see only the current test's files.
    QString m_out;

    // Option1 is the mode that writes into the folder named in Text1. outputPaths shows that this
    // mode puts the MP3 in that folder with or without a trailing separator.
    void useFolder(const QString &folder)
    {
        m_form->Option1->click();
        m_form->Text1->setText(folder);
    }

    // Writes a MOBI fixture under books/ from the given paragraphs and returns the path of the
    // written book, ready to be listed.
    QString book(const QString &name, const QStringList &paragraphs)
    {
        return Fixtures::writeMobi(m_env.root() + QStringLiteral("/books/") + name, paragraphs);
    }

    // The asserts after each call rely on the Start click returning only once the whole run has
    // ended. A timer set by duringRun() fires while the run is under way.
    void run(const QStringList &books)
    {
        for (const QString &b : books)
            m_form->appendListEntry(b);
        // Messages from adding the entries are dropped here, so m_prompt holds only what the run
        // itself said.
        m_prompt.shown.clear();
        m_form->PushButton1_Click();
    }

    // Hidden files and folders are listed too, so a leftover run-* folder or hidden partial file
    // shows up. An empty list means the run tidied its work folder.
    QStringList workFolderLeftovers() const
    {
        return QDir(m_form->workFolder())
            .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // Runs action at every pass of the window's event processing during a run, the
    // way a user's clicks arrive.
    QTimer m_duringRun;
    // A zero-interval timer fires at every pass of event processing, which the run allows between
    // its steps. Actions capture the test's locals by reference, so cleanup() stops the timer
    // before the test's frame is gone.
    void duringRun(const std::function<void()> &action)
    {
        // Drops the action of an earlier call; without this, every earlier action would still run
        // on each pass.
        m_duringRun.disconnect();
        connect(&m_duringRun, &QTimer::timeout, this, action);
        m_duringRun.start(0);
    }

private slots:
    // Runs before each slot: it clears stored settings and builds a new window with the recording
    // prompt. This resets the bit rate, slider values and chosen folder that an earlier slot may
    // have saved.
    void init()
    {
        m_env.clearSettings();
        m_prompt = RecordingPrompt();
        m_form = std::make_unique<Form1>(m_prompt, QStringLiteral(NARRAVOX_APP_DIR));
        // Form_Load must succeed, or every later step would act on a half-set-up window.
        QVERIFY(m_form->Form_Load());
        m_out = m_env.root() + QStringLiteral("/out");
        // Recreated empty, so the tests' exact checks on the folder's contents see only what this
        // test's run wrote.
        QDir(m_out).removeRecursively();
        QDir().mkpath(m_out);
        useFolder(m_out + QLatin1Char('/'));
        // Messages raised while the folder was chosen are not counted against the test.
        m_prompt.shown.clear();
    }
    void cleanup()
    {
        // The timer is stopped and freed of its action before the form is destroyed, because the
        // actions call into m_form.
        m_duringRun.stop();
        m_duringRun.disconnect();
        m_form.reset();
    }

    void sampleBooksBecomeSpeech()
    {
        // The two sample books shipped in the application folder, converted as a user would with
        // the default settings.
        const QString samples = QStringLiteral(NARRAVOX_APP_DIR "/Samples/");
        run({samples + QStringLiteral("the-lighthouse-cat.mobi"),
             samples + QStringLiteral("the-winter-market.mobi")});
        QCOMPARE(m_prompt.texts(), QStringList{QStringLiteral("Done.")});
        const QString cat = m_out + QStringLiteral("/the-lighthouse-cat.mp3");
        const QString market = m_out + QStringLiteral("/the-winter-market.mp3");
        const double catSeconds = Audio::decodedSeconds(cat);
        const double marketSeconds = Audio::decodedSeconds(market);
        // About 370 and 280 words: one to five minutes each at the normal rate, never silence.
        QVERIFY2(catSeconds > 60 && catSeconds < 300, qPrintable(QString::number(catSeconds)));
        QVERIFY2(marketSeconds > 45 && marketSeconds < catSeconds,
                 qPrintable(QString::number(marketSeconds)));
        // A decoded peak above 3000 shows that the MP3 holds speech, not a quiet stream of the
        // right length.
        QVERIFY(Audio::decodedPeak(cat) > 3000);
        QCOMPARE(workFolderLeftovers(), QStringList());
        // After a run the bar goes back to zero and its resting caption, and neither the saving
        // flag nor the busy sign stays set.
        QCOMPARE(m_form->ProgressBar1->value(), 0);
        QCOMPARE(m_form->ProgressBar1->format(), QStringLiteral("Progress Bar"));
        QVERIFY(!m_form->SavingNow);
        QVERIFY(!m_form->isBusy());
    }

    void sharedBooksAndTheirFailures()
    {
        // Skips unless the shared book collection is present on this machine.
        SKIP_WITHOUT_SHARED_BOOKS();
        const QString shared = Fixtures::sharedBooks() + QLatin1Char('/');
        run({shared + QStringLiteral("kfilemetadata-tiny.mobi"),
             shared + QStringLiteral("libmobi-drm-v2-pid.mobi"),
             shared + QStringLiteral("corrupt-exth-record-length.mobi"),
             shared + QStringLiteral("lorem-ipsum-kf8.azw3")});
        // All four books end in one message: "Done." followed by one CRLF-separated line for each
        // failed book, in list order.
        QCOMPARE(m_prompt.shown.size(), 1);
        const QStringList lines = m_prompt.shown.first().text.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.value(0), QStringLiteral("Done."));
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[1].startsWith(QStringLiteral("libmobi-drm-v2-pid.mobi: ")) &&
                lines[1].contains(QStringLiteral("DRM-protected")));
        QVERIFY(lines[2].startsWith(QStringLiteral("corrupt-exth-record-length.mobi: ")) &&
                lines[2].contains(QStringLiteral("damaged")));
        // The two readable books still become MP3s although the books between them fail.
        const double tiny = Audio::decodedSeconds(m_out + QStringLiteral("/kfilemetadata-tiny.mp3"));
        const double lorem = Audio::decodedSeconds(m_out + QStringLiteral("/lorem-ipsum-kf8.mp3"));
        QVERIFY2(tiny > 2 && tiny < 15, qPrintable(QString::number(tiny)));
        QVERIFY2(lorem > 5 * tiny, qPrintable(QString::number(lorem))); // 219 words against 8
        // A failed book leaves no MP3 under its own name.
        QVERIFY(!QFile::exists(m_out + QStringLiteral("/libmobi-drm-v2-pid.mp3")));
    }

    void aBookOfSeveralPiecesIsOneMp3()
    {
        // At the slowest rate a piece holds at most 49 lines: this book needs three.
        QStringList paragraphs;
        for (int i = 1; i <= 60; ++i)
            paragraphs << QStringLiteral("Line %1.").arg(i);
        // -10 is the slowest rate that the piece limit in the comment above refers to. With 60
        // lines at 49 a piece, the book needs three pieces.
        m_form->Slider2->setValue(-10);
        int pieces = 0;
        duringRun([&] {
            for (const QFileInfo &run :
                 QDir(m_form->workFolder()).entryInfoList({QStringLiteral("run-*")}, QDir::Dirs))
                pieces = std::max(
                    pieces, int(QDir(run.filePath()).entryList({QStringLiteral("output0??.txt")}).size()));
        });
        run({book(QStringLiteral("long.mobi"), paragraphs)});
        QCOMPARE(m_prompt.texts(), QStringList{QStringLiteral("Done.")});
        const QString mp3 = m_out + QStringLiteral("/long.mp3");
        QFile file(mp3);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The book's ID3v2.3 tag, then audio: no piece's Info frame claims to be the whole file.
        QVERIFY(bytes.startsWith("ID3\x03"));
        // ID3v2 sizes are syncsafe: each of bytes 6 to 9 carries 7 bits. For example, 00 00 02 01
        // gives 2<<7 | 1 = 257, and 267 with the 10-byte header.
        const auto syncsafe = [&](int i) { return qint64(static_cast<unsigned char>(bytes[i]) & 0x7F); };
        const qint64 tagSize = 10 + (syncsafe(6) << 21 | syncsafe(7) << 14 | syncsafe(8) << 7 | syncsafe(9));
        // Audio must begin right after the book's tag. A piece's own Info frame kept at that point
        // would make players take the first piece for the whole file.
        QCOMPARE(Mp3AudioStart(bytes), tagSize);
        const double seconds = Audio::decodedSeconds(mp3);
        // Constant bit rate: the length a player reckons from the size is the length decoded.
        QVERIFY2(std::abs(seconds - bytes.size() * 8.0 / 128000) < 1.0, qPrintable(QString::number(seconds)));
        QVERIFY2(seconds > 60, qPrintable(QString::number(seconds)));
        QCOMPARE(workFolderLeftovers(), QStringList());
        QCOMPARE(pieces, 3);
    }

    // A damaged voice file the user added crashes Flite as it loads: the window
    // stays up, says which voice cannot be used, and keeps no partial file.
    void aDamagedVoiceFileLeavesTheWindowUp()
    {
        // A voice-file header followed by 200000 bytes of filler made by arithmetic, so Flite gets
        // past the header and fails on the body.
        QByteArray damaged = QByteArray("CMU_FLITE_CG_VOXDATA-v2.0", 26) + QByteArray("\x01\0\0\0", 4);
        for (int i = 0; i < 200000; ++i)
            damaged += char((i * 7919 + (i >> 3) * 104729) & 0xff);
        const QString voiceFile = UserFliteVoiceFolder() + QStringLiteral("/damaged.flitevox");
        Fixtures::writeFile(voiceFile, damaged);
        // After this click the combo lists a "Flite voice damaged" entry, which findText must
        // find.
        m_form->PushButton8_Click();
        const int voice = m_form->Combo1->findText(QStringLiteral("Flite voice damaged"));
        QVERIFY(voice >= 0);
        m_form->Combo1->setCurrentIndex(voice);
        run({book(QStringLiteral("unlucky.mobi"), {QStringLiteral("A few words.")})});
        // The voice file is removed before any assert, so a failing check cannot leave it to break
        // later slots.
        QFile::remove(voiceFile);
        const QString said = m_prompt.texts().join(QLatin1Char('|'));
        QVERIFY2(said.contains(
                     QStringLiteral("The voice \"Flite voice damaged\" cannot be used: its file is damaged")),
                 qPrintable(said));
        QVERIFY(!m_form->isBusy());
        // No MP3, no hidden partial file and no other file is left in the output folder.
        QCOMPARE(QDir(m_out).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(workFolderLeftovers(), QStringList());
    }

    // A book that cannot be read must not replace an MP3 of the same name that is already there.
    void aFailedBookKeepsTheExistingMp3()
    {
        const QString bad = m_env.root() + QStringLiteral("/books/precious.mobi");
        Fixtures::writeFile(bad, "this is no book");
        Fixtures::writeFile(m_out + QStringLiteral("/precious.mp3"), "the good old audio book");
        run({bad});
        // The single message pairs "Done." with the book's reason, and says that no MP3 was
        // written.
        QCOMPARE(m_prompt.texts(),
                 QStringList{QStringLiteral("Done.\r\nprecious.mobi: not a MOBI book; no MP3 was written")});
        QFile kept(m_out + QStringLiteral("/precious.mp3"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("the good old audio book"));
        // Only the old file stays: no partial copy or renamed file sits beside it.
        QCOMPARE(QDir(m_out).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("precious.mp3")});
    }

    void anUnwritableFolderIsAFailureNotASuccess()
    {
        // A plain file stands where the output folder is named.
        Fixtures::writeFile(m_env.root() + QStringLiteral("/not-a-folder"), "x");
        // The path is typed while beside-the-book mode is on, then Option1 is chosen. The run is
        // then refused with the folder message, and no book is converted.
        m_form->Option2->click();
        m_form->Text1->setText(m_env.root() + QStringLiteral("/not-a-folder"));
        m_form->Option1->click(); // the check before the run passes only for a real folder
        run({book(QStringLiteral("short.mobi"), {QStringLiteral("A few words.")})});
        QCOMPARE(m_prompt.texts(),
                 QStringList{QStringLiteral("Folder does not exist. Please select another folder.")});

        // A folder standing where the MP3 must go: the book fails, and says so.
        QVERIFY(QDir().mkpath(m_out + QStringLiteral("/short.mp3")));
        useFolder(m_out);
        // The list is cleared so the book is not queued a second time next to the earlier entry.
        m_form->ListView1->clear();
        run({book(QStringLiteral("short.mobi"), {QStringLiteral("A few words.")})});
        QCOMPARE(m_prompt.shown.size(), 1);
        QVERIFY2(m_prompt.shown.first().text.startsWith(
                     QStringLiteral("Done.\r\nshort.mobi: the MP3 file could not be written")),
                 qPrintable(m_prompt.shown.first().text));
        QCOMPARE(QDir(m_out).entryList(QDir::Files | QDir::Hidden), QStringList());
        // Once the folder is moved away, the speech already made is not made again.
        QVERIFY(QDir(m_out + QStringLiteral("/short.mp3")).removeRecursively());
        m_prompt.shown.clear();
        m_form->ListView1->clear();
        // The same book a third time: its speech from the failed run is reused instead of made
        // again, which the message reports as 100%.
        run({book(QStringLiteral("short.mobi"), {QStringLiteral("A few words.")})});
        QCOMPARE(m_prompt.texts(), QStringList{QStringLiteral("Done.\r\nshort.mobi: resumed at 100%")});
        QVERIFY(Audio::decodedSeconds(m_out + QStringLiteral("/short.mp3")) > 0.5);
        QCOMPARE(workFolderLeftovers(), QStringList());
    }

    void option2WritesBesideTheBookWhateverItsName()
    {
        // Quotes, shell syntax, non-Latin letters and a second dot must all survive into the
        // output name. Only the last extension changes, as in outputPaths.
        const QString odd = book(QStringLiteral("it's a \"novel\" $HOME $(id) \u0436\u0443\u043a.part1.mobi"),
                                 {QStringLiteral("Words in a book with an awkward name.")});
        // A name that reads as an option to a program that takes one.
        const QString dashed =
            book(QStringLiteral("-v --help.mobi"), {QStringLiteral("Words after a dash.")});
        m_form->Option2->click();
        // In beside-the-book mode the folder box is ignored, so a folder that does not exist
        // causes no failure.
        m_form->Text1->setText(QStringLiteral("/no/such/folder"));
        run({odd, dashed});
        QCOMPARE(m_prompt.texts(), QStringList{QStringLiteral("Done.")});
        const QString mp3 =
            m_env.root() + QStringLiteral("/books/it's a \"novel\" $HOME $(id) \u0436\u0443\u043a.part1.mp3");
        QVERIFY(Audio::decodedSeconds(mp3) > 1);
        QVERIFY(Audio::decodedSeconds(m_env.root() + QStringLiteral("/books/-v --help.mp3")) > 0.5);
    }

    // Only ".mobi" is replaced, so ".part1" stays, and beside-the-book mode ignores the folder
    // column.
    void outputPaths_data()
    {
        QTest::addColumn<bool>("toFolder");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("chosen folder with separator") << true << "/srv/out/"
                                                      << "/srv/out/Novel.part1.mp3";
        QTest::newRow("chosen folder without") << true << "/srv/out"
                                               << "/srv/out/Novel.part1.mp3";
        QTest::newRow("beside the book") << false << "/srv/out"
                                         << "/home/me/books/Novel.part1.mp3";
    }
    void outputPaths()
    {
        QFETCH(bool, toFolder);
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        QCOMPARE(OutputMp3Path(QStringLiteral("/home/me/books/Novel.part1.mobi"), toFolder, folder),
                 expected);
    }

    // Start with an empty list gives one message titled "Narravox" and never sets the saving flag.
    void preconditions()
    {
        run({});
        QCOMPARE(m_prompt.texts(), QStringList{QStringLiteral("No files added.")});
        QCOMPARE(m_prompt.shown.first().title, QStringLiteral("Narravox"));
        QVERIFY(!m_form->SavingNow);
    }

    // A bit rate chosen while a book is converted applies from the next book: the
    // book under way keeps one rate, or players would get its length wrong.
    void aBitRateChosenDuringABookAppliesFromTheNext()
    {
        // Thirty long sentences make each book last long enough for a change to land while it is
        // encoded.
        QStringList paragraphs;
        for (int i = 1; i <= 30; ++i)
            paragraphs << QStringLiteral("Sentence %1 of the book goes on for a while so that it takes time.")
                              .arg(i);
        m_form->Combo2->setCurrentIndex(m_form->Combo2->findText(QStringLiteral("128 kbps")));
        bool changed = false;
        // Switches the bit rate once, as soon as a hidden .nvx-*.part file in the output folder
        // holds bytes, that is, while the first book is being encoded.
        duringRun([&] {
            if (changed)
                return;
            for (const QFileInfo &partial :
                 QDir(m_out).entryInfoList({QStringLiteral(".nvx-*.part")}, QDir::Files | QDir::Hidden)) {
                if (partial.size() > 0) {
                    m_form->Combo2->setCurrentIndex(m_form->Combo2->findText(QStringLiteral("32 kbps")));
                    changed = true;
                }
            }
        });
        run({book(QStringLiteral("first.mobi"), paragraphs),
             book(QStringLiteral("second.mobi"), paragraphs)});
        QVERIFY(changed);
        QCOMPARE(m_prompt.texts(), QStringList{QStringLiteral("Done.")});
        // Every frame of each book has a single rate: 128 for the book under way at the change and
        // 32 for the next book.
        QCOMPARE(Audio::frameBitRates(m_out + QStringLiteral("/first.mp3")), QSet<int>{128});
        QCOMPARE(Audio::frameBitRates(m_out + QStringLiteral("/second.mp3")), QSet<int>{32});
    }

    void progressIsShown()
    {
        QSet<int> values;
        QStringList captions;
        duringRun([&] {
            values << m_form->ProgressBar1->value();
            // What the bar shows: a "%" in a book's name is no placeholder.
            const QString shown = m_form->ProgressBar1->text().remove(QChar(0x200B)); // as seen
            // Only changes are recorded, so the list stays short however many passes the run
            // takes.
            if (captions.isEmpty() || captions.last() != shown)
                captions << shown;
            QVERIFY(m_form->isBusy());
        });
        QStringList books;
        for (const char *name : {"one.mobi", "two.mobi", "100%pure.mobi", "four.mobi"})
            books << book(QLatin1String(name), {QStringLiteral("Short.")});
        run(books);
        // With four books the bar steps in quarters, 1 of 4 giving 25, and 0 is its value before
        // the first book starts.
        values.remove(0); // before the first book starts
        // Each quarter appears and nothing between them.
        QCOMPARE(values, (QSet<int>{25, 50, 75, 100}));
        QVERIFY2(captions.contains(QStringLiteral("Processing: 100%pure.mobi")),
                 qPrintable(captions.join(QLatin1Char('|'))));
        QVERIFY(captions.contains(QStringLiteral(
            "Processing file 2 of 4.. please wait.. please do not click mouse.. 1 ..pausing is normal")));
        QVERIFY(captions.contains(QStringLiteral(
            "Processing file 4 of 4.. please wait.. please do not click mouse.. 2 ..pausing is normal")));
        QCOMPARE(m_form->ProgressBar1->value(), 0);
        QCOMPARE(m_form->ProgressBar1->format(), QStringLiteral("Progress Bar"));
    }

    void clicksDuringARunAreRefused()
    {
        int pumps = 0;
        duringRun([&] {
            // Acts once, on the third pass, when the run is surely under way.
            if (++pumps != 3)
                return;
            m_form->PushButton1_Click();  // a second run must not start
            m_form->PushButton14_Click(); // nor a test sample
            m_form->Slider1->setValue(40);
            m_form->Slider2->setValue(7);
        });
        run({book(QStringLiteral("short.mobi"), {QStringLiteral("A few words.")})});
        // The refusals come as two identical messages ahead of "Done.", and the run still finishes
        // its book.
        QCOMPARE(m_prompt.texts(),
                 (QStringList{QStringLiteral("You can not adjust because file is being saved now."),
                              QStringLiteral("You can not adjust because file is being saved now."),
                              QStringLiteral("Done.")}));
        // The sliders keep the values the new window started with, so neither change took effect.
        QCOMPARE(m_form->Slider1->value(), 100);
        QCOMPARE(m_form->Slider2->value(), 0);
        QVERIFY(QFile::exists(m_out + QStringLiteral("/short.mp3")));
    }

    // What closing the window mid-run does before the program ends: the encoder is
    // stopped and no half-written MP3 stays behind, under any name.
    void abandoningARunLeavesNoHalfWrittenFile()
    {
        // Size of the first hidden partial MP3 in the output folder, or 0 when there is none yet.
        auto partialSize = [&] {
            const QFileInfoList partials =
                QDir(m_out).entryInfoList({QStringLiteral(".nvx-*.part")}, QDir::Files | QDir::Hidden);
            return partials.isEmpty() ? 0 : partials.first().size();
        };
        QStringList paragraphs;
        for (int i = 0; i < 40; ++i)
            paragraphs << QStringLiteral(
                              "A sentence long enough to keep the encoder busy for a while, number %1.")
                              .arg(i);
        bool abandoned = false;
        // Abandons once, as soon as the encoder has written bytes, so there really is a
        // half-written file to clean up.
        duringRun([&] {
            if (!abandoned && partialSize() > 0) {
                abandoned = true;
                m_form->abandonRun();
            }
        });
        run({book(QStringLiteral("long.mobi"), paragraphs)});
        QVERIFY(abandoned);
        // Neither the partial file nor an MP3 remains, under any name.
        QCOMPARE(QDir(m_out).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(m_prompt.shown.size(), 1);
        QVERIFY2(m_prompt.shown.first().text.startsWith(
                     QStringLiteral("Done.\r\nlong.mobi: the run was stopped; no MP3 was written")),
                 qPrintable(m_prompt.shown.first().text));
    }

    void entriesRemovedDuringARunAreSkipped()
    {
        int pumps = 0;
        duringRun([&] {
            // On the third pass the first book is under way, so only the second book is still
            // waiting when its entry goes.
            if (++pumps == 3)
                m_form->ListView1->clear(); // what a slip of code elsewhere could do
        });
        run({book(QStringLiteral("a.mobi"), {QStringLiteral("First.")}),
             book(QStringLiteral("b.mobi"), {QStringLiteral("Second.")})});
        // A book of the run's list that was never converted is named, never silently lost.
        QCOMPARE(m_prompt.texts(),
                 QStringList{QStringLiteral(
                     "Done.\r\nb.mobi: not converted: it left the list during the run; no MP3 was written")});
    }

    // Adding a folder's books during a run must not end the run's busy sign (after
    // which Delete would work mid-run).
    void addingDuringARunKeepsTheBusySign()
    {
        // A separate folder holding one book for the add-folder button to pick up during the run.
        const QString extra = m_env.root() + QStringLiteral("/extra");
        Fixtures::writeMobi(extra + QStringLiteral("/added.mobi"), {QStringLiteral("Added.")});
        int pumps = 0;
        bool busyAfterAdding = false;
        duringRun([&] {
            if (++pumps != 3)
                return;
            // Queues the folder that the folder dialog will return, then clicks the add-folder
            // button mid-run.
            m_prompt.folderChoices.enqueue(extra);
            m_form->PushButton4_Click();
            busyAfterAdding = m_form->isBusy();
        });
        run({book(QStringLiteral("first.mobi"), {QStringLiteral("First.")})});
        QVERIFY(busyAfterAdding);
        // The added book joins the list, and the busy sign ends only with the run.
        QCOMPARE(m_form->listEntries().size(), 2);
        QVERIFY(!m_form->isBusy());
    }
};

QTEST_MAIN(StartButtonTest)
#include "startbutton_test.moc"
