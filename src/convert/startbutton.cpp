// The Start button: the conversion run driven from the main window. GUI thread.
#include "../app/apptitle.h"
#include "../app/form1.h"
#include "conversionrun.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTreeWidget>

namespace {

// The run sees the window only through this: the list, the job settings as they
// are at the moment of asking, and the progress bar.
class FormRunHost : public RunHost
{
public:
    explicit FormRunHost(Form1 &form)
        : m_form(form)
    {
    }

    Prompt &prompt() override { return m_form.prompt(); }
    QString title() override { return ApplicationTitle(); }
    void setProgressCaption(const QString &caption) override { m_form.ProgressBar1->setFormat(caption); }
    void setProgressValue(int value) override { m_form.ProgressBar1->setValue(value); }
    void setBusy(bool busy) override { m_form.setBusy(busy); }
    int listCount() override { return m_form.ListView1->topLevelItemCount(); }
    QString listEntry(int position) override { return m_form.ListView1->topLevelItem(position - 1)->text(0); }
    SpeechChoice speechChoice() override { return m_form.currentSpeechChoice(); }
    QString bitRateText() override { return m_form.Combo2->currentText(); }
    bool option1() override { return m_form.Option1->isChecked(); }
    bool option2() override { return m_form.Option2->isChecked(); }
    QString outputFolderText() override { return m_form.Text1->text(); }
    QString appFolder() override { return m_form.appFolder(); }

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
    RunConversion(host);
    SavingNow = false;
}
