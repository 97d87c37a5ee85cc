// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/settingsstore.h"
#include "support/testenvironment.h"

#include <QTest>

using namespace SettingsStore;

// Tests reading and saving settings and turning setting text into numbers and booleans. init
// clears the stored settings before every slot, so no value carries over from one slot to the
// next.
class SettingsStoreTest : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;

private slots:
    void init() { m_env.clearSettings(); }

    void absentKeyGivesDefault()
    {
        // An absent key gives the default passed in, or an empty string when none is passed.
        QCOMPARE(GetSetting(QStringLiteral("Volume Level"), QStringLiteral("100")), QStringLiteral("100"));
        QCOMPARE(GetSetting(QStringLiteral("LastFolder")), QString());
    }

    void storedUnderKeltaroNarravox()
    {
        QVERIFY(SaveSetting(QStringLiteral("kbps"), QStringLiteral("64 kbps")).ok());
        QCOMPARE(GetSetting(QStringLiteral("kbps"), QStringLiteral("128 kbps")), QStringLiteral("64 kbps"));
        // The value is read back through QSettings directly: INI format, user scope, with
        // organization and application both "Keltaro", under the group "Narravox".
        QSettings raw(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Keltaro"),
                      QStringLiteral("Keltaro"));
        QCOMPARE(raw.value(QStringLiteral("Narravox/kbps")).toString(), QStringLiteral("64 kbps"));
    }

    void wholeNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("plain") << "55" << 55;
        // A fraction is rounded, so 55.6 gives 56.
        QTest::newRow("fraction rounds up") << "55.6" << 56;
        QTest::newRow("negative") << "-3" << -3;
        QTest::newRow("not a number") << "abc" << 0;
        QTest::newRow("empty") << "" << 0;
        // Only the leading number of a text counts: "128 kbps" gives 128. Leading blanks are
        // skipped, and an exponent is read, so "1e2" gives 100.
        QTest::newRow("leading number of a text") << "128 kbps" << 128;
        QTest::newRow("blanks first") << "  7" << 7;
        QTest::newRow("exponent") << "1e2" << 100;
    }
    void wholeNumbers()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(ToWholeNumber(text).value(), expected);
    }

    void booleans_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("True") << "True" << true;
        QTest::newRow("False") << "False" << false;
        QTest::newRow("lower case") << "true" << true;
        QTest::newRow("one") << "1" << true;
        QTest::newRow("zero") << "0" << false;
        // Any nonzero number counts as true, -1 included.
        QTest::newRow("minus one") << "-1" << true;
    }
    void booleans()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(ToBoolean(text).value(), expected);
        // FromBoolean's text must read back as the same value through ToBoolean.
        QCOMPARE(ToBoolean(FromBoolean(expected)).value(), expected);
    }

    void notABooleanFails()
    {
        // Text that is no boolean fails with "Type mismatch"; "1e10" is past the int range and
        // fails with "Overflow".
        QCOMPARE(ToBoolean(QStringLiteral("maybe")).reason(), QStringLiteral("Type mismatch"));
        QCOMPARE(ToWholeNumber(QStringLiteral("1e10")).reason(), QStringLiteral("Overflow"));
    }
};

QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "settingsstore_test.moc"
