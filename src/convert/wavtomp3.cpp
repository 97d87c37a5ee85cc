/*
 * Turns the bit-rate text of the drop-down into a number and runs the LAME encoder on a WAV file
 * through ShellAndWait. Each step carries the number its error report shows. A failed step is
 * reported, and the following steps still run with whatever the earlier ones left.
 */
#include "wavtomp3.h"

#include "../app/errorreport.h"
#include "../app/settingsstore.h"

#include <QStandardPaths>

const QStringList &BitRateItems()
{
    static const QStringList items = [] {
        QStringList list;
        for (int kbps : {320, 256, 224, 192, 160, 144, 128, 112, 96, 80, 64, 56, 48, 40, 32, 24, 16, 8})
            list << QString::number(kbps) + QStringLiteral(" kbps");
        return list;
    }();
    return items;
}

QString GetBitrate(const QString &text, Prompt &prompt)
{
    ErrorTrap trap(prompt, ErrorLocationTag(QStringLiteral("Speak"), QStringLiteral("GetBitrate")));
    QString result;
    if (trap.condition(100, [&] { return text.contains(QStringLiteral("kbps")); })) {
        trap.step(102, [&] {
            QString rest = text;
            rest.remove(QStringLiteral("kbps"), Qt::CaseInsensitive);
            // For "192 kbps", the text loses "kbps" in any case and leaves "192". The leading
            // number is printed with 'g' to 15 significant digits, so a whole rate shows no
            // decimal point.
            result = QString::number(SettingsStore::LeadingNumber(rest.trimmed()), 'g', 15);
        });
    } else {
        trap.step(104, [&] { result = QStringLiteral("128"); });
    }
    return result;
}

QString LameProgram()
{
    // findExecutable searches the PATH and gives an empty string when lame is not found.
    return QStandardPaths::findExecutable(QStringLiteral("lame"));
}

ProcessOutcome WAVToMP3(const QString &wavPath, const QString &mp3Path, const QString &bitRateText,
                        Prompt &prompt, RunProgress *progress)
{
    ErrorTrap trap(prompt, ErrorLocationTag(QStringLiteral("Speak"), QStringLiteral("WAVToMP3")));
    QString bitRate;
    QStringList arguments;
    ProcessOutcome outcome;
    trap.step(106, [&] { bitRate = GetBitrate(bitRateText, prompt); });
    trap.step(112, [&] {
        arguments = {QStringLiteral("-b"), bitRate, QStringLiteral("-h"), wavPath, mp3Path};
    });
    trap.step(114, [&] {
        const QString lame = LameProgram();
        // When no lame is found, the bare name is still tried, so the start failure comes back in
        // the outcome.
        outcome = ShellAndWait(lame.isEmpty() ? QStringLiteral("lame") : lame, arguments, progress);
    });
    return outcome;
}
