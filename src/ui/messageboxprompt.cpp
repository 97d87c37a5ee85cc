#include "ui/messageboxprompt.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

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
    return QDesktopServices::openUrl(url);
}
