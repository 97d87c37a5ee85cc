// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/apptitle.h"
#include "core/base/errorreport.h"
#include "core/base/workfolder.h"
#include "support/recordingcontext.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

// Tests error reports, error traps, the application title, the work folder and the TEMP check.
// Every slot that changes TEMP sets it back to m_env.tempFolder() right after its WorkFolder or
// TempFolderCheck call, so later slots find the environment's folder again.
class ErrorReportTest : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;

private slots:
    void fullAndShortForms()
    {
        // The tag is "in ", the title, a fixed stamp, then module and procedure joined by dots,
        // and it ends in a space.
        const QString tag = ErrorLocationTag(QStringLiteral("Form1"), QStringLiteral("Form_Load"));
        QCOMPARE(tag, QStringLiteral("in Narravox2021/08/31.Form1.Form_Load "));
        QCOMPARE(BuildErrorReport(QStringLiteral("File not found"), tag, 104, ReportForm::Full),
                 QStringLiteral("File not found\r\nin Narravox2021/08/31.Form1.Form_Load at line 104"
                                "\r\rPlease email screenshot of this message to ") +
                     kSupportEmail);
        // The short form stops after the line number and has no support request.
        QCOMPARE(BuildErrorReport(QStringLiteral("Overflow"), tag, 110, ReportForm::Short),
                 QStringLiteral("Overflow\r\nin Narravox2021/08/31.Form1.Form_Load at line 110"));
        // A third argument takes the place of the default title in the tag.
        QCOMPARE(ErrorLocationTag(QStringLiteral("AddFolder"), QStringLiteral("GetSubDirectories2016"),
                                  QStringLiteral("OrvaneTitle")),
                 QStringLiteral("in OrvaneTitle2021/08/31.AddFolder.GetSubDirectories2016 "));
    }

    void trapReportsAndCarriesOn()
    {
        RecordingContext errors;
        // Each failing step or condition is reported to errors in the short form, under the tag
        // "in T " and the line number it was given.
        ErrorTrap trap(errors, QStringLiteral("in T "), ReportForm::Short);
        QStringList ran;
        // A step may return nothing or a Result<void>; only a failed Result counts as a failure.
        trap.step(100, [&] { ran << "100"; });
        trap.step(102, [&]() -> Result<void> { return Failed(QStringLiteral("first")); });
        trap.step(104, [&] { ran << "104"; });
        // A failing condition counts as true: its guarded action runs.
        if (trap.condition(106, []() -> Result<bool> { return Failed(QStringLiteral("second")); }))
            ran << "guarded";
        // The failure at 102 does not stop the trap: the step at 104 still runs.
        QCOMPARE(ran, (QStringList{"100", "104", "guarded"}));
        // The tag's trailing space becomes the space before "at line", as in the full form.
        QCOMPARE(errors.texts(), (QStringList{"first\r\nin T at line 102", "second\r\nin T at line 106"}));
        QCOMPARE(errors.reports.first().line, 102);
        // Both the failed step and the failed condition are counted.
        QCOMPARE(trap.failures(), 2);
    }

    void applicationTitle_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("title");
        QTest::newRow("one word stays") << "Narravox"
                                        << "Narravox";
        // Five words lose their last word, so four remain.
        QTest::newRow("five words lose one") << "Alpha Beta Gamma Delta Omega"
                                             << "Alpha Beta Gamma Delta";
        // The expected title keeps whole words: "Twelve Chars Eleven Char Seven Words" is 36
        // characters, and adding " Making" would make 43, past the 40 limit.
        QTest::newRow("long name shortened to 40")
            << "Twelve Chars Eleven Char Seven Words Making Sixty Chars Long"
            << "Twelve Chars Eleven Char Seven Words";
    }
    void applicationTitle()
    {
        QFETCH(QString, product);
        QFETCH(QString, title);
        QCOMPARE(ApplicationTitleFor(product), title);
        // No row may give a title longer than 40 characters.
        QVERIFY(ApplicationTitleFor(product).size() <= 40);
    }

    void workFolderIsPrivate()
    {
        const QString folder = WorkFolder();
        // WorkFolder is made under the environment's temp folder.
        QVERIFY(folder.startsWith(m_env.tempFolder()));
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
        // Only the permission bits are compared, and they must be exactly 0700, so no other user
        // may list, read or enter the folder.
        QCOMPARE(info.st_mode & 0777, 0700u);
    }

    void workFolderRefusesAForeignLink()
    {
        QTemporaryDir base;
        QTemporaryDir elsewhere;
        // A link is planted under the name narravox-<uid> inside base, pointing to a folder
        // elsewhere.
        const QString planted = base.filePath(QStringLiteral("narravox-%1").arg(::getuid()));
        QVERIFY(QFile::link(elsewhere.path(), planted));
        // TEMP is set to base only for this one call, then set back before anything is checked.
        qputenv("TEMP", base.path().toUtf8());
        const QString folder = WorkFolder();
        qputenv("TEMP", m_env.tempFolder().toUtf8());
        // WorkFolder does not use the planted link, but still makes a narravox- folder in base.
        QVERIFY(folder != planted);
        QVERIFY(folder.startsWith(base.path() + QStringLiteral("/narravox-")));
    }

    // A base folder whose entries someone else could rename or replace is
    // refused: nothing is made in it, and the TEMP check fails.
    void tempBaseOthersControlIsRefused_data()
    {
        // nobodys means base is given to another uid and reached through a link; mode is the
        // permission set on base; accepted is whether the check should pass.
        QTest::addColumn<bool>("nobodys");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("another user's folder, through a link") << true << 0755u << false;
        QTest::newRow("own folder anyone may write") << false << 0777u << false;
        // With the sticky bit others may still write, but they cannot rename or remove entries
        // they do not own, so the base is accepted.
        QTest::newRow("own folder anyone may write, sticky") << false << 01777u << true;
        QTest::newRow("own private folder") << false << 0700u << true;
    }
    void tempBaseOthersControlIsRefused()
    {
        QFETCH(bool, nobodys);
        QFETCH(uint, mode);
        QFETCH(bool, accepted);
        QTemporaryDir scratch;
        const QString base = scratch.filePath(QStringLiteral("base"));
        QVERIFY(QDir().mkdir(base));
        QCOMPARE(::chmod(QFile::encodeName(base).constData(), mode), 0);
        QString temp = base;
        if (nobodys) {
            // chown to another uid needs root; without it the row is skipped instead of failing.
            if (::chown(QFile::encodeName(base).constData(), 65534, 65534) != 0)
                QSKIP("only root can give a folder to another user");
            temp = scratch.filePath(QStringLiteral("link"));
            QVERIFY(QFile::link(base, temp));
        }
        qputenv("TEMP", temp.toUtf8());
        const QString folder = WorkFolder();
        // The check is run on whatever folder WorkFolder gave, even when it refused the base.
        const bool passed = TempFolderCheck(folder);
        qputenv("TEMP", m_env.tempFolder().toUtf8());
        QCOMPARE(passed, accepted);
        // A refused base must stay empty, with no hidden entries either; an accepted one holds the
        // made work folder.
        QCOMPARE(QDir(base).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), !accepted);
    }

    void tempCheckPassesAndRemovesStaleFile()
    {
        // A stale TempTest.txt with content is left behind before the check.
        const QString testFile = WorkFolder() + QStringLiteral("/TempTest.txt");
        QFile stale(testFile);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("stale content");
        stale.close();
        QVERIFY(TempFolderCheck(WorkFolder()));
        // A passing check leaves no TempTest.txt in the folder.
        QVERIFY(!QFile::exists(testFile));
    }

    void tempCheckFailsWhenTheFileCannotBeWritten()
    {
        // A folder standing where the test file goes refuses the write, even for root.
        const QString folder = WorkFolder();
        // mkpath makes TempTest.txt as a folder, so the check cannot open it as a file.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/TempTest.txt")));
        const bool passed = TempFolderCheck(folder);
        // The folder is removed before the asserts, because a failing QVERIFY returns at once and
        // would leave it behind.
        QDir().rmdir(folder + QStringLiteral("/TempTest.txt"));
        QVERIFY(!passed);
        // The message opens with a fixed line and a blank line, and names the folder that failed.
        QVERIFY(TempFolderMessage(folder).startsWith(
            QStringLiteral("Software cannot access your TEMP folder.\r\n\r\n")));
        QVERIFY(TempFolderMessage(folder).contains(folder));
    }
};

QTEST_GUILESS_MAIN(ErrorReportTest)
#include "errorreport_test.moc"
