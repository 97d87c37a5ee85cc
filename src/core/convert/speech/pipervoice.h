// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/result.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <cstdint>
#include <vector>

// What a Piper voice is besides its model: its configuration (NAME.onnx.json)
// and the phoneme ids its model takes, made as Piper's own phonemizer makes
// them, so a voice trained with Piper hears what it was trained on.

struct PiperVoiceConfig
{
    int sampleRate = 22050;
    bool espeakPhonemes = true;       // phoneme_type "espeak"; false: "text", the letters themselves
    QByteArray espeakVoice = "en-us"; // the eSpeak NG voice that makes the phonemes
    float noiseScale = 0.667f;
    float lengthScale = 1.0f;
    float noiseW = 0.8f;
    QHash<char32_t, std::vector<int64_t>> ids; // each phoneme's ids
    int64_t pad = 0, start = 1, end = 2;       // "_", "^", "$"
    int speakers = 1;
    QMap<QString, int64_t> speakerIds; // by name, as the voice calls its speakers
    QString language;                  // "en_GB"
    QString quality;                   // "medium"
};

// The most ids a configuration may give one phoneme.
inline constexpr qsizetype kMostIdsPerPhoneme = 8;

// Reads a configuration; fails with why in words that follow "cannot be used: ".
Result<PiperVoiceConfig> ParsePiperConfig(const QByteArray &json);

// The phonemes of one sentence: eSpeak NG's IPA of each clause, the clause's
// punctuation kept after it, clauses one blank apart ("Test 1." is "tˈɛst wˈʌn.").
// eSpeak NG must be started; the caller holds the engines' lock.
QString PiperPhonemes(const QString &sentence, const PiperVoiceConfig &config);
// Whether eSpeak NG has the voice the phonemes are made with (a voice made with
// "text" phonemes needs none). eSpeak NG must be started.
bool PiperPhonemesAvailable(const PiperVoiceConfig &config);

struct PiperIds
{
    std::vector<int64_t> ids; // start, pad, each phoneme's ids followed by pad, end
    int missing = 0;          // phonemes the voice's map lacks, left out
};
PiperIds PhonemeIds(const QString &phonemes, const PiperVoiceConfig &config);
