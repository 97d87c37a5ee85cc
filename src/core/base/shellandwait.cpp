// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/shellandwait.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <cerrno>
#include <cstring>

QString LastErrorLine(const QByteArray &output)
{
    const QStringList lines =
        QString::fromUtf8(output).split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        // A line with terminal codes is a progress display, never the reason.
        if (!lines[i].trimmed().isEmpty() && !lines[i].contains(QChar(0x1b)))
            return lines[i].trimmed();
    }
    return QString();
}

ProcessOutcome ShellAndWait(const QString &program, const QStringList &arguments, StageContext &context,
                            int timeoutMs)
{
    ProcessOutcome outcome;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    // A program copied a moment ago cannot be started while a process forked in
    // between (by another thread) still holds the copy's write handle; that passes.
    const QString busy = QString::fromLocal8Bit(std::strerror(ETXTBSY));
    bool started = false;
    for (int attempt = 0;; ++attempt) {
        process.start(program, arguments, QIODevice::ReadOnly);
        started = process.waitForStarted(-1);
        if (started || attempt >= 40 || !process.errorString().contains(busy))
            break;
        QThread::msleep(25);
    }
    if (!started) {
        outcome.exitCode = kStartFailureBase + kFileNotFoundError;
        outcome.startFailed = true;
        outcome.lastErrorLine = process.errorString();
        return outcome;
    }
    context.childStarted(process);
    // The process dies with this frame, also when a pump throws: the context must
    // not keep it.
    const auto forget = qScopeGuard([&] { context.childFinished(process); });
    QElapsedTimer clock;
    clock.start();
    QByteArray errors;
    bool finished = false;
    do {
        if (!outcome.stopped && (context.cancelled() || (timeoutMs >= 0 && clock.elapsed() > timeoutMs))) {
            outcome.stopped = true;
            process.kill();
        }
        context.pump();
        finished = process.waitForFinished(100);
        // Only the end of the error output matters; keep it bounded.
        errors += process.readAllStandardError();
        if (errors.size() > 65536)
            errors = errors.right(16384);
        context.advance();
    } while (!finished && process.state() != QProcess::NotRunning);
    errors += process.readAllStandardError();
    outcome.lastErrorLine = LastErrorLine(errors);
    if (outcome.stopped && !context.cancelled())
        outcome.lastErrorLine = QStringLiteral("%1 did not finish within %2 seconds")
                                    .arg(QFileInfo(program).fileName())
                                    .arg(timeoutMs / 1000);
    outcome.exitCode = process.exitStatus() == QProcess::CrashExit ? -1 : process.exitCode();
    return outcome;
}
