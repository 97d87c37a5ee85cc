// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/stagecontext.h"

#include <QString>
#include <QStringList>

inline constexpr int kStartFailureBase = -2147221504; // 0x80040000 as a negative number
inline constexpr int kFileNotFoundError = 53;

struct ProcessOutcome
{
    int exitCode = 0;      // or kStartFailureBase + error number when it never started
    QString lastErrorLine; // the last non-empty line the program wrote to standard error
    bool startFailed = false;
    bool stopped = false; // killed: the caller cancelled, or the time limit passed
};

// The last non-empty line a program wrote to standard error, leaving out lines with
// terminal codes (a progress display is never the reason).
QString LastErrorLine(const QByteArray &output);

// Runs a program with an argument list (never through a shell, so no file name can
// change what runs) and waits for the process itself to end, advancing the
// caller's progress every 100 ms, at least once. The process is announced to the
// context while it runs, so its owner can stop it; it is killed when the context
// is cancelled or, with a limit, when it runs longer than timeoutMs.
ProcessOutcome ShellAndWait(const QString &program, const QStringList &arguments, StageContext &context,
                            int timeoutMs = -1);
