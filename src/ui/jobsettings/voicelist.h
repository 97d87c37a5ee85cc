// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/prompt.h"

class QComboBox;

// Fills the voice drop-down in the engine's enumeration order and restores the
// stored position. Returns false when any step failed, after showing the
// "No voices found" message.
bool LoadVoiceList(QComboBox &dropDown, Prompt &prompt);
