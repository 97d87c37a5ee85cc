// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/jobsettings/jobsettings.h"

#include <QByteArray>
#include <QString>

// The language of the voice of this identifier ("en" for the default voice).
QString VoiceLanguage(const QByteArray &identifier);

// The voice a book is spoken with: the chosen one, or, for a book that declares
// another language (normalized, see NormalizedLanguage), the best installed voice
// of its language, unless the user keeps the chosen voice. Says so in note, for
// the summary: which voice and why, or that no voice speaks the language.
SpeechChoice BookVoice(const JobSettings &settings, const QString &bookLanguage, QString *note = nullptr);
