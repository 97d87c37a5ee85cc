// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/settingsstore.h"

#include <QSettings>
#include <cmath>

namespace SettingsStore {
namespace {

const QString kSection = QStringLiteral("Narravox/");

QSettings openStore()
{
    // Each reader and writer opens its own per-user INI store, so a value SaveSetting has synced
    // is seen by any later call.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Keltaro"),
                     QStringLiteral("Keltaro"));
}

} // namespace

QString GetSetting(const QString &key, const QString &defaultValue)
{
    QSettings store = openStore();
    // An absent key gives an invalid QVariant and so the default; a stored empty text comes back
    // empty, not as the default.
    const QVariant value = store.value(kSection + key);
    return value.isValid() ? value.toString() : defaultValue;
}

Result<void> SaveSetting(const QString &key, const QString &value)
{
    QSettings store = openStore();
    store.setValue(kSection + key, value);
    // Writing at once makes status() report a failed write here rather than at some later point.
    store.sync();
    if (store.status() != QSettings::NoError)
        return Failed(QStringLiteral("The settings store cannot be written: ") + store.fileName());
    return {};
}

double LeadingNumber(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype end = 0;
    if (end < t.size() && (t[end] == QLatin1Char('-') || t[end] == QLatin1Char('+')))
        ++end;
    const qsizetype digitsStart = end;
    // Only ASCII digits count: " -12.5 kg" keeps "-12.5".
    while (end < t.size() && t[end].isDigit() && t[end].unicode() < 128)
        ++end;
    if (end < t.size() && t[end] == QLatin1Char('.')) {
        ++end;
        while (end < t.size() && t[end].isDigit() && t[end].unicode() < 128)
            ++end;
    }
    // A text with no digits, such as "-", "." or "+.", reads as 0; "-.5" passes and reads -0.5.
    if (end == digitsStart || (end == digitsStart + 1 && t[digitsStart] == QLatin1Char('.')))
        return 0;
    // An exponent counts only when digits follow it, as in "1e3".
    if (end + 1 < t.size() && (t[end] == QLatin1Char('e') || t[end] == QLatin1Char('E'))) {
        // "1e3x" reads 1000; "1e-x" leaves the exponent out and reads 1.
        qsizetype e = end + 1;
        if (t[e] == QLatin1Char('-') || t[e] == QLatin1Char('+'))
            ++e;
        if (e < t.size() && t[e].isDigit() && t[e].unicode() < 128) {
            while (e < t.size() && t[e].isDigit() && t[e].unicode() < 128)
                ++e;
            end = e;
        }
    }
    bool ok = false;
    const double value = t.left(end).toDouble(&ok);
    return ok ? value : 0;
}

Result<int> ToWholeNumber(const QString &text)
{
    const double value = LeadingNumber(text);
    // The negated test also refuses NaN; 2147483647 itself is "Overflow", while 2147483646.6
    // rounds to 2147483647.
    if (!(std::fabs(value) < 2147483647.0))
        return Failed(QStringLiteral("Overflow"));
    // Halves round away from zero: "2.5" gives 3, "-2.5" gives -3.
    return static_cast<int>(std::lround(value));
}

Result<bool> ToBoolean(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    // The whole trimmed text must be a number: "0.0" is false, "-3" true, "1x" a mismatch.
    const double number = t.toDouble(&ok);
    if (!ok)
        return Failed(QStringLiteral("Type mismatch"));
    return number != 0;
}

QString FromBoolean(bool value)
{
    // The spellings ToBoolean reads back.
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace SettingsStore
