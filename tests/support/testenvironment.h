// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

// Points the settings store, TEMP and the desktop folder at a fresh temporary
// folder, so a test never reads or writes the user's own. Call before the first
// settings access of the test program.
class TestEnvironment
{
public:
    TestEnvironment()
    {
        qputenv("XDG_CONFIG_HOME", m_root.filePath(QStringLiteral("config")).toUtf8());
        qputenv("HOME", m_root.path().toUtf8());
        qputenv("XDG_DATA_HOME", m_root.filePath(QStringLiteral("data")).toUtf8());
        qputenv("TEMP", tempFolder().toUtf8());
        QDir().mkpath(tempFolder());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           m_root.filePath(QStringLiteral("config")));
    }

    QString root() const { return m_root.path(); }
    QString tempFolder() const { return m_root.filePath(QStringLiteral("temp")); }

    // Empties the settings store between test functions.
    void clearSettings()
    {
        QSettings store(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Keltaro"),
                        QStringLiteral("Keltaro"));
        store.clear();
        store.sync();
    }

private:
    QTemporaryDir m_root;
};
