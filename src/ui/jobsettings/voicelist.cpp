#include "ui/jobsettings/voicelist.h"

#include "core/base/apptitle.h"
#include "core/convert/speech/speechengines.h"
#include "core/jobsettings/jobsettings.h"

#include <QComboBox>

bool LoadVoiceList(QComboBox &dropDown, Prompt &prompt)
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
    Result<QList<VoiceInfo>> listed = InstalledVoices();
    if (listed) {
        voices = listed.value();
        engineStarted = true;
    } else {
        failed = true;
    }
    if (engineStarted) {
        const QSignalBlocker quietWhileFilling(dropDown);
        attempt([&] { dropDown.clear(); });
        attempt([&] {
            for (const VoiceInfo &voice : voices)
                dropDown.addItem(voice.name, voice.identifier);
        });
        attempt([&] { dropDown.setCurrentIndex(StoredChoices::StoredVoicePositionIn(voices)); });
    }
    if (!failed)
        return true;
    prompt.inform(ApplicationTitle(), QStringLiteral("No voices found within the eSpeak NG voice data."));
    return false;
}
