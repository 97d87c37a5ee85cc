// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/convert/speech/speechengine.h"

// eSpeak NG (libespeak-ng in synchronous mode): about a hundred languages at
// 22,050 Hz, the speech rate itself. Its identifiers are eSpeak NG's own voice
// file names ("gmw/en-US"), with no prefix of their own.
class EspeakEngine : public SpeechEngine
{
public:
    QString name() const override { return QStringLiteral("eSpeak NG"); }
    QString version() const override;
    bool owns(const QByteArray &identifier) const override;
    Result<void> start() override;
    Result<QList<VoiceInfo>> voices() override;
    Result<void> speak(const SpeechRequest &request, SampleSink &sink) override;

private:
    bool m_started = false;
};
