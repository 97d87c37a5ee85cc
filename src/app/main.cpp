#include "ui/form1.h"
#include "ui/messageboxprompt.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    MessageBoxPrompt prompt;
    Form1 form(prompt);
    prompt.setOwner(&form);
    if (!form.Form_Load())
        return 1;
    form.show();
    return app.exec();
}
