// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's handlers for the voice, rate, volume, bit-rate and output
// controls. GUI thread.
#include "core/base/apptitle.h"
#include "core/base/errorreport.h"
#include "core/base/settingsstore.h"
#include "core/convert/speech/fliteengine.h"
#include "core/convert/speech/piperengine.h"
#include "core/convert/speech/savetowav.h"
#include "core/convert/speech/speechengine.h"
#include "core/convert/speech/speechworkers.h"
#include "core/jobsettings/jobsettings.h"
#include "ui/audioplayback.h"
#include "ui/form1.h"
#include "ui/jobsettings/voicelist.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

namespace {

const QString kVoicesPage =
    QStringLiteral("https://github.com/espeak-ng/espeak-ng/blob/master/docs/voices.md");
const QString kLanguagesPage =
    QStringLiteral("https://github.com/espeak-ng/espeak-ng/blob/master/docs/languages.md");
const QString kMakerSite = QStringLiteral("narravox.org");

// The drop-downs, option buttons and folder box have no report of their own; a
// store that cannot be written shows up at the next start as the old value.
void saveQuietly(const QString &key, const QString &value)
{
    (void)SettingsStore::SaveSetting(key, value);
}

// Test Speed speaks outside any run: its reports are the window's message boxes
// and it lets window events through while the sample is made.
class PromptStageContext : public StageContext
{
public:
    explicit PromptStageContext(Prompt &prompt)
        : m_prompt(prompt)
    {
    }
    void reportError(const ErrorReport &report) override { m_prompt.reportError(report); }
    void pump() override { QCoreApplication::processEvents(); }

private:
    Prompt &m_prompt;
};

struct SliderRole
{
    QSlider *slider;
    QLabel *label;
    QString prefix;
    QString key;
    int defaultValue;
    QString procedure;
};

void sliderChanged(Form1 &form, const SliderRole &role)
{
    ErrorTrap trap(form.prompt(), ErrorLocationTag(QStringLiteral("Form1"), role.procedure));
    trap.setLine(100);
    if (form.SavingNow) {
        // A press on the track changes the value, then starts repeating the change
        // while the button is held; the box takes the button's release away from
        // the slider, so without one of its own the repeat would go on, box after
        // box, and change the value after the run. It gets one once the press is
        // handled, and the changes let through meanwhile snap back without a box.
        const bool refusing = role.slider->property("refusing").toBool();
        if (!refusing) {
            role.slider->setProperty("refusing", true);
            trap.step(114, [&] {
                form.prompt().inform(ApplicationTitle(),
                                     QStringLiteral("You can not adjust because file is being saved now."));
            });
        }
        trap.step(116, [&] {
            const QSignalBlocker noEcho(role.slider);
            role.slider->setSliderDown(false);
            return WithValue(SettingsStore::ToWholeNumber(
                                 SettingsStore::GetSetting(role.key, QString::number(role.defaultValue))),
                             [&](int value) { role.slider->setValue(value); });
        });
        if (!refusing) {
            role.slider->setProperty("refusing", false);
            QTimer::singleShot(0, role.slider, [slider = role.slider] {
                QMouseEvent release(QEvent::MouseButtonRelease, QPointF(), QPointF(), Qt::LeftButton,
                                    Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(slider, &release);
            });
        }
        return;
    }
    trap.step(102, [&] { role.label->setText(role.prefix + QString::number(role.slider->value())); });
    trap.step(104,
              [&] { return SettingsStore::SaveSetting(role.key, QString::number(role.slider->value())); });
}

} // namespace

SpeechChoice Form1::currentSpeechChoice() const
{
    // No selection (-1) is the default voice: no identifier, no name.
    return {Combo1->currentData().toByteArray(),
            Combo1->currentIndex() < 0 ? QString() : Combo1->currentText(), Slider1->value(),
            Slider2->value(), StoredChoices::loudness()};
}

JobSettings Form1::currentJobSettings() const
{
    JobSettings settings;
    settings.speech = currentSpeechChoice();
    settings.bitRateText = Combo2->currentText();
    settings.saveToFolder = Option1->isChecked();
    settings.saveBesideBook = Option2->isChecked();
    settings.outputFolder = Text1->text();
    // Stored choices only: the window has no control for them.
    settings.script = StoredChoices::scriptOptions();
    settings.keepVoice = StoredChoices::keepVoice();
    settings.narrator = StoredChoices::narrator();
    settings.splitByChapter = StoredChoices::splitByChapter();
    settings.maxMinutes = StoredChoices::maxMinutes();
    settings.timedText = StoredChoices::timedText();
    settings.resume = StoredChoices::resume();
    return settings;
}

void Form1::Combo1_Click()
{
    saveQuietly(SettingsStore::Key::kVoice, QString::number(Combo1->currentIndex()));
    saveQuietly(SettingsStore::Key::kVoiceIdentifier, Combo1->currentData().toString());
}

namespace {

// Why voices the user put in a voice folder are not in the list, as a
// paragraph of the texts that tell where voices go; lines end with lineEnd.
QString notOfferedText(const QString &lineEnd)
{
    const QStringList notOffered = PiperVoicesNotOffered();
    if (notOffered.isEmpty())
        return QString();
    return lineEnd + lineEnd + QStringLiteral("Not offered:") + lineEnd + notOffered.join(lineEnd);
}

} // namespace

void Form1::PushButton8_Click()
{
    ErrorTrap trap(m_prompt, ErrorLocationTag(QStringLiteral("Form1"), QStringLiteral("PushButton8_Click")));
    bool refreshed = false;
    trap.step(100, [&] { refreshed = LoadVoiceList(*Combo1, m_prompt); });
    trap.step(102, [&] {
        if (refreshed)
            m_prompt.inform(ApplicationTitle(),
                            QStringLiteral("Done.\r\rList has been refreshed with the latest voices found "
                                           "within the eSpeak NG voice data, the Flite voice folder and "
                                           "the Piper voice folder.") +
                                notOfferedText(QStringLiteral("\r")));
    });
}

void Form1::PushButton6_Click()
{
    ErrorTrap trap(m_prompt, ErrorLocationTag(QStringLiteral("Form1"), QStringLiteral("PushButton6_Click")));
    QString address;
    bool yes = false;
    trap.step(100, [&] { address = kVoicesPage; });
    trap.step(102, [&] {
        const QString le = QStringLiteral("\r\n");
        yes = m_prompt.askYesNo(
            ApplicationTitle(),
            QStringLiteral("This software uses eSpeak NG and Flite as its backbone. If you would like to add "
                           "voices, you need to:") +
                le + le + QStringLiteral("1. Download them from the web.") + le +
                QStringLiteral("2. Install them to the eSpeak NG voice data, or put Flite voice files "
                               "(.flitevox) in ") +
                UserFliteVoiceFolder() +
                QStringLiteral(", or put Piper voices (NAME.onnx with its NAME.onnx.json) in ") +
                UserPiperVoiceFolder() + QStringLiteral(".") + le +
                QStringLiteral("3. Click the 'Refresh List' button in this software.") + notOfferedText(le) +
                le + le +
                QStringLiteral("Would you like to see the voices available for download on the web?"));
    });
    trap.step(104, [&] {
        if (yes)
            m_prompt.openOrShow(ApplicationTitle(), QUrl(address));
    });
}

void Form1::PushButton10_Click()
{
    ErrorTrap trap(m_prompt, ErrorLocationTag(QStringLiteral("Form1"), QStringLiteral("PushButton10_Click")));
    QString address;
    bool yes = false;
    trap.step(100, [&] { address = kLanguagesPage; });
    trap.step(102, [&] {
        yes = m_prompt.askYesNo(
            ApplicationTitle(),
            QStringLiteral("This software uses eSpeak NG as its backbone. If you would like to add "
                           "languages, you need download and install them.\r\n\r\n"
                           "Would you like to open this eSpeak NG website now?"));
    });
    trap.step(104, [&] {
        if (yes)
            m_prompt.openOrShow(ApplicationTitle(), QUrl(address));
    });
}

void Form1::Slider1_Change()
{
    sliderChanged(*this, {Slider1, lblVolume, QStringLiteral("Volume Level = "), StoredChoices::kVolume.key,
                          StoredChoices::kVolume.defaultValue, QStringLiteral("Slider1_Change")});
}

void Form1::Slider2_Change()
{
    sliderChanged(*this, {Slider2, lblSpeed, QStringLiteral("Speech Rate = "), StoredChoices::kRate.key,
                          StoredChoices::kRate.defaultValue, QStringLiteral("Slider2_Change")});
}

namespace {

// Sound that cannot be played is not the voice's fault: it is said plainly, where
// the sample is spoken.
void playSample(const QByteArray &samples, Prompt &prompt)
{
    if (const Result<void> played = PlaySamples(samples, kSpeechSampleRate); !played) {
        ErrorTrap trap(prompt, ErrorLocationTag(QStringLiteral("Speak"), QStringLiteral("SaveToWAV")));
        trap.setLine(136);
        trap.report(played.reason());
    }
}

} // namespace

void Form1::PushButton14_Click()
{
    ErrorTrap trap(m_prompt, ErrorLocationTag(QStringLiteral("Form1"), QStringLiteral("PushButton14_Click")));
    trap.setLine(100);
    if (SavingNow)
        return;
    trap.step(102, [&] { SavingNow = true; });
    trap.step(106, [&] { setBusy(true); });
    trap.step(108, [] { QCoreApplication::processEvents(); });
    trap.step(110, [&] {
        PromptStageContext context(m_prompt);
        // Spoken by a process of its own: a voice file that crashes or hangs
        // while it loads must not take the window with it.
        const Result<QByteArray> samples =
            SpeakApart(m_appFolder + QStringLiteral("/narravox-speak"), currentSpeechChoice(),
                       QStringLiteral("This is a test"), context);
        if (samples.kind() == FailureKind::VoiceUnusable)
            m_prompt.inform(ApplicationTitle(), VoiceUnusableMessage(samples.reason()));
        else if (!samples)
            m_prompt.inform(ApplicationTitle(),
                            QStringLiteral("The voice could not be tested: ") + samples.reason());
        else
            playSample(samples.value(), m_prompt);
    });
    trap.step(112, [&] { setBusy(false); });
    trap.step(114, [&] { SavingNow = false; });
}

void Form1::Combo2_Click()
{
    saveQuietly(SettingsStore::Key::kBitRate, Combo2->currentText());
}

void Form1::Option_Click()
{
    saveQuietly(SettingsStore::Key::kSaveToFolder, SettingsStore::FromBoolean(Option1->isChecked()));
    saveQuietly(SettingsStore::Key::kSaveBesideBook, SettingsStore::FromBoolean(Option2->isChecked()));
    Frame3->setEnabled(Option1->isChecked());
}

void Form1::Text1_Change()
{
    saveQuietly(SettingsStore::Key::kOutputFolder, Text1->text());
}

void Form1::PushButton7_Click()
{
    ErrorTrap trap(m_prompt, ErrorLocationTag(QStringLiteral("Form1"), QStringLiteral("PushButton7_Click")));
    QString last;
    QString chosen;
    trap.step(100, [&] { last = SettingsStore::GetSetting(SettingsStore::Key::kLastOutputFolder); });
    trap.step(102, [&] { chosen = m_prompt.chooseFolder(QStringLiteral("Please select folder:"), last); });
    if (chosen.isEmpty())
        return;
    trap.step(106, [&] { return SettingsStore::SaveSetting(SettingsStore::Key::kLastOutputFolder, chosen); });
    trap.step(
        108, [&] { Text1->setText(chosen.endsWith(QLatin1Char('/')) ? chosen : chosen + QLatin1Char('/')); });
}

void Form1::PushButton9_Click()
{
    ErrorTrap trap(m_prompt, ErrorLocationTag(QStringLiteral("Form1"), QStringLiteral("PushButton9_Click")));
    trap.step(100, [&] {
        const QString gap = QStringLiteral("\r\n\r\n");
        m_prompt.inform(
            ApplicationTitle(),
            QStringLiteral("Most Windows software and most software on ") + kMakerSite +
                QStringLiteral(" allow you to multitask (do other things) while it is running.") + gap +
                QStringLiteral(
                    "This software is an exception. This software uses a lot of resources. "
                    "Please allow the software to run without multitasking so that it does not crash.") +
                gap +
                QStringLiteral("Please walk away from the computer and do something else if you are "
                               "tempted to multitask."));
    });
}
