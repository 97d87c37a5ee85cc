/*
 * Runs an external program from an argument list and waits for it while window events keep
 * running. It keeps the tail of the program's error output and its exit status. While a wait
 * lasts, the waiting stack-local QProcess sits in a file-wide set, so KillRunningProcesses can
 * stop it. It is removed from the set before ShellAndWait returns.
 */
#include "shellandwait.h"

#include "../app/eventpump.h"
#include "runhost.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>

namespace {

QSet<QProcess *> &runningProcesses()
{
    static QSet<QProcess *> processes;
    return processes;
}

QString lastLine(const QByteArray &output)
{
    // Splitting at either \r or \n also separates progress lines that end only in \r, so the last
    // real line is found.
    const QStringList lines =
        QString::fromUtf8(output).split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (!lines[i].trimmed().isEmpty())
            return lines[i].trimmed();
    }
    return QString();
}

} // namespace

ProcessOutcome ShellAndWait(const QString &program, const QStringList &arguments, RunProgress *progress)
{
    ProcessOutcome outcome;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Standard output is discarded so it cannot fill a pipe; only standard error is read.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        outcome.exitCode = kStartFailureBase + kFileNotFoundError;
        outcome.startFailed = true;
        outcome.lastErrorLine = process.errorString();
        return outcome;
    }
    runningProcesses().insert(&process);
    QByteArray errors;
    bool finished = false;
    do {
        PumpEvents();
        finished = process.waitForFinished(100);
        // Only the end of the error output matters; keep it bounded.
        errors += process.readAllStandardError();
        // Above 64 KiB only the last 16 KiB are kept, which still holds the final line.
        if (errors.size() > 65536)
            errors = errors.right(16384);
        if (progress)
            progress->advance();
    } while (!finished && process.state() != QProcess::NotRunning);
    runningProcesses().remove(&process);
    errors += process.readAllStandardError();
    outcome.lastErrorLine = lastLine(errors);
    // A crash gives -1 instead of the exit code Qt reports.
    outcome.exitCode = process.exitStatus() == QProcess::CrashExit ? -1 : process.exitCode();
    return outcome;
}

void KillRunningProcesses()
{
    for (QProcess *process : std::as_const(runningProcesses()))
        process->kill();
}
