// SPDX-License-Identifier: GPL-3.0-or-later
// The file list on the real window: removing, clearing, reordering, adding and dropping.
#include "core/base/settingsstore.h"
#include "core/filelist/samplefiles.h"
#include "support/fixtures.h"
#include "support/recordingprompt.h"
#include "support/testenvironment.h"
#include "ui/form1.h"

#include <QDir>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <memory>

// Each slot shows a fresh Form1 and waits until it is exposed, so item rectangles, scroll bars and
// mouse positions are those of a laid-out window.
class FileListTest : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;
    RecordingPrompt m_prompt;
    std::unique_ptr<Form1> m_form;

    void fill(const QStringList &entries)
    {
        for (const QString &e : entries)
            m_form->appendListEntry(e);
    }
    // Makes the row current, which Delete and double-click then act on.
    void select(int row) { m_form->ListView1->setCurrentItem(m_form->ListView1->topLevelItem(row)); }
    // In viewport coordinates, which the ListView1 mouse handlers and visualItemRect both use.
    QPoint centreOf(int row)
    {
        return m_form->ListView1->visualItemRect(m_form->ListView1->topLevelItem(row)).center();
    }
    // Sends a drag-enter and then a drop straight to the list's viewport. As with a real drag, the
    // drop is sent only if the enter was accepted, and m_lastDragAccepted records that answer.
    void drop(const QList<QUrl> &urls, const QString &text = QString())
    {
        QMimeData data;
        if (!urls.isEmpty())
            data.setUrls(urls);
        if (!text.isEmpty())
            data.setText(text);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_form->ListView1->viewport(), &enter);
        m_lastDragAccepted = enter.isAccepted();
        if (m_lastDragAccepted) {
            QDropEvent dropEvent(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(m_form->ListView1->viewport(), &dropEvent);
        }
    }
    // Written by each drop() so tests can tell a refused drag from one that added nothing.
    bool m_lastDragAccepted = false;

