/*
 * Turns a bit-rate choice into the number the LAME encoder takes, then runs LAME on a WAV file at
 * that rate. Each step runs inside an ErrorTrap whose numbered steps tag where a failure arose.
 * The encoder's end comes back to the caller as a ProcessOutcome.
 */
#include "core/convert/wavtomp3.h"

#include "core/base/settingsstore.h"

#include <QStandardPaths>

QString GetBitrate(const QString &text, ErrorSink &errors)
{
    ErrorTrap trap(errors, ErrorLocationTag(QStringLiteral("Speak"), QStringLiteral("GetBitrate")));
    QString result;
    // The test for "kbps" is case-sensitive but its removal is not; "192 kbps" becomes "192",
    // formatted with up to 15 significant digits.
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

ProcessOutcome WAVToMP3(const QString &wavPath, const QString &mp3Path, const QString &bitRateText,
                        StageContext &context)
{
    ErrorTrap trap(context, ErrorLocationTag(QStringLiteral("Speak"), QStringLiteral("WAVToMP3")));
    QString bitRate;
    QStringList arguments;
    ProcessOutcome outcome;
    trap.step(106, [&] { bitRate = GetBitrate(bitRateText, context); });
    trap.step(112, [&] {
        arguments = {QStringLiteral("-b"), bitRate, QStringLiteral("-h"), wavPath, mp3Path};
    });
    trap.step(114, [&] {
        const QString lame = LameProgram();
        // Without a found program the bare name "lame" is run.
        outcome = ShellAndWait(lame.isEmpty() ? QStringLiteral("lame") : lame, arguments, context);
    });
    return outcome;
}
