// SPDX-License-Identifier: GPL-3.0-or-later
// The voice, rate, volume, bit-rate and output controls on the real window.
#include "core/base/settingsstore.h"
#include "core/convert/audio/loudness.h"
#include "core/convert/speech/fliteengine.h"
#include "core/convert/speech/piperengine.h"
#include "core/convert/speech/speechengines.h"
#include "support/recordingprompt.h"
#include "support/testenvironment.h"
#include "ui/form1.h"
#include "ui/jobsettings/voicelist.h"
#include "ui/messageboxprompt.h"

#include <QAbstractItemView>
#include <QAudioDevice>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <memory>

using SettingsStore::GetSetting;
using SettingsStore::SaveSetting;

// As in Form1Test, each test starts from cleared settings and a fresh prompt. The form is held in
// a member and destroyed in cleanup, so a test that fails midway still releases its window.
class JobSettingsTest : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;
    RecordingPrompt m_prompt;
    std::unique_ptr<Form1> m_form;

    void load()
    {
        // When load is called a second time, the new form is built before the assignment destroys
        // the old one.
        m_form = std::make_unique<Form1>(m_prompt, QStringLiteral(NARRAVOX_APP_DIR));
        // On failure QVERIFY only returns from this void helper; the calling test goes on unless
        // it checks for failure itself.
        QVERIFY(m_form->Form_Load());
    }

