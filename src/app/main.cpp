// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/apptitle.h"
#include "core/base/stopsignal.h"
#include "core/base/workfolder.h"
#include "ui/form1.h"
#include "ui/messageboxprompt.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    // Before anything else loads: a file-size limit must make a write fail with a
    // reason, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    KeepLibrariesOutOfUnsafeTemp();
    // Answered before any window exists, so they work without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
            std::fputs(VersionText(QStringLiteral("narravox")).toLocal8Bit().constData(), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("Usage: narravox [--version] [BOOK...]\n"
                        "Turns MOBI, EPUB and FB2 e-books into MP3 audio books, in a window.\n"
                        "The books named, or the books in the folders named, are listed in it.\n"
                        "narravox-convert does the same from a terminal; see man narravox-convert.\n"
                        "Narravox is free software under the GPL-3.0-or-later licence: GNU GPL version 3\n"
                        "or later <https://gnu.org/licenses/gpl.html>. There is NO WARRANTY.\n");
            return 0;
        }
    }
    QApplication app(argc, argv);
    CatchStopSignals();
    MessageBoxPrompt prompt;
    Form1 form(prompt);
    prompt.setOwner(&form);
    if (!form.Form_Load())
        return 1;
    // Books the desktop opens with Narravox come as arguments; they are listed,
    // and nothing starts until the user says so.
    for (const QString &missing :
         form.ListBooksFromArguments(Form1::BooksFromArguments(app.arguments().mid(1))))
        std::fprintf(stderr, "narravox: %s: no such file or folder\n",
                     QFile::encodeName(missing).constData());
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
