// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/prompt.h"

#include <QList>
#include <QQueue>
#include <QUrl>

// Records every message box and dialog instead of showing it, and answers from
// queues the test fills (Yes/No questions default to No, dialogs to Cancel).
class RecordingPrompt : public Prompt
{
public:
    struct Shown
    {
        QString title;
        QString text;
        PromptIcon icon;
        PromptButtons buttons;
    };

    PromptAnswer show(const QString &title, const QString &text, PromptIcon icon,
                      PromptButtons buttons) override
    {
        shown.append({title, text, icon, buttons});
        if (buttons == PromptButtons::Ok)
            return PromptAnswer::Ok;
        return answers.isEmpty() ? PromptAnswer::No : answers.dequeue();
    }
    QStringList chooseFiles(const QString &title, const QString &filter) override
    {
        dialogTitles << title;
        lastFilter = filter;
        return fileChoices.isEmpty() ? QStringList() : fileChoices.dequeue();
    }
    QString chooseFolder(const QString &title, const QString &initialFolder) override
    {
        dialogTitles << title;
        initialFolders << initialFolder;
        return folderChoices.isEmpty() ? QString() : folderChoices.dequeue();
    }
    void openExternal(const QUrl &url, std::function<void(bool opened)> answered) override
    {
        opened << url;
        answered(desktopOpens);
    }

    QStringList texts() const
    {
        QStringList result;
        for (const Shown &s : shown)
            result << s.text;
        return result;
    }

    QList<Shown> shown;
    QQueue<PromptAnswer> answers;
    QQueue<QStringList> fileChoices;
    QQueue<QString> folderChoices;
    QStringList dialogTitles;
    QStringList initialFolders;
    QString lastFilter;
    QList<QUrl> opened;
    bool desktopOpens = true;
};
