#pragma once

#include "../app/prompt.h"
#include "speechengine.h"

#include <QString>

// The one voice object of the application, alive only during a SaveToWAV call;
// the volume and rate sliders change it while it exists. GUI thread only.
extern SpeechVoice *ActiveVoice;

struct SpeechChoice
{
    int voicePosition = -1; // -1: no selection, the engine's default voice
    int volume = 100;
    int rate = 0;
};

// With a WAV path, speaks the text file textSource into that WAV file; with an
// empty WAV path, speaks textSource itself aloud. Failures of its own steps are
// reported and passed over; a failure of the speaking itself leaves no WAV file
// behind and is returned as a reason in plain words (empty on success).
QString SaveToWAV(const QString &textSource, const QString &wavPath, const SpeechChoice &choice,
                  Prompt &prompt, const QString &title);
