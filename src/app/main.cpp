#include "core/base/stopsignal.h"
#include "ui/form1.h"
#include "ui/messageboxprompt.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    CatchStopSignals();
    MessageBoxPrompt prompt;
    Form1 form(prompt);
    prompt.setOwner(&form);
    if (!form.Form_Load())
        return 1;
    // SIGTERM or SIGINT ends the program as closing does; a run in progress sees the
    // signal itself, stops its children and removes its files first.
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, [&form] {
        if (StopSignal() != 0 && !form.SavingNow)
            QCoreApplication::exit(128 + StopSignal());
    });
    stopWatch.start(200);
    form.show();
    return app.exec();
}
