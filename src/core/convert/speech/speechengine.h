// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/result.h"
#include "core/convert/contract/samples.h"
#include "core/convert/contract/speechtext.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

// What every speech engine offers the conversion, and what it speaks into. One
// engine is one file pair implementing SpeechEngine; the list of engines, their
// one lock and the dispatch by voice identifier are in speechengines.h.

struct VoiceInfo
{
    QString name;
    QByteArray identifier;   // unique across engines: eSpeak NG's own, "flite/<voice>", ...
    QString language;        // as eSpeak NG writes it ("en-us", "en-gb-scotland"); orders the list
    int legacyPosition = -1; // where earlier releases listed it (eSpeak NG voices only, by
                             // language then engine order); -1 for voices they did not have
    QString licence = {};    // the licence line of a downloaded voice's model card; empty: none known
};

// Where a sentence's sound starts among the samples an engine made of it: the
// first that comes within 26 dB of the loudest (and above silence), past the
// faint noise some voices open with; 0 when there is no sound. Engines that
// speak sentence by sentence report each as reached there.
inline qint64 SoundOnset(const std::vector<short> &samples)
{
    int loudest = 0;
    for (const short sample : samples)
        loudest = std::max(loudest, std::abs(int(sample)));
    const int heard = std::max(64, loudest / 20);
    const auto sound = std::find_if(samples.cbegin(), samples.cend(),
                                    [heard](short sample) { return std::abs(int(sample)) > heard; });
    return sound == samples.cend() ? 0 : qint64(sound - samples.cbegin());
}

// The voice a book or a sample is spoken with, as the user chose it.
struct SpeechChoice
{
    QByteArray voice;  // the voice's identifier; empty: no selection, the default voice
    QString voiceName; // as the voice list shows it
    int volume = 100;
    int rate = 0;
    // The speech's loudness in LUFS, lowered by the volume; none: the engine's own.
    std::optional<double> loudness = kDefaultLoudness;
};

// One thing to say: the voice by its identifier (empty: the default voice),
// volume 0..100 and rate -10..10 as the sliders give them.
struct SpeechRequest
{
    QByteArray voice;
    QString voiceName; // for messages
    QByteArray utf8;
    int volume = 100;
    int rate = 0;
};

// A text-to-speech engine. Engines keep global state and none is re-entrant:
// every call is made under the engines' one lock (speechengines.h), on
// whichever thread holds it.
class SpeechEngine
{
public:
    virtual ~SpeechEngine() = default;
    // The engine's name for messages ("eSpeak NG").
    virtual QString name() const = 0;
    // The version of the library that speaks ("1.51"): speech kept for another
    // run is that library's.
    virtual QString version() const = 0;
    // Whether a voice identifier names one of this engine's voices.
    virtual bool owns(const QByteArray &identifier) const = 0;
    // Starts the engine if it has not been started; fails when it cannot be.
    virtual Result<void> start() = 0;
    // The engine's voices, each with its language. Starts the engine.
    virtual Result<QList<VoiceInfo>> voices() = 0;
    // Speaks into the sink, blocking until done or until the sink says stop:
    // 16-bit mono samples at kSpeechSampleRate, reached() as the text goes by,
    // silence at volume 0. FailureKind::VoiceUnusable when the voice cannot be
    // used. The conformance table of the speech tests holds every engine to this.
    virtual Result<void> speak(const SpeechRequest &request, SampleSink &sink) = 0;
    // The sounds of the text spoken since the last call that the voice had
    // none for and left out (a Piper voice's map lacks a phoneme), so the run
    // can say how many.
    virtual int takeUnvoiced() { return 0; }
    // The user's files a voice is made from (a downloaded voice), whose bytes
    // change its speech; none for a voice that comes with the engine.
    virtual QStringList voiceFiles(const QByteArray &identifier) const
    {
        (void)identifier;
        return {};
    }
};
