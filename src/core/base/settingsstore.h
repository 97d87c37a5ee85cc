// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/result.h"

#include <QString>

// The per-user settings store: application "Keltaro", section "Narravox". Every
// value is text; the readers below convert it the way the controls need.
namespace SettingsStore {

// Every key of the store, spelled here and nowhere else.
namespace Key {
inline const QString kVolume = QStringLiteral("Volume Level");
inline const QString kRate = QStringLiteral("Speech Rate");
inline const QString kVoice = QStringLiteral("Combo");
// The voice's eSpeak NG identifier beside its position: the position alone names
// another voice when the list's order changes (another language, voices added).
inline const QString kVoiceIdentifier = QStringLiteral("Voice");
inline const QString kBitRate = QStringLiteral("kbps");
inline const QString kSaveToFolder = QStringLiteral("Option1");
inline const QString kSaveBesideBook = QStringLiteral("Option2");
inline const QString kOutputFolder = QStringLiteral("Text1");
inline const QString kSnapshot = QStringLiteral("Snapshot");
inline const QString kExtension = QStringLiteral("Extension");
inline const QString kLastFolder = QStringLiteral("LastFolder");
inline const QString kLastOutputFolder = QStringLiteral("LastFolderDot");
// What the spoken script keeps of a book ("True"/"False") and its pauses (seconds).
inline const QString kKeepLicence = QStringLiteral("KeepLicence");
inline const QString kKeepContents = QStringLiteral("KeepContents");
inline const QString kKeepPageNumbers = QStringLiteral("KeepPageNumbers");
inline const QString kKeepNoteMarkers = QStringLiteral("KeepNoteMarkers");
inline const QString kKeepCaptions = QStringLiteral("KeepCaptions");
inline const QString kParagraphPause = QStringLiteral("ParagraphPause");
inline const QString kChapterPause = QStringLiteral("ChapterPause");
// Web and e-mail addresses said as the site's name ("True") or left out ("False").
inline const QString kReadLinks = QStringLiteral("ReadLinks");
// "True": the chosen voice speaks every book; "False": a voice of the book's language.
inline const QString kKeepVoice = QStringLiteral("KeepVoice");
// The speech's loudness in LUFS ("-19"), or "off" for each engine's own level.
inline const QString kLoudness = QStringLiteral("Loudness");
// The narrator the tags name; empty: "Narravox, " and the voice's name.
inline const QString kNarrator = QStringLiteral("Narrator");
// "True": a folder with a file per chapter instead of one file.
inline const QString kSplitByChapter = QStringLiteral("SplitByChapter");
// A book longer than this many minutes is made as parts; empty or 0: never.
inline const QString kMaxMinutes = QStringLiteral("MaxMinutes");
// The text timed to the audio beside each file: "lrc", "srt", "vtt"; empty or "none": none.
inline const QString kSubtitles = QStringLiteral("Subtitles");
// "True" (the default): a book's finished speech is kept, and converting it again
// with the same choices goes on from it; "False": every run speaks it all.
inline const QString kResume = QStringLiteral("Resume");
} // namespace Key

QString GetSetting(const QString &key, const QString &defaultValue = QString());
// Written at once; fails when the store cannot be written.
Result<void> SaveSetting(const QString &key, const QString &value);

// The leading decimal number of a text ("55.6 kbps" is 55.6, "abc" is 0).
double LeadingNumber(const QString &text);
// LeadingNumber rounded to a whole number; "Overflow" beyond a whole number's range.
Result<int> ToWholeNumber(const QString &text);
// "True"/"False" in any case, or a number (0 is false); anything else is a "Type mismatch".
Result<bool> ToBoolean(const QString &text);
QString FromBoolean(bool value);

} // namespace SettingsStore
