// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/jobsettings/voicelist.h"

#include "core/base/apptitle.h"
#include "core/convert/speech/speechengines.h"
#include "core/jobsettings/jobsettings.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QScrollBar>
#include <algorithm>

bool LoadVoiceList(QComboBox &dropDown, Prompt &prompt)
{
    bool failed = false;
    QList<VoiceInfo> voices;
    bool engineStarted = false;
    QStringList unlisted;
    Result<QList<VoiceInfo>> listed = InstalledVoices(&unlisted);
    if (listed) {
        voices = listed.value();
        engineStarted = true;
    } else {
        failed = true;
    }
    // One engine without its data leaves the others' voices to choose from; the
    // user learns why some are missing.
    if (engineStarted && !unlisted.isEmpty())
        prompt.inform(ApplicationTitle(), QStringLiteral("Some voices cannot be listed:\r\n\r\n") +
                                              unlisted.join(QStringLiteral("\r\n")));
    if (engineStarted) {
        const QSignalBlocker quietWhileFilling(dropDown);
        dropDown.clear();
        for (const VoiceInfo &voice : voices) {
            dropDown.addItem(voice.name, voice.identifier);
            // A downloaded voice's licence is the user's to read before using it.
            if (!voice.licence.isEmpty())
                dropDown.setItemData(dropDown.count() - 1, QStringLiteral("Licence: ") + voice.licence,
                                     Qt::ToolTipRole);
        }
        // The open list is as wide as its longest name ("English (America),
        // female, Flite slt"); the closed box keeps the window's layout.
        int widest = 0;
        for (const VoiceInfo &voice : voices)
            widest = std::max(widest, dropDown.view()->fontMetrics().horizontalAdvance(voice.name));
        constexpr int kItemMargins = 24;
        dropDown.view()->setMinimumWidth(widest + kItemMargins +
                                         dropDown.view()->verticalScrollBar()->sizeHint().width());
        const Result<int> stored = StoredChoices::StoredVoicePositionIn(voices);
        if (stored)
            dropDown.setCurrentIndex(stored.value());
        else
            failed = true;
    }
    if (!failed)
        return true;
    prompt.inform(
        ApplicationTitle(),
        QStringLiteral("No voices found within the eSpeak NG voice data, the Flite voice folder or the "
                       "Piper voice folder."));
    return false;
}
