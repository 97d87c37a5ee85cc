// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/audio/bitrate.h"

#include "core/base/settingsstore.h"

// The trap reports any failure under the location "Speak" / "GetBitrate"; the numbers given to
// condition and step mark which part failed.
QString GetBitrate(const QString &text, ErrorSink &errors)
{
    ErrorTrap trap(errors, ErrorLocationTag(QStringLiteral("Speak"), QStringLiteral("GetBitrate")));
    QString result;
    // Only a lower-case "kbps" makes this true, though the removal below ignores case.
    if (trap.condition(100, [&] { return text.contains(QStringLiteral("kbps")); })) {
        trap.step(102, [&] {
            QString rest = text;
            rest.remove(QStringLiteral("kbps"), Qt::CaseInsensitive);
            // "128 kbps" leaves " 128 ", which is trimmed to "128"; the number is printed with up
            // to 15 significant digits, so 128 stays "128".
            result = QString::number(SettingsStore::LeadingNumber(rest.trimmed()), 'g', 15);
        });
    } else {
        // Any text without the unit gets the default rate.
        trap.step(104, [&] { result = QStringLiteral("128"); });
    }
    return result;
}
