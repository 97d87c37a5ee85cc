// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/convert/audio/timedtext.h"
#include "core/convert/speech/speechengine.h"
#include "core/convert/text/bookscript.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The choices a conversion is made with, as the window's controls or the command
// line give them, and the one reader of their stored form.

struct JobSettings
{
    SpeechChoice speech;
    QString bitRateText = QStringLiteral("128 kbps"); // as the drop-down shows it
    bool saveToFolder = true;                         // "Save results to this folder:"
    bool saveBesideBook = false;                      // "Save results in folder of original file"
    QString outputFolder;                             // the folder box's text
    int encoders = 0;                                 // speech processes at once; 0: one per core
    ScriptOptions script;                             // what of a book is spoken, and its pauses
    bool keepVoice = false;      // false: a book in another language is spoken by a voice of its language
    QString pronunciations;      // the user's word list; empty: the one beside the settings
    QString narrator;            // the narrator the tags name; empty: "Narravox, " and the voice
    bool splitByChapter = false; // a folder with a file per chapter instead of one file
    int maxMinutes = 0;          // a book longer than this is made as parts; 0: never
    TimedTextFormat timedText = TimedTextFormat::None; // the text timed to the audio beside each file
    bool resume = true; // finished stretches of speech kept, and a book converted again goes on from them
};

// The bit rates offered, highest first, as the drop-down shows them ("320 kbps").
const QStringList &BitRateItems();
// The offered item a user's text names ("64", "64kbps", "64 kbps"); empty for none.
QString BitRateItemFor(const QString &text);

// A stored number's key, default and the range its control takes.
struct NumberChoice
{
    const QString &key;
    int defaultValue;
    int minimum;
    int maximum;
};

// Reading the stored choices. Each reader fails with the description the window's
// start-up report shows ("Overflow", "Type mismatch", "Invalid property value")
// for a stored value its control would refuse.
namespace StoredChoices {

extern const NumberChoice kVolume;
extern const NumberChoice kRate;

Result<int> number(const NumberChoice &choice);
// The stored voice position, unchecked against any list (see StoredVoicePositionIn).
Result<int> voicePosition();
Result<QString> bitRateText();
Result<bool> saveToFolder();
Result<bool> saveBesideBook();
Result<QString> outputFolder();

// The stored voice as a position of a list of voices: the voice stored by
// identifier wherever the list has it now; else (a choice stored before
// identifiers were) the voice that was at the stored position then; -1 for
// none. Fails as voicePosition() does.
Result<int> StoredVoicePositionIn(const QList<VoiceInfo> &voices);

// What the spoken script keeps and its pauses, as stored; a value the store holds
// in a form no one could have meant is its default.
ScriptOptions scriptOptions();

// Whether the chosen voice speaks every book, whatever its language.
bool keepVoice();

// The loudness speech is brought to, in LUFS; none: each engine's own level.
std::optional<double> loudness();
// The narrator the tags name; empty: the voice.
QString narrator();
// A file per chapter in a folder of the book's instead of one file.
bool splitByChapter();
// A single-file book longer than this many minutes is made as parts; 0: never.
inline constexpr int kLongestPartMinutes = 24 * 60;
int maxMinutes();
// The timed text written beside each audio file; None: none.
TimedTextFormat timedText();
// Whether a book's finished speech is kept for converting it again.
bool resume();

// Longest pause a stored choice or an option may ask for, in seconds.
inline constexpr double kLongestPause = 10;

// Every stored choice but the voice, a refused one replaced by its default, for
// callers that have no one to tell (narravox-convert).
JobSettings readAll();

} // namespace StoredChoices
