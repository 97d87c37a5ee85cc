// SPDX-License-Identifier: GPL-3.0-or-later
// The process runner, with real programs.
#include "core/base/shellandwait.h"
#include "support/fixtures.h"
#include "support/recordingcontext.h"
#include "support/testenvironment.h"

#include <QFile>
#include <QTest>

// Runs real programs through /bin/sh and checks exit codes, arguments, the last line of standard
// error, and a program that cannot start.
class ShellAndWaitTest : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;
    RecordingContext m_context;

private slots:
    // A fresh context for each slot, so reports from one slot never show up in another.
    void init() { m_context = RecordingContext(); }

    void processExitCodes_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("success") << "exit 0" << 0;
        QTest::newRow("failure") << "exit 3" << 3;
        // The 0.35 s sleep shows ShellAndWait returns only after the program ends, with its real
        // exit code.
        QTest::newRow("a slow program is waited for") << "sleep 0.35; exit 7" << 7;
    }
    void processExitCodes()
    {
        QFETCH(QString, script);
        QFETCH(int, exitCode);
        QCOMPARE(ShellAndWait(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, m_context).exitCode,
                 exitCode);
    }

    void processArgumentsReachTheProgramWhole()
    {
        // The argument is full of shell syntax. It goes to the script as $1 and is written with
        // printf, so it must arrive whole and nothing in it may run.
        const QString odd = m_env.root() + QStringLiteral("/it's a \"book\" $(touch pwned) ; rm -rf x.mobi");
        const ProcessOutcome outcome = ShellAndWait(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("printf '%s' \"$1\" > \"$2\"; echo 'last words' >&2"),
             QStringLiteral("sh"), odd, m_env.root() + QStringLiteral("/args.txt")},
            m_context);
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(Fixtures::readText(m_env.root() + QStringLiteral("/args.txt")), odd);
        // lastErrorLine holds the last line the program wrote to standard error.
        QCOMPARE(outcome.lastErrorLine, QStringLiteral("last words"));
        QVERIFY(!QFile::exists(QStringLiteral("pwned")));
    }

    void processThatCannotStart()
    {
        const ProcessOutcome outcome =
            ShellAndWait(m_env.root() + QStringLiteral("/no-such-program"), {}, m_context);
        // A program that cannot start sets startFailed and a negative exit code, and sends no
        // report to the context.
        QVERIFY(outcome.startFailed);
        QVERIFY(outcome.exitCode < 0);
        QVERIFY(m_context.reports.isEmpty());
    }
};

QTEST_GUILESS_MAIN(ShellAndWaitTest)
#include "shellandwait_test.moc"
