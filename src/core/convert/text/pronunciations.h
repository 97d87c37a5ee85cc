// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The user's own words: names and words every engine gets wrong, said as the
// user writes them. A plain UTF-8 file, one "written = spoken" a line, "#" for
// comments, optional "[fr]"-style sections for one language (lines before any
// section apply to every language). Whole words only; a written form without
// capitals matches any case, one with capitals only itself.
class Pronunciations
{
public:
    // The list read from the file, and one problem a line for the lines skipped
    // ("line 3: no \"=\""); a file that cannot be used at all says why in
    // unusable ("PATH is not UTF-8 text, ..."). A missing file is an empty list
    // and no problem.
    static Pronunciations read(const QString &path, QStringList *problems, QString *unusable);
    static Pronunciations fromText(const QString &text, QStringList *problems);
    // The list a run uses: file, or the one beside the settings when file is
    // empty; what cannot be used is said in unused, one line a problem.
    static Pronunciations readForRun(const QString &file, QString *unused);

    bool isEmpty() const { return m_sections.isEmpty(); }
    // The text with the words of the list said as the user says them, for a book in
    // this language ("fr", "fr-CA"; empty for none declared).
    QString apply(const QString &text, const QString &language) const;

    bool operator==(const Pronunciations &other) const { return m_source == other.m_source; }

private:
    // The entries of one section, ready to look up: the list is read once a run
    // and applied to every paragraph.
    struct Section
    {
        QHash<QString, QString> exact;                     // written forms with capitals
        QHash<QString, QString> anyCase;                   // written forms in small letters
        QList<QPair<QRegularExpression, QString>> phrases; // several words, or signs
    };
    const QString *lookUp(const Section *section, const QString &word) const;

    QHash<QString, Section> m_sections; // by language; "" for every language
    QString m_source;                   // what it was read from, to compare lists by
};

// Where the window's and narravox-convert's list lives: beside the settings.
QString DefaultPronunciationsFile();
