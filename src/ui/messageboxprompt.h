// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/prompt.h"

class QWidget;

// The real message boxes, modal over the main window.
class MessageBoxPrompt : public Prompt
{
public:
    // Records the widget the boxes and dialogs are shown over; nothing else happens here, and
    // until it is called the owner stays null.
    void setOwner(QWidget *owner) { m_owner = owner; }
    PromptAnswer show(const QString &title, const QString &text, PromptIcon icon,
                      PromptButtons buttons) override;
    QStringList chooseFiles(const QString &title, const QString &filter) override;
    QString chooseFolder(const QString &title, const QString &initialFolder) override;
    void openExternal(const QUrl &url, std::function<void(bool opened)> answered) override;

private:
    // Null until setOwner is called.
    QWidget *m_owner = nullptr;
};
