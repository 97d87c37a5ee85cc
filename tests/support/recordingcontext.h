// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/stagecontext.h"

#include <QList>
#include <QStringList>

// A stage's caller in a core test: keeps the error reports instead of showing them.
class RecordingContext : public StageContext
{
public:
    void reportError(const ErrorReport &report) override { reports.append(report); }

    QStringList texts() const
    {
        QStringList result;
        for (const ErrorReport &report : reports)
            result << report.text();
        return result;
    }

    QList<ErrorReport> reports;
};
