#pragma once

#include "core/convert/speech/speechengine.h"

#include <QList>
#include <QString>

// The second speech engine: Flite's English voices (the ones built into Debian's
// flite1-dev and any .flitevox file in the user's voice folder) behind the same
// voice interface as eSpeak NG. Flite speaks at 16 kHz (8 kHz for some voices);
// its sound is resampled to the speech rate with libsoxr, volume-scaled and
// handed to the sink utterance by utterance, so memory stays bounded.
//
// Flite keeps global state (its voice list, lexicon caches) and is not
// thread-safe: these functions are called only under the speech layer's engine
// lock, the same lock eSpeak NG's calls take, so one voice of either engine
// speaks at a time, on whichever thread holds the lock.

inline const QByteArray kFlitePrefix = QByteArrayLiteral("flite/");

// Where users put .flitevox files of their own.
QString UserFliteVoiceFolder();

// Flite's voices, each with its name for the list and its language for ordering.
struct FliteVoiceInfo
{
    VoiceInfo voice;
    QString language; // as eSpeak NG writes it: "en-us", "en-gb-scotland"
};
QList<FliteVoiceInfo> FliteVoices();

// Speaks UTF-8 text with the Flite voice of this identifier. Throws SpeechError
// (VoiceUnusable when the voice cannot be loaded).
void FliteSpeak(const QByteArray &identifier, const QString &name, const QByteArray &utf8, int volume,
                int rate, SampleSink &sink);
