// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>

// What eSpeak NG says for a text in a language, as its phoneme mnemonics with
// stress, pauses and blanks left out: two texts that read alike aloud ("Chapter
// 4", "Chapter four") come out the same. Empty when espeak-ng cannot be run.
inline QString SpokenPhonemes(const QString &text, const QString &language)
{
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-q"), QStringLiteral("-x"),
                                               QStringLiteral("-v"), language, QStringLiteral("--stdin")});
    if (!espeak.waitForStarted())
        return QString();
    espeak.write(text.toUtf8());
    espeak.closeWriteChannel();
    espeak.waitForFinished();
    static const QRegularExpression marks(QStringLiteral("[\\s'，,_!|:=-]"));
    return QString::fromUtf8(espeak.readAllStandardOutput()).remove(marks);
}
