// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/settingsstore.h"
#include "support/recordingprompt.h"
#include "support/testenvironment.h"
#include "ui/form1.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using SettingsStore::SaveSetting;

class Form1Test : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;
    RecordingPrompt m_prompt;

    std::unique_ptr<Form1> loadedForm()
    {
        auto form = std::make_unique<Form1>(m_prompt, QStringLiteral(NARRAVOX_APP_DIR));
        // QVERIFY expands to a bare return, which cannot compile in a function returning a
        // unique_ptr; wrapping it in a lambda records a failed load and still hands the form back
        // to the caller.
        [&] { QVERIFY(form->Form_Load()); }();
        return form;
    }

private slots:
    // Runs before every test function and every data row, so each test starts from an empty
    // settings store and a prompt with no queued answers or recorded boxes.
    void init()
    {
        m_env.clearSettings();
        m_prompt = RecordingPrompt();
    }

    // One row per control: its object name, the caption it must carry, and its geometry relative
    // to its parent widget, as QWidget::geometry reports it.
    void layoutMatchesTheTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("Frame1") << "Frame1"
                                << "Volume Control" << QRect(536, 5, 520, 74);
        QTest::newRow("Frame4") << "Frame4"
                                << "Speed of Speech" << QRect(536, 83, 520, 74);
        QTest::newRow("PushButton14") << "PushButton14"
                                      << "Test Speed" << QRect(408, 18, 96, 23);
        QTest::newRow("Frame2") << "Frame2"
                                << "Voice Used" << QRect(536, 161, 520, 54);
        QTest::newRow("PushButton8") << "PushButton8"
                                     << "Refresh List" << QRect(224, 20, 96, 23);
        QTest::newRow("PushButton6") << "PushButton6"
                                     << "Add Voices" << QRect(328, 20, 88, 23);
        QTest::newRow("PushButton10") << "PushButton10"
                                      << "Add Lang" << QRect(424, 20, 80, 23);
        QTest::newRow("Frame6") << "Frame6"
                                << "Kilobits Per Second" << QRect(536, 219, 520, 53);
        QTest::newRow("Frame5") << "Frame5"
                                << "Save Option" << QRect(536, 276, 520, 121);
        QTest::newRow("Option1") << "Option1"
                                 << "Save results to this folder:" << QRect(16, 20, 241, 17);
        QTest::newRow("Option2") << "Option2"
                                 << "Save results in folder of original file" << QRect(16, 94, 241, 17);
        QTest::newRow("PushButton7") << "PushButton7"
                                     << "..." << QRect(400, 18, 40, 23);
        QTest::newRow("PushButton3") << "PushButton3"
                                     << "Add MOBI Files" << QRect(8, 404, 256, 27);
        QTest::newRow("PushButton4") << "PushButton4"
                                     << "Add All MOBI Files In Folder" << QRect(272, 404, 256, 27);
        QTest::newRow("PushButton2") << "PushButton2"
                                     << "Clear List" << QRect(8, 439, 256, 27);
        QTest::newRow("PushButton5") << "PushButton5"
                                     << "Load Sample/Example Files" << QRect(272, 439, 256, 27);
        QTest::newRow("PushButton1") << "PushButton1"
                                     << "Start Converting To MP3" << QRect(536, 404, 520, 27);
        QTest::newRow("PushButton9") << "PushButton9"
                                     << "?" << QRect(1032, 441, 24, 27);
        QTest::newRow("Label3") << "Label3"
                                << "Max." << QRect(472, 48, 27, 15);
        QTest::newRow("Label6") << "Label6"
                                << "Slow" << QRect(15, 48, 41, 17);
    }
    void layoutMatchesTheTable()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QRect, geometry);
        // Form_Load is not called here, so the expected values are the ones set at construction,
        // before any stored setting could change a control.
        Form1 form(m_prompt, QStringLiteral(NARRAVOX_APP_DIR));
        // findChild searches all descendants, so controls nested inside frames are still found by
        // name.
        QWidget *w = form.findChild<QWidget *>(name);
        QVERIFY2(w, qPrintable(name));
        QCOMPARE(w->geometry(), geometry);
        // Group boxes carry their caption as a title, buttons and labels as text; a widget of any
        // other kind has only its geometry checked.
        if (auto *box = qobject_cast<QGroupBox *>(w))
            QCOMPARE(box->title(), caption);
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            QCOMPARE(button->text(), caption);
        else if (auto *label = qobject_cast<QLabel *>(w))
            QCOMPARE(label->text(), caption);
    }

    void windowFrame()
    {
        Form1 form(m_prompt, QStringLiteral(NARRAVOX_APP_DIR));
        // Equal minimum and maximum sizes make the window non-resizable, and the maximize button
        // is dropped from its frame to match.
        QCOMPARE(form.size(), QSize(1064, 473));
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(form.font().family(), QStringLiteral("Arial"));
        QVERIFY(form.font().bold());
        QCOMPARE(form.PushButton1->font().pointSizeF(), 11.25);
        QCOMPARE(form.Slider1->minimum(), 0);
        QCOMPARE(form.Slider1->maximum(), 100);
        // The rate slider starts at -10, and a click on its track moves it by the page step of 5.
        QCOMPARE(form.Slider2->minimum(), -10);
        QCOMPARE(form.Slider2->pageStep(), 5);
        // The folder field Text1 sits in Frame3 inside the save-option group Frame5, so disabling
        // Frame3 also disables the field.
        QCOMPARE(form.Frame3->parentWidget(), form.Frame5);
        QCOMPARE(form.Text1->parentWidget(), form.Frame3);
        QVERIFY(form.ListView1->toolTip().startsWith(QStringLiteral("Drag and drop files here.")));
        QCOMPARE(form.palette().color(QPalette::Window), QColor(Qt::white));
    }

    void firstStartShowsTheDefaults()
    {
        auto form = loadedForm();
        QCOMPARE(form->windowTitle(), QStringLiteral("Narravox"));
        // With nothing stored, the volume is at the slider's top of 100 and the rate is 0, and
        // both labels show those numbers.
        QCOMPARE(form->Slider1->value(), 100);
        QCOMPARE(form->Slider2->value(), 0);
        QCOMPARE(form->lblVolume->text(), QStringLiteral("Volume Level = 100"));
        QCOMPARE(form->lblSpeed->text(), QStringLiteral("Speech Rate = 0"));
        // A folder path is kept with a trailing separator.
        QVERIFY(form->Text1->text().endsWith(QLatin1Char('/')));
        QVERIFY(form->Option1->isChecked());
        QVERIFY(form->Frame3->isEnabled());
        // The list holds eighteen rates, from 320 kbps down to 8 kbps, and 128 kbps is picked when
        // nothing is stored.
        QCOMPARE(form->Combo2->count(), 18);
        QCOMPARE(form->Combo2->itemText(0), QStringLiteral("320 kbps"));
        QCOMPARE(form->Combo2->itemText(17), QStringLiteral("8 kbps"));
        QCOMPARE(form->Combo2->currentText(), QStringLiteral("128 kbps"));
        QCOMPARE(form->ListView1->headerItem()->text(0), QStringLiteral("MOBI File(s)"));
        QCOMPARE(form->ListView1->columnWidth(0), 466);
        QCOMPARE(form->ProgressBar1->format(), QStringLiteral("Progress Bar"));
        // The run's caption stays on one line at this size: shortened in the
        // middle, with the book's number and the moving counter in sight.
        form->ProgressBar1->setFormat(QStringLiteral(
            "Processing file 2 of 5.. please wait.. please do not click mouse.. 12 ..pausing is normal"));
        // shownText is the caption as drawn after elision. It must fit inside the bar and still
        // begin with the file counter and end with the moving counter.
        const QString shown = form->ProgressBar1->shownText();
        QVERIFY2(form->ProgressBar1->fontMetrics().horizontalAdvance(shown) < form->ProgressBar1->width(),
                 qPrintable(shown));
        QVERIFY2(shown.startsWith(QStringLiteral("Processing file 2 of 5")) &&
                     shown.endsWith(QStringLiteral("12 ..pausing is normal")),
                 qPrintable(shown));
        // Restores the loaded caption so the checks after it see the form as Form_Load left it.
        form->ProgressBar1->setFormat(QStringLiteral("Progress Bar"));
        // The application folder holds the pointer file, so loading sets the hand pointer;
        // optionalSkin covers the folder without it.
        QVERIFY(form->hasHandCursor());
        QVERIFY(m_prompt.shown.isEmpty());
    }

    void storedValuesAreRestored()
    {
        // Settings are stored as text. A fractional volume is rounded, so "55.6" puts the slider
        // at 56.
        QVERIFY(SaveSetting(QStringLiteral("Volume Level"), QStringLiteral("55.6")).ok());
        QVERIFY(SaveSetting(QStringLiteral("Speech Rate"), QStringLiteral("-3")).ok());
        QVERIFY(SaveSetting(QStringLiteral("Text1"), QStringLiteral("/srv/audio books/")).ok());
        // Option1 False with Option2 True selects saving next to the original file, which disables
        // Frame3 and the folder field inside it.
        QVERIFY(SaveSetting(QStringLiteral("Option1"), QStringLiteral("False")).ok());
        QVERIFY(SaveSetting(QStringLiteral("Option2"), QStringLiteral("True")).ok());
        QVERIFY(SaveSetting(QStringLiteral("kbps"), QStringLiteral("64 kbps")).ok());
        auto form = loadedForm();
        QCOMPARE(form->Slider1->value(), 56);
        QCOMPARE(form->lblSpeed->text(), QStringLiteral("Speech Rate = -3"));
        QCOMPARE(form->Text1->text(), QStringLiteral("/srv/audio books/"));
        QVERIFY(form->Option2->isChecked());
        QVERIFY(!form->Frame3->isEnabled());
        QCOMPARE(form->Combo2->currentText(), QStringLiteral("64 kbps"));
        QVERIFY(m_prompt.shown.isEmpty());
    }

    void bothOptionsStored()
    {
        // When both options are stored as True, Option2 wins and Option1 ends unchecked.
        QVERIFY(SaveSetting(QStringLiteral("Option1"), QStringLiteral("True")).ok());
        QVERIFY(SaveSetting(QStringLiteral("Option2"), QStringLiteral("True")).ok());
        auto form = loadedForm();
        QVERIFY(form->Option2->isChecked());
        QVERIFY(!form->Option1->isChecked());

        // Clearing the store in mid-test lets a second form load from a fresh state while the
        // first one is still alive.
        m_env.clearSettings();
        QVERIFY(SaveSetting(QStringLiteral("Option1"), QStringLiteral("False")).ok());
        // "0" is read as false just as "False" is, so neither radio button is checked and the
        // folder frame stays disabled.
        QVERIFY(SaveSetting(QStringLiteral("Option2"), QStringLiteral("0")).ok());
        auto neither = loadedForm();
        QVERIFY(!neither->Option1->isChecked() && !neither->Option2->isChecked());
        QVERIFY(!neither->Frame3->isEnabled());
    }

    void badStoredValuesAreReportedAndStartUpGoesOn()
    {
        // Four bad values are stored, yet exactly three messages are expected, and loading must
        // still return true with the bit-rate list complete and the title set.
        QVERIFY(SaveSetting(QStringLiteral("Volume Level"), QStringLiteral("150")).ok());
        QVERIFY(SaveSetting(QStringLiteral("Speech Rate"), QStringLiteral("abc")).ok());
        QVERIFY(SaveSetting(QStringLiteral("kbps"), QStringLiteral("999 kbps")).ok());
        QVERIFY(SaveSetting(QStringLiteral("Option1"), QStringLiteral("maybe")).ok());
        auto form = loadedForm();
        QCOMPARE(form->Slider1->value(), 100); // left as the layout has it
        QCOMPARE(form->Slider2->value(), 0);   // "abc" reads 0
        // Each message ends with a tag naming the load routine and a position, so the three
        // positions tell the complaining checks apart. Only the first message is checked for the
        // closing request text.
        QCOMPARE(m_prompt.shown.size(), 3);
        const QString tag = QStringLiteral("in Narravox2021/08/31.Form1.Form_Load at line ");
        QVERIFY(m_prompt.shown[0].text.endsWith(
            tag + QStringLiteral("134\r\rPlease email screenshot of this message to support@narravox.org")));
        QVERIFY(m_prompt.shown[1].text.contains(tag + QStringLiteral("148")));
        QVERIFY(m_prompt.shown[2].text.contains(tag + QStringLiteral("194")));
        QCOMPARE(form->Combo2->count(), 18);
        QVERIFY(form->windowTitle() == QStringLiteral("Narravox"));
    }

    void closingWritesNothing()
    {
        auto form = loadedForm();
        // Opens the INI file of a user-scope QSettings directly and snapshots its bytes, so any
        // change made to it while the window closes fails the comparison.
        QSettings store(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Keltaro"),
                        QStringLiteral("Keltaro"));
        QFile file(store.fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        form->show();
        QVERIFY(form->close());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    void optionalSkin()
    {
        // A throwaway application folder that holds only the skin file, so no pointer file can be
        // found there.
        QTemporaryDir app;
        QDir().mkpath(app.filePath(QStringLiteral("x")));
        // A stylesheet at x/o.cjs under the application folder is applied when present; its rule
        // shows up in the form's own styleSheet.
        QFile skin(app.filePath(QStringLiteral("x/o.cjs")));
        QVERIFY(skin.open(QIODevice::WriteOnly));
        skin.write("QPushButton { font-style: italic; }");
        skin.close();
        Form1 form(m_prompt, app.path());
        QVERIFY(form.Form_Load());
        // With the skin applied, the window, label and frame backgrounds take the platform button
        // colour instead of white.
        const QColor face = QApplication::palette().color(QPalette::Button);
        QCOMPARE(form.palette().color(QPalette::Window), face);
        QCOMPARE(form.lblVolume->palette().color(QPalette::Window), face);
        QCOMPARE(form.Frame5->palette().color(QPalette::Window), face);
        QVERIFY(form.styleSheet().contains(QStringLiteral("italic")));
        QVERIFY(!form.hasHandCursor()); // no HAND-M.CUR in that folder: no custom pointer, no failure
        QVERIFY(m_prompt.shown.isEmpty());
    }

    void pointerConvention()
    {
        auto form = loadedForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // Sends a synthetic mouse move straight to a widget, so its hover handling runs without
        // moving the real pointer.
        auto moveOver = [](QWidget *w) {
            QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &move);
        };
        // Over an action button the window shows the bitmap hand pointer; over a frame it goes
        // back to the arrow.
        moveOver(form->PushButton3);
        QCOMPARE(form->cursor().shape(), Qt::BitmapCursor);
        moveOver(form->Frame1);
        QCOMPARE(form->cursor().shape(), Qt::ArrowCursor);
        // Moving from a button to the text field must also end with the arrow, not the hand.
        moveOver(form->PushButton14);
        moveOver(form->Text1);
        QCOMPARE(form->cursor().shape(), Qt::ArrowCursor);
        // Hovering over controls while busy must leave the busy state set; only setBusy(false)
        // clears it.
        form->setBusy(true);
        moveOver(form->PushButton3);
        moveOver(form->Frame2);
        QVERIFY(form->isBusy());
        form->setBusy(false);
        QVERIFY(!form->isBusy());
    }

    // A TEMP another user controls is refused, and nothing is made in it: not by
    // Narravox, nor by the libraries the window loads (the sound library's client
    // would make a "pulse-..." folder there).
    void nothingIsMadeInARefusedTemp()
    {
        // Only root can chown a folder to another owner, so other users skip the test.
        if (::geteuid() != 0)
            QSKIP("only root can give a folder to another user");
        QTemporaryDir root;
        const QString theirs = root.filePath(QStringLiteral("theirs"));
        QVERIFY(QDir().mkpath(theirs));
        // Mode 0777 means the process under test could write into the folder. An empty folder
        // afterwards therefore shows that nothing chose to write there, not that nothing was able
        // to.
        QVERIFY(::chown(QFile::encodeName(theirs).constData(), 65534, 65534) == 0);
        QVERIFY(::chmod(QFile::encodeName(theirs).constData(), 0777) == 0);
        // The child gets its own home and config folder, so the tester's settings are never
        // touched. TMPDIR and XDG_RUNTIME_DIR are removed so they offer no other place to write,
        // and the offscreen platform lets it run without a display.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TEMP"), theirs);
        environment.insert(QStringLiteral("HOME"), root.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("TMPDIR"));
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        QProcess window;
        window.setProcessEnvironment(environment);
        window.start(QStringLiteral(NARRAVOX_APP_DIR "/narravox"), {});
        QVERIFY(window.waitForStarted());
        // Start-up is over when the TEMP message waits for its answer.
        QTest::qWait(3000);
        window.kill();
        window.waitForFinished();
        // Hidden entries are listed too, so a dot-folder left behind also fails the check.
        QCOMPARE(QDir(theirs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
};

// QTEST_MAIN supplies main with a QApplication. The moc include provides the Q_OBJECT code for a
// class declared in a .cpp file.
QTEST_MAIN(Form1Test)
#include "form1_test.moc"
