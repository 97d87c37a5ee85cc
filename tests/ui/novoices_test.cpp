// SPDX-License-Identifier: GPL-3.0-or-later
// A speech engine that cannot start (eSpeak NG without its data): start-up says
// so once, and the window starts with the other engine's voices. Runs in its own
// program because the engine reads its data once per process.
#include "support/recordingprompt.h"
#include "support/testenvironment.h"
#include "ui/form1.h"

#include <QComboBox>
#include <QDir>
#include <QTest>

class NoVoicesTest : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;

private slots:
    void initTestCase()
    {
        // A data folder without the engine's files.
        QVERIFY(QDir().mkpath(m_env.root() + QStringLiteral("/speech/espeak-ng-data")));
        qputenv("ESPEAK_DATA_PATH", (m_env.root() + QStringLiteral("/speech")).toUtf8());
    }

    void theOtherEnginesVoicesAreListed()
    {
        RecordingPrompt prompt;
        Form1 form(prompt, QStringLiteral(NARRAVOX_APP_DIR));
        QVERIFY(form.Form_Load());
        QCOMPARE(prompt.shown.size(), 1);
        QCOMPARE(prompt.shown.first().title, QStringLiteral("Narravox"));
        QVERIFY2(prompt.texts().first().startsWith(QStringLiteral("Some voices cannot be listed:")) &&
                     prompt.texts().first().contains(QStringLiteral("eSpeak NG")),
                 qPrintable(prompt.texts().first()));
        QVERIFY(form.Combo1->count() > 0);
        for (int i = 0; i < form.Combo1->count(); ++i)
            QVERIFY2(form.Combo1->itemData(i).toByteArray().startsWith("flite/"),
                     qPrintable(form.Combo1->itemText(i)));
    }
};

QTEST_MAIN(NoVoicesTest)
#include "novoices_test.moc"
