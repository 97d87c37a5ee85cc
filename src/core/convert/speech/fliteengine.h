// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/convert/speech/speechengine.h"

#include <QHash>
#include <QString>
#include <vector>

struct cst_voice_struct;

// Flite's English voices: the ones built into Debian's flite1-dev and any
// .flitevox file in the user's voice folder, identified as "flite/<voice>".
// Flite speaks at 16 kHz (8 kHz for some voices); its sound is resampled to the
// speech rate with libsoxr, volume-scaled and handed to the sink utterance by
// utterance, so memory stays bounded.
class FliteEngine : public SpeechEngine
{
public:
    QString name() const override { return QStringLiteral("Flite"); }
    QString version() const override;
    QStringList voiceFiles(const QByteArray &identifier) const override;
    bool owns(const QByteArray &identifier) const override;
    Result<void> start() override;
    Result<QList<VoiceInfo>> voices() override;
    Result<void> speak(const SpeechRequest &request, SampleSink &sink) override;

private:
    cst_voice_struct *loadVoice(const QByteArray &identifier);
    // The speech of a text at kSpeechSampleRate, before the volume.
    Result<std::vector<short>> synthesize(cst_voice_struct *voice, const QByteArray &text);

    bool m_started = false;
    // Loaded voices live as long as the process: Flite frees a voice only with its
    // own registration, and a voice is small next to the data it maps.
    QHash<QByteArray, cst_voice_struct *> m_loaded;
};

// Where users put .flitevox files of their own.
QString UserFliteVoiceFolder();
