// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// The speech as it passes from the speech engines to the audio stage: 16-bit
// signed mono samples at kSpeechSampleRate, in the machine's byte order, with
// where in the speech text each stretch of it was reached.

inline constexpr int kSpeechSampleRate = 22050;

// The loudness speech is brought to unless the user asks for another, in LUFS
// (EBU R128 integrated), whatever the engine and voice.
inline constexpr double kDefaultLoudness = -19;

// Receives samples from a speech engine, on the thread that speaks.
class SampleSink
{
public:
    virtual ~SampleSink() = default;
    // 16-bit mono samples at kSpeechSampleRate; false asks the engine to stop.
    virtual bool write(const short *samples, int count) = 0;
    // Speech has reached this character of the text (code points counted from 1),
    // at this sample of the speech (counted from the start of the call). Every
    // engine must say so as it speaks, at least at each word or sentence:
    // chapter marks are placed by it, and speech of words without it is refused.
    // Every sink says what it does with it, so none that passes samples on can
    // drop the positions unseen.
    virtual void reached(int textPosition, qint64 sample) = 0;
};
