/*
 * Runs an external program with its standard output discarded and waits for it, pumping the
 * caller's events about every 100 ms and keeping only the tail of its error output. The context is
 * given the process between childStarted and childFinished and is advanced on every turn. The
 * outcome carries the exit code, -1 for a crash, and the last non-blank error line; a program that
 * does not start gets a start-failure code instead.
 */
#include "core/convert/shellandwait.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

QString lastLine(const QByteArray &output)
{
    // Splitting at both CR and LF makes lines that end in a lone carriage return count separately.
    const QStringList lines =
        QString::fromUtf8(output).split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (!lines[i].trimmed().isEmpty())
            return lines[i].trimmed();
    }
    return QString();
}

} // namespace

ProcessOutcome ShellAndWait(const QString &program, const QStringList &arguments, StageContext &context)
{
    ProcessOutcome outcome;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);
    // -1 waits without a time limit.
    if (!process.waitForStarted(-1)) {
        outcome.exitCode = kStartFailureBase + kFileNotFoundError;
        outcome.startFailed = true;
        outcome.lastErrorLine = process.errorString();
        return outcome;
    }
    context.childStarted(process);
    QByteArray errors;
    bool finished = false;
    do {
        context.pump();
        finished = process.waitForFinished(100);
        // Only the end of the error output matters; keep it bounded.
        errors += process.readAllStandardError();
        // Past 64 KiB only the last 16 KiB are kept: 70,000 bytes shrink to 16,384.
        if (errors.size() > 65536)
            errors = errors.right(16384);
        context.advance();
    } while (!finished && process.state() != QProcess::NotRunning);
    context.childFinished(process);
    // Output written after the last turn of the loop is read here.
    errors += process.readAllStandardError();
    outcome.lastErrorLine = lastLine(errors);
    outcome.exitCode = process.exitStatus() == QProcess::CrashExit ? -1 : process.exitCode();
    return outcome;
}
