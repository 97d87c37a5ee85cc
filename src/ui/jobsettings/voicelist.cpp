#include "ui/jobsettings/voicelist.h"

#include "core/base/apptitle.h"
#include "core/convert/speech/speechengine.h"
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
    attempt([&] {
        voices = InstalledVoices();
        engineStarted = true;
    });
    if (engineStarted) {
        const QSignalBlocker quietWhileFilling(dropDown);
        attempt([&] { dropDown.clear(); });
        attempt([&] {
            for (const VoiceInfo &voice : voices)
                dropDown.addItem(voice.name, voice.identifier);
        });
        attempt([&] {
            QList<QByteArray> identifiers;
            QList<int> legacyPositions;
            for (const VoiceInfo &voice : voices) {
                identifiers << voice.identifier;
                legacyPositions << voice.legacyPosition;
            }
            dropDown.setCurrentIndex(StoredChoices::StoredVoicePositionIn(identifiers, legacyPositions));
        });
    }
    if (!failed)
        return true;
    prompt.inform(ApplicationTitle(), QStringLiteral("No voices found within the eSpeak NG voice data."));
    return false;
}
