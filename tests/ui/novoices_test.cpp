// SPDX-License-Identifier: GPL-3.0-or-later
// A speech engine that cannot start: start-up says so and the program ends.
// Runs in its own program because the engine reads its data once per process.
#include "support/recordingprompt.h"
#include "support/testenvironment.h"
#include "ui/form1.h"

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

    void startUpEndsWithTheMessage()
    {
        RecordingPrompt prompt;
        Form1 form(prompt, QStringLiteral(NARRAVOX_APP_DIR));
        QVERIFY(!form.Form_Load());
        QCOMPARE(prompt.texts(),
                 QStringList{QStringLiteral(
                     "No voices found within the eSpeak NG voice data or the Flite voice folder.")});
        QCOMPARE(prompt.shown.first().title, QStringLiteral("Narravox"));
    }
};

QTEST_MAIN(NoVoicesTest)
#include "novoices_test.moc"