private slots:
    void init()
    {
        m_env.clearSettings();
        m_prompt = RecordingPrompt();
        m_form = std::make_unique<Form1>(m_prompt, QStringLiteral(NARRAVOX_APP_DIR));
        QVERIFY(m_form->Form_Load());
        // Shown and exposed so that geometry-based steps such as centreOf() and scrolling see real
        // sizes.
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }
    void cleanup() { m_form.reset(); }

    void removeAndClear()
    {
        // A path may be listed twice; entries are kept as given.
        fill({QStringLiteral("/a.mobi"), QStringLiteral("/b.mobi"), QStringLiteral("/a.mobi")});
        QTest::keyClick(m_form->ListView1, Qt::Key_Delete); // nothing selected
        QCOMPARE(m_form->listEntries().size(), 3);
        select(1);
        // Removes row 1, the only "/b.mobi", and keeps both copies of "/a.mobi".
        QTest::keyClick(m_form->ListView1, Qt::Key_Delete);
        QCOMPARE(m_form->listEntries(), (QStringList{QStringLiteral("/a.mobi"), QStringLiteral("/a.mobi")}));
        select(0);
        // A double-click on a row removes that row as well.
        QTest::mouseDClick(m_form->ListView1->viewport(), Qt::LeftButton, {}, centreOf(0));
        QCOMPARE(m_form->listEntries(), QStringList{QStringLiteral("/a.mobi")});
        // PushButton2 clears the whole list.
        m_form->PushButton2_Click();
        QVERIFY(m_form->listEntries().isEmpty());
        QTest::keyClick(m_form->ListView1, Qt::Key_Delete); // an empty list stays quiet
        QVERIFY(m_prompt.shown.isEmpty());
    }

    // While busy, Delete, double-click and Clear must all leave the list alone. Busy is turned off
    // again before the assert.
    void removalRefusedWhileBusy()
    {
        fill({QStringLiteral("/a.mobi"), QStringLiteral("/b.mobi")});
        select(0);
        m_form->setBusy(true);
        QTest::keyClick(m_form->ListView1, Qt::Key_Delete);
        QTest::mouseDClick(m_form->ListView1->viewport(), Qt::LeftButton, {}, centreOf(0));
        m_form->PushButton2_Click();
        m_form->setBusy(false);
        QCOMPARE(m_form->listEntries().size(), 2);
    }

    // The held entry moves one row down at each row it passes, so after three rows "1" sits at
    // index 3 and stays current. The move into empty space below changes nothing.
    void dragCarriesTheEntryDown()
    {
        fill({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
              QStringLiteral("5")});
        select(0);
        m_form->ListView1_MouseDown();
        m_form->ListView1_ItemClick(m_form->ListView1->topLevelItem(0));
        for (int row = 1; row <= 3; ++row)
            m_form->ListView1_MouseMove(centreOf(row));
        m_form->ListView1_MouseMove(QPoint(5, m_form->ListView1->viewport()->height() - 2)); // empty space
        m_form->ListView1_MouseUp();
        QCOMPARE(m_form->listEntries(),
                 (QStringList{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                              QStringLiteral("1"), QStringLiteral("5")}));
        QCOMPARE(m_form->ListView1->currentItem(), m_form->ListView1->topLevelItem(3));
    }

    // Eighty entries overflow the view, so the list can scroll.
    void dragScrollsAtTheListsOwnEdges()
    {
        QStringList many;
        for (int i = 0; i < 80; ++i)
            many << QStringLiteral("/book%1.mobi").arg(i, 2, 10, QLatin1Char('0'));
        fill(many);
        QScrollBar *bar = m_form->ListView1->verticalScrollBar();
        QCOMPARE(bar->value(), 0);
        select(0);
        m_form->ListView1_MouseDown();
        m_form->ListView1_ItemClick(m_form->ListView1->topLevelItem(0));
        const int height = m_form->ListView1->viewport()->height();
        int row = 1;
        // Rows are passed while their centre stays more than 20 pixels above the bottom, which
        // must not scroll.
        while (centreOf(row).y() < height - 20) // carry the entry down towards the bottom
            m_form->ListView1_MouseMove(centreOf(row++));
        QCOMPARE(bar->value(), 0);
        // A point 3 pixels from the bottom is within one row of the edge, so the list scrolls
        // down.
        m_form->ListView1_MouseMove(QPoint(20, height - 3)); // within one row of the bottom edge
        QVERIFY(bar->value() > 0);
        const int scrolled = bar->value();
        m_form->ListView1_MouseMove(QPoint(20, height / 2)); // back up, away from the edges: no scrolling
        QCOMPARE(bar->value(), scrolled);
        m_form->ListView1_MouseUp();
    }

    // Passing over a row with the same text must not swap, since the swap could not be told from
    // no move.
    void equalTextsNeverSwap()
    {
        fill({QStringLiteral("same"), QStringLiteral("same"), QStringLiteral("other")});
        select(0);
        m_form->ListView1_MouseDown();
        m_form->ListView1_ItemClick(m_form->ListView1->topLevelItem(0));
        m_form->ListView1_MouseMove(centreOf(1));
        QCOMPARE(m_form->listEntries(),
                 (QStringList{QStringLiteral("same"), QStringLiteral("same"), QStringLiteral("other")}));
        m_form->ListView1_MouseUp();
        // Without the button held, moving changes nothing.
        m_form->ListView1_MouseMove(centreOf(2));
        QCOMPARE(m_form->listEntries().last(), QStringLiteral("other"));
    }

    void addFilesFromTheDialog()
    {
        // Each click takes one queued choice. The third finds the queue empty, which stands for a
        // cancelled dialog and adds nothing.
        m_prompt.fileChoices.enqueue({QStringLiteral("/a.mobi"), QStringLiteral("/b c.mobi")});
        m_form->PushButton3_Click();
        m_prompt.fileChoices.enqueue({QStringLiteral("/a.mobi")});
        m_form->PushButton3_Click();
        m_form->PushButton3_Click(); // cancelled
        QCOMPARE(m_form->listEntries(), (QStringList{QStringLiteral("/a.mobi"), QStringLiteral("/b c.mobi"),
                                                     QStringLiteral("/a.mobi")}));
        QCOMPARE(m_prompt.dialogTitles.first(),
                 QStringLiteral("Add File(s) - Use Ctrl & Shift to select multiple files"));
        // Every format the converter reads is listed, not MOBI alone.
        QCOMPARE(m_prompt.lastFilter,
                 QStringLiteral("Mobi Documents (*.mobi *.azw3 *.azw *.prc *.epub *.fb2 *.fb2.zip)"));
    }

    // Dropped paths are listed whether or not the files exist, and a dropped folder is replaced in
    // place by every file under it, including non-books.
    void dropsOfFilesAndFolders()
    {
        const QString root = m_env.root() + QStringLiteral("/drop");
        Fixtures::writeFile(root + QStringLiteral("/folder/x.mobi"), "x");
        Fixtures::writeFile(root + QStringLiteral("/folder/sub/notes.txt"), "x");
        drop({QUrl::fromLocalFile(root + QStringLiteral("/loose.txt")),
              QUrl::fromLocalFile(root + QStringLiteral("/folder")),
              QUrl::fromLocalFile(root + QStringLiteral("/second.mobi"))});
        QVERIFY(m_lastDragAccepted);
        QCOMPARE(m_form->listEntries(),
                 (QStringList{root + QStringLiteral("/loose.txt"), root + QStringLiteral("/folder/x.mobi"),
                              root + QStringLiteral("/folder/sub/notes.txt"),
                              root + QStringLiteral("/second.mobi")}));
        // A drag carrying only text is refused, and the list keeps its four entries.
        drop({}, QStringLiteral("some selected text"));
        QVERIFY(!m_lastDragAccepted);
        QCOMPARE(m_form->listEntries().size(), 4);
    }

    // "Open With" hands the program paths, relative to where it was started.
    void booksOpenedWithTheProgram()
    {
        const QString root = m_env.root() + QStringLiteral("/opened");
        Fixtures::writeFile(root + QStringLiteral("/shelf/a.epub"), "x");
        // A folder given by name holds more than books; only the books are listed.
        for (const char *other : {"/shelf/cover.jpg", "/shelf/notes.txt", "/shelf/.hidden.epub",
                                  "/shelf/a.epub~", "/shelf/deeper/b.FB2"})
            Fixtures::writeFile(root + QLatin1String(other), "x");
        Fixtures::writeFile(root + QStringLiteral("/-dashed.fb2"), "x");
        Fixtures::writeFile(root + QStringLiteral("/-also.epub"), "x");
        // Relative arguments resolve against the current directory. It is restored before the
        // asserts, so a failed check cannot leave later tests in the wrong folder.
        const QString here = QDir::currentPath();
        QVERIFY(QDir::setCurrent(root));
        // Unknown options are dropped, a dashed name naming an existing file is read as that file,
        // and a name after "--" is taken as given.
        const QStringList books = Form1::BooksFromArguments(
            {QStringLiteral("--unknown"), QStringLiteral("-also.epub"), QStringLiteral("shelf"),
             QStringLiteral("missing.mobi"), QStringLiteral("--"), QStringLiteral("-dashed.fb2")});
        QDir::setCurrent(here);
        // Books that cannot be listed, here the one that does not exist, are returned. The rest
        // are listed in argument order, with a folder's books in its place.
        QCOMPARE(m_form->ListBooksFromArguments(books), QStringList{root + QStringLiteral("/missing.mobi")});
        QCOMPARE(m_form->listEntries(),
                 (QStringList{root + QStringLiteral("/-also.epub"), root + QStringLiteral("/shelf/a.epub"),
                              root + QStringLiteral("/shelf/deeper/b.FB2"),
                              root + QStringLiteral("/-dashed.fb2")}));
    }

    void addAllFilesInAFolder()
    {
        const QString root = m_env.root() + QStringLiteral("/library");
        Fixtures::writeFile(root + QStringLiteral("/one.mobi"), "x");
        Fixtures::writeFile(root + QStringLiteral("/deeper/two.mobi"), "x");
        Fixtures::writeFile(root + QStringLiteral("/deeper/three.epub"), "x");
        Fixtures::writeFile(root + QStringLiteral("/deeper/skip.pdf"), "x");
        // With no folder queued the dialog counts as cancelled: nothing is added and LastFolder
        // stays unset.
        m_form->PushButton4_Click(); // cancelled
        QVERIFY(m_form->listEntries().isEmpty());
        QCOMPARE(SettingsStore::GetSetting(QStringLiteral("LastFolder"), QStringLiteral("unset")),
                 QStringLiteral("unset"));
        m_prompt.folderChoices.enqueue(root);
        m_form->PushButton4_Click();
        // Every format read, though the stored extension stays the MOBI one.
        QStringList added = m_form->listEntries();
        // The top-level book comes first. The deeper ones are sorted before comparing, and the PDF
        // is left out.
        QCOMPARE(added.takeFirst(), root + QStringLiteral("/one.mobi"));
        added.sort();
        QCOMPARE(added, (QStringList{root + QStringLiteral("/deeper/three.epub"),
                                     root + QStringLiteral("/deeper/two.mobi")}));
        QCOMPARE(SettingsStore::GetSetting(QStringLiteral("Extension")), QStringLiteral("*.mobi"));
        QCOMPARE(SettingsStore::GetSetting(QStringLiteral("LastFolder")), root);
        // The next folder dialog opens at the folder remembered from the last add.
        m_form->PushButton4_Click();
        QCOMPARE(m_prompt.initialFolders.last(), root);
        QVERIFY(!m_form->isBusy());
        QCOMPARE(m_prompt.dialogTitles.first(), QStringLiteral("Please select folder:"));
    }

    void sampleButton()
    {
        // The open-samples question is asked at each click. Only the second click has an answer
        // queued, and that Yes opens the Samples folder once.
        m_form->PushButton5_Click();
        m_prompt.answers.enqueue(PromptAnswer::Yes);
        m_form->PushButton5_Click();
        const QStringList entries = m_form->listEntries();
        QCOMPARE(entries.size(), 2);
        QVERIFY(entries.first().endsWith(QStringLiteral(".mobi")));
        QVERIFY(entries.first().startsWith(QStringLiteral(NARRAVOX_APP_DIR "/Samples/")));
        QCOMPARE(m_prompt.shown.size(), 2); // the question comes each time
        QCOMPARE(m_prompt.shown.first().text, kOpenSamplesQuestion);
        QCOMPARE(m_prompt.opened,
                 QList<QUrl>{QUrl::fromLocalFile(QStringLiteral(NARRAVOX_APP_DIR "/Samples/"))});
    }
};

QTEST_MAIN(FileListTest)
#include "filelist_test.moc"
