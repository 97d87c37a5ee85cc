// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/convert/speech/speechengine.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// The speech engines of the program, and what they share: one lock, under which
// every engine call is made (eSpeak NG and Flite each keep global state and
// neither is re-entrant, so one voice of any engine speaks at a time, on
// whichever thread holds the lock), the list of every engine's voices, and the
// dispatch of a voice identifier to its engine. Adding an engine is one line in
// speechengines.cpp.

// Every installed voice of every engine: the user's own language first, then by
// name, an order that stays the same from one call to the next. An engine whose
// voices cannot be listed (its data missing) leaves the others' voices listed,
// and its reason goes into unlisted; fails only when no engine lists any. While
// a voice speaks on another thread, the list read last is the answer, so the
// window never waits for a whole piece to be spoken.
Result<QList<VoiceInfo>> InstalledVoices(QStringList *unlisted = nullptr);

// Every engine, in the order of the list; for holding each to the same contract
// in tests. Their calls must not overlap speech on another thread.
const std::vector<std::unique_ptr<SpeechEngine>> &SpeechEngines();

// The user's files a voice is made from (see SpeechEngine::voiceFiles).
QStringList VoiceFiles(const QByteArray &identifier);
// The engine and version that speaks a voice ("eSpeak NG 1.51").
QString VoiceEngineVersion(const QByteArray &identifier);
// The position in voices of a voice given as a position ("3"), a name as the list
// shows it (any case) or an identifier; -1 when none is.
int FindVoice(const QList<VoiceInfo> &voices, const QString &wanted, bool positionsAllowed = true);
// What FindVoice gives for a name that more than one voice has.
inline constexpr int kAmbiguousVoice = -2;

// The position in voices of the best voice for a language ("fr-CA": French
// (Canada) if there is one, else the main French voice, else any French one);
// -1 when no voice speaks it.
int VoiceForLanguage(const QList<VoiceInfo> &voices, const QString &language);
// The language's name in English ("French"); the code itself when unknown.
QString LanguageName(const QString &language);

// Stands for one voice object: a chosen voice, volume and rate, used to speak.
class SpeechVoice
{
public:
    // Fails when the speech engine cannot be started.
    static Result<SpeechVoice> create();

    // The voice by its identifier and its name as the list shows it; an empty
    // identifier is the default voice.
    void selectVoice(const QByteArray &identifier, const QString &name);
    void setVolume(int volume) { m_volume = volume; }
    void setRate(int rate) { m_rate = rate; }
    // The chosen voice's name as the list shows it; empty for the default voice.
    QString name() const { return m_voiceName; }

    // Loads the chosen voice into its engine, so that a voice that cannot be
    // loaded fails here, before any text is handed to it.
    Result<void> load();
    // Speaks the contents of a UTF-8 text file into the sink. Blocks until done.
    Result<void> speakFile(const QString &textFile, SampleSink &sink);
    // The sounds of what this voice spoke since the last call that it had none
    // for and left out.
    int takeUnvoiced();
    // Speaks text into raw 16-bit mono samples at kSpeechSampleRate.
    Result<QByteArray> speakToSamples(const QString &text);

private:
    SpeechVoice() = default;
    Result<void> speak(const QByteArray &utf8, SampleSink &sink);

    QByteArray m_voiceIdentifier;
    QString m_voiceName;
    int m_volume = 100;
    int m_rate = 0;
};
