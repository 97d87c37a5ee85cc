// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The books Narravox reads, each format with the file names it goes by: the one
// list the Add dialogs take their patterns from.
struct InputFormat
{
    QString name;
    QStringList patterns; // "*.mobi"
};

inline const QList<InputFormat> &InputFormats()
{
    // MOBI 6, KF8 (AZW3), hybrid and PalmDOC books all go through the MOBI converter.
    static const QList<InputFormat> formats = {
        {QStringLiteral("MOBI"),
         {QStringLiteral("*.mobi"), QStringLiteral("*.azw3"), QStringLiteral("*.azw"),
          QStringLiteral("*.prc")}},
    };
    return formats;
}

// Every pattern of every format, "*.mobi *.azw3 ...", as file dialogs take them.
inline QString ReadableBookPatterns()
{
    QStringList patterns;
    for (const InputFormat &format : InputFormats())
        patterns << format.patterns;
    return patterns.join(QLatin1Char(' '));
}
