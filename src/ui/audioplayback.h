// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/result.h"

#include <QByteArray>

// Plays 16-bit mono samples on the default audio output and returns when they have
// been played, pumping window events meanwhile. Fails when there is no audio
// output or it stops with an error; never waits without bound.
Result<void> PlaySamples(const QByteArray &samples, int sampleRate);
