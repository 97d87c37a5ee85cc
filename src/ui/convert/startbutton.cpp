// SPDX-License-Identifier: GPL-3.0-or-later
// The Start button: the conversion run driven from the main window. GUI thread.
#include "core/base/apptitle.h"
#include "core/base/stopsignal.h"
#include "core/convert/run/conversionrun.h"
#include "ui/form1.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTreeWidget>

namespace {

// The run sees the window only through this: the list, the job settings as they
// are at the moment of asking, the progress bar and the message boxes.
class FormRunHost : public RunHost
{
public:
    explicit FormRunHost(Form1 &form)
        : m_form(form)
    {
    }

    void reportError(const ErrorReport &report) override { m_form.prompt().reportError(report); }
    void inform(const QString &text) override { m_form.prompt().inform(ApplicationTitle(), text); }
    void pumpEvents() override { QCoreApplication::processEvents(); }
    // The bar's format replaces %p, %v and %m and has no escape for them; an
    // invisible zero-width space after each "%" keeps a book name's "%" as text.
    void setProgressCaption(const QString &caption) override
    {
        m_form.ProgressBar1->setFormat(QString(caption).replace(QLatin1Char('%'), QStringLiteral("%\u200B")));
    }
    void setProgressValue(int value) override { m_form.ProgressBar1->setValue(value); }
    void setBusy(bool busy) override { m_form.setBusy(busy); }
    // A run stopped by a signal ends the program: no message waits for an answer.
    void runFinished(const RunSummary &summary) override
    {
        if (!cancelRequested())
            inform(summary.message());
    }
    bool cancelRequested() override { return StopSignal() != 0; }
    int listCount() override { return m_form.ListView1->topLevelItemCount(); }
    QString listEntry(int position) override { return m_form.ListView1->topLevelItem(position - 1)->text(0); }
    JobSettings jobSettings() override { return m_form.currentJobSettings(); }

private:
    Form1 &m_form;
};

} // namespace

void Form1::PushButton1_Click()
{
    if (SavingNow)
        return;
    SavingNow = true;
    FormRunHost host(*this);
    ConversionRun run(host, m_appFolder, workFolder());
    m_run = &run;
    const auto done = qScopeGuard([this] {
        m_run = nullptr;
        SavingNow = false;
    });
    run.run();
}

void Form1::abandonRun()
{
    if (m_run)
        m_run->abandon();
}
