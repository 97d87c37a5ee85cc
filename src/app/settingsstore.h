#pragma once

#include <QString>

// The per-user settings store: application "Keltaro", section "Narravox". Every
// value is text; the readers below convert it the way the controls need.
namespace SettingsStore {

QString GetSetting(const QString &key, const QString &defaultValue = QString());
// Written at once; throws Failure when the store cannot be written.
void SaveSetting(const QString &key, const QString &value);

// The leading decimal number of a text ("55.6 kbps" is 55.6, "abc" is 0).
double LeadingNumber(const QString &text);
// LeadingNumber rounded to a whole number.
int ToWholeNumber(const QString &text);
// "True"/"False" in any case, or a number (0 is false). Anything else throws.
bool ToBoolean(const QString &text);
QString FromBoolean(bool value);

} // namespace SettingsStore
