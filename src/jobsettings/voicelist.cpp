/*
 * Fills a voice drop-down from the speech engine's installed voices, then selects the stored
 * "Combo" index, or no entry when that index is out of range. Each step runs inside attempt(),
 * which turns any std::exception into a failure flag without skipping the steps after it. The
 * drop-down is filled with its signals blocked. Any failure returns false, and shows a message
 * unless quiet is set.
 */
#include "voicelist.h"

#include "../app/apptitle.h"
#include "../app/settingsstore.h"
#include "../convert/speechengine.h"

#include <QComboBox>

bool LoadVoiceList(QComboBox &dropDown, bool quiet, Prompt &prompt)
{
    bool failed = false;
    auto attempt = [&](auto &&action) {
        try {
            action();
        } catch (const std::exception &) {
            failed = true;
        }
    };
    QList<VoiceInfo> voices;
    bool engineStarted = false;
    attempt([&] {
        voices = InstalledVoices();
        engineStarted = true;
    });
    if (engineStarted) {
        const QSignalBlocker quietWhileFilling(dropDown);
        attempt([&] { dropDown.clear(); });
        attempt([&] {
            for (const VoiceInfo &voice : voices)
                dropDown.addItem(voice.name);
        });
        attempt([&] {
            const int stored = SettingsStore::ToWholeNumber(
                SettingsStore::GetSetting(QStringLiteral("Combo"), QStringLiteral("0")));
            dropDown.setCurrentIndex(stored < dropDown.count() ? stored : -1);
        });
    }
    if (!failed)
        return true;
    if (!quiet)
        prompt.inform(ApplicationTitle(), QStringLiteral("No voices found within the eSpeak NG voice data."));
    return false;
}