private slots:
    void init()
    {
        m_env.clearSettings();
        m_prompt = RecordingPrompt();
    }
    void cleanup() { m_form.reset(); }

    void voiceListFollowsTheEngine()
    {
        load();
        // InstalledVoices gives the voice list in the order the combo must show it, so the combo
        // is compared item by item and must start on the first voice.
        const QList<VoiceInfo> voices = InstalledVoices().value();
        QCOMPARE(m_form->Combo1->count(), voices.size());
        for (int i = 0; i < voices.size(); ++i)
            QCOMPARE(m_form->Combo1->itemText(i), voices[i].name);
        QCOMPARE(m_form->Combo1->currentIndex(), 0);
        // The open list shows the longest name whole.
        int longest = 0;
        // Each name is measured with the popup view's own font, so the check holds whatever font
        // the list uses.
        for (const VoiceInfo &voice : voices)
            longest = std::max(longest, m_form->Combo1->view()->fontMetrics().horizontalAdvance(voice.name));
        QVERIFY(m_form->Combo1->view()->minimumWidth() >= longest);
    }

    // A position stored without an identifier (by earlier releases) names the voice
    // that was at that position of their list.
    void storedVoicePosition_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("legacyPosition"); // -1: no selection
        // Position 5 must select the voice whose legacyPosition is 5. A huge number or -1 matches
        // no voice and leaves nothing selected.
        QTest::newRow("a position in range") << "5" << 5;
        QTest::newRow("beyond the count: no selection") << "100000" << -1;
        QTest::newRow("none") << "-1" << -1;
    }
    void storedVoicePosition()
    {
        QFETCH(QString, stored);
        QFETCH(int, legacyPosition);
        QVERIFY(SaveSetting(QStringLiteral("Combo"), stored).ok());
        load();
        int expected = -1;
        const QList<VoiceInfo> voices = InstalledVoices().value();
        // Scans the current list for the voice that held the stored position. With -1 the loop
        // never runs and expected stays -1; if several voices matched, the last one would win.
        for (int i = 0; i < voices.size() && legacyPosition >= 0; ++i)
            expected = voices[i].legacyPosition == legacyPosition ? i : expected;
        QCOMPARE(m_form->Combo1->currentIndex(), expected);
        // voices.value(-1) returns a default-constructed VoiceInfo, so with no selection the
        // speech choice must carry that default identifier.
        QCOMPARE(m_form->currentSpeechChoice().voice, voices.value(expected).identifier);
    }

    // The stored voice is the same voice whatever order the list has now (another
    // language, voices added): its identifier wins over its position.
    void theStoredVoiceIsFoundByIdentifier()
    {
        const QList<VoiceInfo> voices = InstalledVoices().value();
        // Both keys are stored and disagree: Combo says position 5 while Voice names the voice at
        // index 2, and the form must pick index 2.
        QVERIFY(SaveSetting(QStringLiteral("Combo"), QStringLiteral("5")).ok());
        QVERIFY(SaveSetting(QStringLiteral("Voice"), QString::fromUtf8(voices.value(2).identifier)).ok());
        load();
        QCOMPARE(m_form->Combo1->currentIndex(), 2);
        // Changing the selection immediately stores the new voice's identifier under Voice.
        m_form->Combo1->setCurrentIndex(4);
        QCOMPARE(GetSetting(QStringLiteral("Voice")), QString::fromUtf8(voices.value(4).identifier));
    }

    // No browser on the desktop: the address is shown instead of nothing happening.
    void anAddressNothingCanOpenIsShown()
    {
        load();
        // With desktopOpens false, the prompt reports that nothing opened the address. The queued
        // Yes accepts the offer to open the site.
        m_prompt.desktopOpens = false;
        m_prompt.answers.enqueue(PromptAnswer::Yes);
        m_form->PushButton6_Click();
        QCOMPARE(m_prompt.opened.size(), 1);
        // The last box shown must contain the address that was tried.
        QVERIFY2(m_prompt.texts().last().contains(m_prompt.opened.first().toString()),
                 qPrintable(m_prompt.texts().last()));
    }

    // The desktop's opener answers whether it found a program for the address;
    // that answer, not that it started, decides whether the address is shown,
    // however long it takes, and the window is not held while it comes.
    void theOpenersAnswerDecides_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<bool>("opened");
        QTest::newRow("no program for the address") << "exit 3" << false;
        QTest::newRow("opened") << "exit 0" << true;
        QTest::newRow("no program, said after 3.5 s on a loaded machine") << "sleep 3.5; exit 3" << false;
    }
    void theOpenersAnswerDecides()
    {
        QFETCH(QString, opener);
        QFETCH(bool, opened);
        // A fake xdg-open placed first on PATH runs the row's shell line, so its exit code and
        // delay are under the test's control.
        const QString bin = m_env.root() + QStringLiteral("/opener-bin");
        QDir().mkpath(bin);
        QFile script(bin + QStringLiteral("/xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QStringLiteral("#!/bin/sh\n%1\n").arg(opener).toUtf8());
        script.close();
        // Owner execute permission is needed for the shell to run the script as a program.
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ':' + path);
        // The real opener, with the boxes it would show recorded.
        class Desktop : public MessageBoxPrompt
        {
        public:
            // Only show is overridden; openOrShow is MessageBoxPrompt's own, so the real opener
            // runs while the boxes it would display are captured.
            PromptAnswer show(const QString &, const QString &text, PromptIcon, PromptButtons) override
            {
                boxes << text;
                return PromptAnswer::Ok;
            }
            QStringList boxes;
        } desktop;
        QElapsedTimer clock;
        clock.start();
        // Even when the opener sleeps 3.5 s, openOrShow must return within a second, so the
        // opener's answer has to be handled asynchronously.
        desktop.openOrShow(QStringLiteral("Narravox"), QUrl(QStringLiteral("https://example.org/voices")));
        QVERIFY2(clock.elapsed() < 1000, "the window waited for the opener");
        // PATH is restored once the opener has been launched, so later steps see the normal search
        // path.
        qputenv("PATH", path);
        if (opened) {
            // On success, no box may appear within half a second.
            QTest::qWait(500);
            QVERIFY(desktop.boxes.isEmpty());
        } else {
            // On failure, exactly one box containing the address must appear. Polling runs for up
            // to 20 s to cover the slow row.
            QTRY_COMPARE_WITH_TIMEOUT(desktop.boxes.size(), 1, 20000);
            QVERIFY2(desktop.boxes.first().contains(QStringLiteral("https://example.org/voices")),
                     qPrintable(desktop.boxes.first()));
        }
    }

    void choosingAVoiceStoresItsPosition()
    {
        load();
        m_form->Combo1->setCurrentIndex(3);
        // The position is stored as a plain decimal string.
        QCOMPARE(GetSetting(QStringLiteral("Combo")), QStringLiteral("3"));
        // Refresh rebuilds the list, keeps the selection at 3, and reports once with a single Done
        // message.
        m_form->PushButton8_Click();
        QCOMPARE(m_form->Combo1->currentIndex(), 3);
        QCOMPARE(m_prompt.texts(),
                 QStringList{QStringLiteral("Done.\r\rList has been refreshed with the latest voices found "
                                            "within the eSpeak NG voice data, the Flite voice folder and "
                                            "the Piper voice folder.")});
    }

    void addVoicesAndLanguages()
    {
        load();
        // After a No answer nothing is opened, but the text still lists the manual steps with both
        // user voice folders and asks with Yes/No buttons.
        m_prompt.answers.enqueue(PromptAnswer::No);
        m_form->PushButton6_Click();
        QVERIFY(m_prompt.opened.isEmpty());
        QVERIFY(m_prompt.shown.last().text.contains(QStringLiteral(
            "\r\n\r\n1. Download them from the web.\r\n2. Install them to the eSpeak NG voice data, or put "
            "Flite voice files (.flitevox) in ")));
        QVERIFY(m_prompt.shown.last().text.contains(
            UserFliteVoiceFolder() +
            QStringLiteral(", or put Piper voices (NAME.onnx with its NAME.onnx.json) in ") +
            UserPiperVoiceFolder() +
            QStringLiteral(".\r\n3. Click the 'Refresh List' button in this software.\r\n\r\n")));
        QCOMPARE(m_prompt.shown.last().buttons, PromptButtons::YesNo);
        // PushButton10 with a Yes answer opens one address and ends with the question about the
        // website.
        m_prompt.answers.enqueue(PromptAnswer::Yes);
        m_form->PushButton10_Click();
        QCOMPARE(m_prompt.opened.size(), 1);
        QVERIFY(m_prompt.shown.last().text.endsWith(
            QStringLiteral("Would you like to open this eSpeak NG website now?")));
    }

    void slidersShowAndStore()
    {
        load();
        // setValue without any mouse input is enough to update the label, the store and the speech
        // choice, so all three follow programmatic changes.
        m_form->Slider2->setValue(-3);
        QCOMPARE(m_form->lblSpeed->text(), QStringLiteral("Speech Rate = -3"));
        QCOMPARE(GetSetting(QStringLiteral("Speech Rate")), QStringLiteral("-3"));
        QCOMPARE(m_form->currentSpeechChoice().rate, -3);
        m_form->Slider1->setValue(35);
        QCOMPARE(m_form->lblVolume->text(), QStringLiteral("Volume Level = 35"));
        QCOMPARE(GetSetting(QStringLiteral("Volume Level")), QStringLiteral("35"));
    }

    void slidersRefuseWhileSaving()
    {
        load();
        m_form->Slider1->setValue(60);
        // While SavingNow is set, each slider change reverts to the previous value with one
        // refusal per slider. PushButton14 shows nothing, which is why exactly two texts are
        // expected.
        m_form->SavingNow = true;
        m_form->Slider1->setValue(20);
        m_form->Slider2->setValue(4);
        m_form->PushButton14_Click(); // does nothing while saving
        m_form->SavingNow = false;
        QCOMPARE(m_form->Slider1->value(), 60);
        // The rate stays at its loaded 0 and the stored volume stays at 60, the value set before
        // saving began.
        QCOMPARE(m_form->Slider2->value(), 0);
        QCOMPARE(GetSetting(QStringLiteral("Volume Level")), QStringLiteral("60"));
        QCOMPARE(m_prompt.texts(),
                 (QStringList{QStringLiteral("You can not adjust because file is being saved now."),
                              QStringLiteral("You can not adjust because file is being saved now.")}));
    }

    // A press held on the track repeats its step: while saving, one refusal,
    // the value back, and nothing stored, during the run or after it.
    void aHeldPressOnTheTrackIsRefusedOnce()
    {
        load();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        m_form->Slider1->setValue(60);
        m_form->SavingNow = true;
        QSlider *slider = m_form->Slider1;
        // Presses near the maximum end of the track, away from the handle at 60, so a held press
        // keeps paging.
        const QPoint end = slider->orientation() == Qt::Horizontal
                               ? QPoint(slider->width() - 2, slider->height() / 2)
                               : QPoint(slider->width() / 2, 2);
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, end);
        // Holding for 1.5 s spans several repeats, each of which must be swallowed without another
        // message.
        QTest::qWait(1500); // the repeat starts after half a second
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, end);
        QTest::qWait(200);
        // SavingNow is cleared only after the release, and the wait that follows lets any queued
        // repeat arrive; none may change the value once adjusting is allowed again.
        m_form->SavingNow = false;
        QTest::qWait(200);
        QCOMPARE(m_prompt.texts(),
                 QStringList{QStringLiteral("You can not adjust because file is being saved now.")});
        QCOMPARE(slider->value(), 60);
        QCOMPARE(m_form->lblVolume->text(), QStringLiteral("Volume Level = 60"));
        QCOMPARE(GetSetting(QStringLiteral("Volume Level")), QStringLiteral("60"));
    }

    // With a sound device the sample plays without a word; without one (CI) the
    // user is told, at the speaking step. Either way the button's run ends.
    void testSpeedPlaysOrReportsAndAlwaysEnds()
    {
        load();
        // The click runs to completion before returning; neither SavingNow nor the busy state may
        // remain set afterwards.
        m_form->PushButton14_Click();
        QVERIFY(!m_form->SavingNow);
        QVERIFY(!m_form->isBusy());
        // The expected result depends on the machine: with any audio output present, no message
        // may be shown.
        if (!QMediaDevices::audioOutputs().isEmpty()) {
            QCOMPARE(m_prompt.texts(), QStringList());
            return;
        }
        // Without an output, exactly one Application Error box must appear, starting with the
        // device message and the speaking routine's tag.
        QCOMPARE(m_prompt.shown.size(), 1);
        QCOMPARE(m_prompt.shown.first().title, QStringLiteral("Application Error"));
        QVERIFY2(m_prompt.shown.first().text.startsWith(
                     QStringLiteral("No audio output device is available to play the sample.\r\nin "
                                    "Narravox2021/08/31.Speak.SaveToWAV at line 136")),
                 qPrintable(m_prompt.shown.first().text));
    }

    // Stored choices the window has no control for reach its runs as they do
    // narravox-convert's; one the store holds in no meaningful form is its default.
    void storedChoicesWithoutControlsReachTheRun_data()
    {
        QTest::addColumn<QString>("loudness");
        QTest::addColumn<double>("expected"); // NaN: off
        QTest::addColumn<QString>("subtitles");
        QTest::addColumn<int>("timedText"); // a TimedTextFormat
        QTest::addColumn<QString>("resume");
        QTest::addColumn<bool>("resumes");
        // Unset keys give a loudness of -19, no timed text and resume on. "off" disables loudness,
        // which the NaN column marks. Subtitle names match whatever their case. "False" and "0"
        // turn resume off. An unreadable loudness, subtitle name or resume value falls back to the
        // default.
        QTest::newRow("not stored") << QString() << -19.0 << QString() << int(TimedTextFormat::None)
                                    << QString() << true;
        QTest::newRow("another target")
            << "-23" << -23.0 << "SRT" << int(TimedTextFormat::Srt) << "False" << false;
        QTest::newRow("off") << "off" << qQNaN() << "lrc" << int(TimedTextFormat::Lrc) << "0" << false;
        // Stored when targets went up to -10 LUFS: the loudest now offered.
        QTest::newRow("louder than now offered")
            << "-12 LUFS" << kLoudnessHighest << "vtt" << int(TimedTextFormat::Vtt) << "True" << true;
        QTest::newRow("nonsense") << "loud" << -19.0 << "ass" << int(TimedTextFormat::None) << "never"
                                  << true;
    }
    void storedChoicesWithoutControlsReachTheRun()
    {
        QFETCH(QString, loudness);
        QFETCH(double, expected);
        QFETCH(QString, subtitles);
        QFETCH(int, timedText);
        QFETCH(QString, resume);
        QFETCH(bool, resumes);
        // A null string means the key is not stored at all, which differs from storing an empty
        // value.
        if (!resume.isNull())
            QVERIFY(SaveSetting(QStringLiteral("Resume"), resume).ok());
        if (!loudness.isNull())
            QVERIFY(SaveSetting(QStringLiteral("Loudness"), loudness).ok());
        if (!subtitles.isNull())
            QVERIFY(SaveSetting(QStringLiteral("Subtitles"), subtitles).ok());
        // KeepVoice has no control on the window; it is stored in every row and must reach the run
        // as true.
        QVERIFY(SaveSetting(QStringLiteral("KeepVoice"), QStringLiteral("True")).ok());
        load();
        const JobSettings settings = m_form->currentJobSettings();
        QVERIFY(settings.keepVoice);
        // Loudness is optional: it holds a value exactly when the expected number is not NaN.
        QCOMPARE(bool(settings.speech.loudness), !qIsNaN(expected));
        if (settings.speech.loudness)
            QCOMPARE(*settings.speech.loudness, expected);
        QCOMPARE(int(settings.timedText), timedText);
        QCOMPARE(settings.resume, resumes);
    }

    void bitRateAndOutputChoicesAreStoredAndRestored()
    {
        load();
        m_form->Combo2->setCurrentText(QStringLiteral("64 kbps"));
        QCOMPARE(GetSetting(QStringLiteral("kbps")), QStringLiteral("64 kbps"));
        // Clicking goes through the radio group, so both options are stored as the words "True"
        // and "False", and Frame3 follows the choice.
        m_form->Option2->click();
        QCOMPARE(GetSetting(QStringLiteral("Option1")), QStringLiteral("False"));
        QCOMPARE(GetSetting(QStringLiteral("Option2")), QStringLiteral("True"));
        QVERIFY(!m_form->Frame3->isEnabled());
        m_form->Option1->click();
        QCOMPARE(GetSetting(QStringLiteral("Option1")), QStringLiteral("True"));
        QVERIFY(m_form->Frame3->isEnabled());
        // Each edit stores Text1, and the stored value is the field's whole current text.
        QTest::keyClicks(m_form->Text1, QStringLiteral("x"));
        QCOMPARE(GetSetting(QStringLiteral("Text1")), m_form->Text1->text());

        // Folder picks come from a queue. The chosen folder is stored without a slash as
        // LastFolderDot and shown with one in Text1.
        m_prompt.folderChoices.enqueue(QStringLiteral("/srv/audio"));
        m_form->PushButton7_Click();
        QCOMPARE(m_form->Text1->text(), QStringLiteral("/srv/audio/"));
        QCOMPARE(GetSetting(QStringLiteral("LastFolderDot")), QStringLiteral("/srv/audio"));
        QCOMPARE(GetSetting(QStringLiteral("Text1")), QStringLiteral("/srv/audio/"));
        // "/" already ends with a separator, so no second one is added, and the dialog opened at
        // the folder stored by the previous pick.
        m_prompt.folderChoices.enqueue(QStringLiteral("/"));
        m_form->PushButton7_Click();
        QCOMPARE(m_form->Text1->text(), QStringLiteral("/"));
        QCOMPARE(m_prompt.initialFolders.last(), QStringLiteral("/srv/audio"));
        m_form->PushButton7_Click(); // cancelled: nothing changes
        QCOMPARE(m_form->Text1->text(), QStringLiteral("/"));

        // A new form loaded from the same store must show every choice made above.
        load();
        QCOMPARE(m_form->Combo2->currentText(), QStringLiteral("64 kbps"));
        QCOMPARE(m_form->Text1->text(), QStringLiteral("/"));
        QVERIFY(m_form->Option1->isChecked());
    }

    void theNotice()
    {
        load();
        m_form->PushButton9_Click();
        QCOMPARE(m_prompt.shown.size(), 1);
        // The notice is split on blank CRLF lines into exactly three paragraphs; the first and
        // last are checked by their opening words.
        const QStringList paragraphs = m_prompt.shown.first().text.split(QStringLiteral("\r\n\r\n"));
        QCOMPARE(paragraphs.size(), 3);
        QVERIFY(paragraphs[0].startsWith(QStringLiteral("Most Windows software and most software on ")));
        QVERIFY(paragraphs[2].startsWith(QStringLiteral("Please walk away from the computer")));
    }
};

QTEST_MAIN(JobSettingsTest)
#include "jobsettings_test.moc"
