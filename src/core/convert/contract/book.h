// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/convert/contract/converter.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The book as a converter hands it over (the files and markup are described in
// converter.h), and the table of the formats Narravox reads. A new input format
// is a converter program and one row in InputFormats().

// One kind of book Narravox reads.
struct InputFormat
{
    QString name;         // "MOBI"
    QStringList patterns; // the file names it goes by: "*.mobi", ...
    QString converter;    // the program in the application's folder that converts it
};

// Every input format, the first taking any book whose name no format claims
// (its converter then says what is wrong with it).
const QList<InputFormat> &InputFormats();
// The format a book's file name claims.
const InputFormat &InputFormatOf(const QString &bookPath);
// Every pattern of every format, "*.mobi *.azw3 ...", as file dialogs take them.
QString ReadableBookPatterns();
// The name a converter takes when it is copied into a run's folder; its output
// folder there is named after the converter itself.
QString ConverterCopyName(const InputFormat &format);

// The files a converter writes for a book into its output folder.
struct ConvertedBook
{
    QString html;
    QString metadata;
    QString cover;

    static ConvertedBook of(const QString &bookPath, const QString &outputFolder);
};

// What the book says about itself, as the converter wrote it beside its HTML.
struct BookMetadata
{
    QString title;
    QString author;
    QString publisher;
    QString date;        // as the book has it: "2008-06-27T04:00:00+00:00", "1865"
    QString language;    // "en", "en-us"
    QByteArray cover;    // image bytes (JPEG, PNG or GIF); empty without a cover
    QStringList missing; // parts of the book its converter could not read
    QString series;      // the series it belongs to, and its place there ("2", "2.0")
    QString seriesIndex;
    QStringList subjects; // what it is about, as the book names it
    QString narrator;     // who reads the made book: the run's, not the book's

    // Missing files give empty items.
    static BookMetadata read(const ConvertedBook &book);
};
