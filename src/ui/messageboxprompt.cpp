// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/messageboxprompt.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>

namespace {

// xdg-open answers at once when it finds no program; one that opens the
// address may stay until that program ends.
constexpr int kOpenerAnswerMs = 3000;

} // namespace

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

bool MessageBoxPrompt::openExternal(const QUrl &url)
{
    // Qt reports success as soon as xdg-open starts, also when it then finds no
    // program for the address; its own answer says whether it opened it.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return QDesktopServices::openUrl(url);
    auto *process = new QProcess;
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start(opener, {url.toString(QUrl::FullyEncoded)});
    if (!process->waitForStarted(kOpenerAnswerMs)) {
        delete process;
        return false;
    }
    if (process->waitForFinished(kOpenerAnswerMs))
        return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    return true; // still running: it handed the address to a program that stays open
}
