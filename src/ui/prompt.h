// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/errorreport.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

enum class PromptIcon { None, Exclamation };
enum class PromptButtons { Ok, YesNo };
enum class PromptAnswer { Ok, Yes, No };

// Every message box and dialog of the application, and every hand-over to the
// desktop (opening a folder or a web page), goes through this one interface, so the
// window shows real dialogs while tests record the questions and answer them.
class Prompt : public ErrorSink
{
public:
    virtual ~Prompt() = default;
    virtual PromptAnswer show(const QString &title, const QString &text, PromptIcon icon,
                              PromptButtons buttons) = 0;
    // Full paths of the chosen files; empty after Cancel.
    virtual QStringList chooseFiles(const QString &title, const QString &filter) = 0;
    // The chosen folder; empty after Cancel.
    virtual QString chooseFolder(const QString &title, const QString &initialFolder) = 0;
    // Hands the address to the desktop and returns at once; answered is called,
    // on this thread and once, with false when the desktop found no program to open
    // it with. It may come long after (the opener takes its time), or never, when
    // the program that opened the address stays.
    virtual void openExternal(const QUrl &url, std::function<void(bool opened)> answered) = 0;

    // A failed step of a window procedure: the standard "Application Error" box.
    void reportError(const ErrorReport &report) override
    {
        show(QStringLiteral("Application Error"), report.text(), PromptIcon::Exclamation, PromptButtons::Ok);
    }

    void inform(const QString &title, const QString &text)
    {
        show(title, text, PromptIcon::None, PromptButtons::Ok);
    }
    // Opens the address, or, when nothing on the desktop can, says so and shows
    // it, whenever the desktop's answer comes; the window goes on meanwhile.
    void openOrShow(const QString &title, const QUrl &url)
    {
        openExternal(url, [this, title, url](bool opened) {
            if (!opened)
                inform(title, QStringLiteral("No program on this computer could open\r\n\r\n") +
                                  (url.isLocalFile() ? url.toLocalFile() : url.toString()) +
                                  QStringLiteral("\r\n\r\nPlease open it yourself."));
        });
    }
    bool askYesNo(const QString &title, const QString &text)
    {
        return show(title, text, PromptIcon::None, PromptButtons::YesNo) == PromptAnswer::Yes;
    }
};
