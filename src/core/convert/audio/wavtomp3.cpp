// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/audio/wavtomp3.h"

#include "core/base/settingsstore.h"

#include <QStandardPaths>

QString GetBitrate(const QString &text, ErrorSink &errors)
{
    ErrorTrap trap(errors, ErrorLocationTag(QStringLiteral("Speak"), QStringLiteral("GetBitrate")));
    QString result;
    if (trap.condition(100, [&] { return text.contains(QStringLiteral("kbps")); })) {
        trap.step(102, [&] {
            QString rest = text;
            rest.remove(QStringLiteral("kbps"), Qt::CaseInsensitive);
            result = QString::number(SettingsStore::LeadingNumber(rest.trimmed()), 'g', 15);
        });
    } else {
        trap.step(104, [&] { result = QStringLiteral("128"); });
    }
    return result;
}

QString LameProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("lame"));
}

QStringList LameArguments(const QString &bitRate, const QString &wavPath, const QString &mp3Path)
{
    QStringList arguments{QStringLiteral("-b"), bitRate, QStringLiteral("-h")};
    // Speech is 22,050 Hz, where MP3 stops at 160 kbps: lame would quietly write
    // 160 for any higher choice. At 44,100 Hz the chosen rate is what the file has.
    if (bitRate.toDouble() > kHighestRateAtSpeechRate)
        arguments << QStringLiteral("--resample") << QStringLiteral("44.1");
    // Without a progress display the last line lame writes is its error, if any.
    arguments << QStringLiteral("--quiet") << wavPath << mp3Path;
    return arguments;
}
