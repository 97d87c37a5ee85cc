// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/base/errorreport.h"

#include <QString>
#include <QStringList>
#include <QUrl>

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
    // False when the desktop has no program to open it with.
    virtual bool openExternal(const QUrl &url) = 0;

    // A failed step of a window procedure: the standard "Application Error" box.
    void reportError(const ErrorReport &report) override
    {
        show(QStringLiteral("Application Error"), report.text(), PromptIcon::Exclamation, PromptButtons::Ok);
    }

    void inform(const QString &title, const QString &text)
    {
        show(title, text, PromptIcon::None, PromptButtons::Ok);
    }
    // Opens the address, or, when nothing on the desktop can, says so and shows it.
    void openOrShow(const QString &title, const QUrl &url)
    {
        if (!openExternal(url))
            inform(title, QStringLiteral("No program on this computer could open\r\n\r\n") +
                              (url.isLocalFile() ? url.toLocalFile() : url.toString()) +
                              QStringLiteral("\r\n\r\nPlease open it yourself."));
    }
    bool askYesNo(const QString &title, const QString &text)
    {
        return show(title, text, PromptIcon::None, PromptButtons::YesNo) == PromptAnswer::Yes;
    }
};
