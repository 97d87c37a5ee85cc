// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/messageboxprompt.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <memory>
#include <utility>

PromptAnswer MessageBoxPrompt::show(const QString &title, const QString &text, PromptIcon icon,
                                    PromptButtons buttons)
{
    QMessageBox box(icon == PromptIcon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon, title, text,
                    buttons == PromptButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                    m_owner);
    // The texts separate paragraphs with bare carriage returns, which Qt would not break on.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    box.setText(shown);
    const int answer = box.exec();
    if (buttons == PromptButtons::Ok)
        return PromptAnswer::Ok;
    return answer == QMessageBox::Yes ? PromptAnswer::Yes : PromptAnswer::No;
}

QStringList MessageBoxPrompt::chooseFiles(const QString &title, const QString &filter)
{
    // No start folder is given, so the dialog opens where it was last.
    return QFileDialog::getOpenFileNames(m_owner, title, QString(), filter);
}

QString MessageBoxPrompt::chooseFolder(const QString &title, const QString &initialFolder)
{
    return QFileDialog::getExistingDirectory(m_owner, title, initialFolder);
}

void MessageBoxPrompt::openExternal(const QUrl &url, std::function<void(bool opened)> answered)
{
    // Qt reports success as soon as xdg-open starts, also when it then finds no
    // program for the address; its own answer says whether it opened it, and on a
    // loaded machine that answer can take seconds. It is waited for without
    // blocking the window.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        answered(QDesktopServices::openUrl(url));
        return;
    }
    auto *process = new QProcess;
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // One answer, whichever signal brings it.
    auto once = std::make_shared<std::function<void(bool)>>(std::move(answered));
    const auto answer = [once](bool opened) {
        if (*once)
            std::exchange(*once, nullptr)(opened);
    };
    QObject::connect(process, &QProcess::finished, process,
                     [process, answer](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         answer(status == QProcess::NormalExit && exitCode == 0);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, answer](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return; // a crash or a kill ends in finished as well
                         process->deleteLater();
                         answer(false);
                     });
    process->start(opener, {url.toString(QUrl::FullyEncoded)});
}
