// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/convert/run/runhost.h"

#include <QStringList>
#include <functional>

// Drives a conversion run without a window: a fixed list and job settings, and
// everything the run says kept for the test to look at.
class TestRunHost : public RunHost
{
public:
    TestRunHost(QStringList books, JobSettings settings)
        : m_books(std::move(books))
        , m_settings(std::move(settings))
    {
    }

    void reportError(const ErrorReport &report) override { messages << report.text(); }
    void inform(const QString &text) override { messages << text; }
    void pumpEvents() override
    {
        if (onPump)
            onPump();
    }
    void setProgressCaption(const QString &caption) override { lastCaption = caption; }
    void setProgressValue(int value) override { progress << value; }
    void setBusy(bool value) override { busy = value; }
    void pieceStarted(int piece, int pieceCount) override
    {
        if (onPiece)
            onPiece(piece, pieceCount);
    }
    void stageStarted(RunStage stage) override
    {
        if (onStage)
            onStage(stage);
    }
    void runFinished(const RunSummary &summary) override { messages << summary.message(); }
    bool cancelRequested() override { return cancel; }
    int listCount() override { return int(m_books.size()); }
    QString listEntry(int position) override { return m_books.value(position - 1); }
    JobSettings jobSettings() override { return m_settings; }

    QStringList messages;
    QString lastCaption;
    QList<int> progress;
    bool busy = false;
    bool cancel = false;
    std::function<void()> onPump;
    std::function<void(int, int)> onPiece;
    std::function<void(RunStage)> onStage;

private:
    QStringList m_books;
    JobSettings m_settings;
};
