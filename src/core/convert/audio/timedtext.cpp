// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/audio/timedtext.h"

#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Hours, minutes, seconds and milliseconds; `comma` for SubRip.
QByteArray clockTime(double seconds, bool comma)
{
    // Negative times count as zero, and the hours are not wrapped. For example, 3725.4567 s rounds
    // to 3725457 ms and gives 01:02:05,457 (or 01:02:05.457 without `comma`).
    const qint64 ms = std::llround(std::max(0.0, seconds) * 1000);
    return QStringLiteral("%1:%2:%3%4%5")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(comma ? QLatin1Char(',') : QLatin1Char('.'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'))
        .toLatin1();
}

// LRC's [mm:ss.xx]: minutes run on past an hour, as LRC players read them.
QByteArray lrcTime(double seconds)
{
    // Centiseconds, rounded. For example, 3725.456 s gives 372546 cs, which is 62 minutes, 5
    // seconds and 46 hundredths: "62:05.46".
    const qint64 cs = std::llround(std::max(0.0, seconds) * 100);
    return QStringLiteral("%1:%2.%3")
        .arg(cs / 6000, 2, 10, QLatin1Char('0'))
        .arg(cs / 100 % 60, 2, 10, QLatin1Char('0'))
        .arg(cs % 100, 2, 10, QLatin1Char('0'))
        .toLatin1();
}

// On one line, without what would end a cue or a tag early.
QString oneLine(const QString &text)
{
    // Every run of whitespace, line breaks included, becomes one space, and the ends are trimmed.
    // A newline in the text can then neither end an SRT or VTT cue nor start a new LRC line.
    return text.simplified();
}

} // namespace

std::optional<TimedTextFormat> ParseTimedTextFormat(const QString &text)
{
    // Trimmed and lowercased, so " SRT " is read as Srt.
    const QString name = text.trimmed().toLower();
    if (name == QLatin1String("lrc"))
        return TimedTextFormat::Lrc;
    if (name == QLatin1String("srt"))
        return TimedTextFormat::Srt;
    if (name == QLatin1String("vtt"))
        return TimedTextFormat::Vtt;
    if (name == QLatin1String("none") || name == QLatin1String("off"))
        return TimedTextFormat::None;
    return std::nullopt;
}

QString TimedTextName(TimedTextFormat format)
{
    switch (format) {
    case TimedTextFormat::Lrc:
        return QStringLiteral("lrc");
    case TimedTextFormat::Srt:
        return QStringLiteral("srt");
    case TimedTextFormat::Vtt:
        return QStringLiteral("vtt");
    case TimedTextFormat::None:
        break;
    }
    // None, or a value outside the enum, leaves the switch and gives "none".
    return QStringLiteral("none");
}

QString TimedTextExtension(TimedTextFormat format)
{
    return format == TimedTextFormat::None ? QString() : QLatin1Char('.') + TimedTextName(format);
}

QList<TimedLine> LinesBetween(const QList<TimedLine> &lines, double from, double to)
{
    QList<TimedLine> kept;
    for (const TimedLine &line : lines) {
        // A line belongs to [from, to): one starting exactly at `to` goes to the next file. Its
        // end is cut at `to`. With from 60 and to 120, a line from 118 to 125 becomes 58 to 60.
        if (line.start >= from && line.start < to)
            kept.append({line.start - from, std::min(line.end, to) - from, line.text});
    }
    return kept;
}

QByteArray TimedText(TimedTextFormat format, const TimedTextFile &file)
{
    QByteArray text;
    // A cue lasts at least a moment, and never past the next one's start.
    const auto endOf = [&](qsizetype i) {
        const TimedLine &line = file.lines[i];
        double end = std::max(line.end, line.start + 0.1);
        if (i + 1 < file.lines.size())
            end = std::min(end, std::max(line.start, file.lines[i + 1].start));
        return end;
    };
    switch (format) {
    case TimedTextFormat::None:
        break;
    case TimedTextFormat::Lrc:
        if (!oneLine(file.title).isEmpty())
            text += "[ti:" + oneLine(file.title).toUtf8() + "]\n";
        if (!oneLine(file.author).isEmpty())
            text += "[ar:" + oneLine(file.author).toUtf8() + "]\n";
        // chopped(3) drops ".xx", so the length is minutes and seconds: "62:05.46" gives "62:05".
        text += "[length:" + lrcTime(file.seconds).chopped(3) + "]\n";
        text += "[re:Narravox]\n";
        // LRC lines carry only a start; the end is not used.
        for (const TimedLine &line : file.lines)
            text += "[" + lrcTime(line.start) + "]" + oneLine(line.text).toUtf8() + "\n";
        break;
    case TimedTextFormat::Srt:
        for (qsizetype i = 0; i < file.lines.size(); ++i) {
            // Cues are numbered from 1, with a comma before the milliseconds, and a blank line
            // ends each cue.
            text += QByteArray::number(i + 1) + "\n" + clockTime(file.lines[i].start, true) + " --> " +
                    clockTime(endOf(i), true) + "\n" + oneLine(file.lines[i].text).toUtf8() + "\n\n";
        }
        break;
    case TimedTextFormat::Vtt:
        // The header and its blank line come before the first cue; times here use a period.
        text += "WEBVTT\n\n";
        for (qsizetype i = 0; i < file.lines.size(); ++i) {
            // Cue text is markup: its own ampersands and angle brackets are escaped.
            QString cue = oneLine(file.lines[i].text);
            // The ampersand goes first, so the "&" of a later "&lt;" is not escaped again.
            cue.replace(QLatin1Char('&'), QLatin1String("&amp;"))
                .replace(QLatin1Char('<'), QLatin1String("&lt;"))
                .replace(QLatin1Char('>'), QLatin1String("&gt;"));
            text += clockTime(file.lines[i].start, false) + " --> " + clockTime(endOf(i), false) + "\n" +
                    cue.toUtf8() + "\n\n";
        }
        break;
    }
    return text;
}

Result<void> WriteTimedText(const QString &path, TimedTextFormat format, const TimedTextFile &file)
{
    // Made anew and renamed over the old name, so a link put there is replaced,
    // never written through.
    const QFileInfo target(path);
    // The temporary file is made in the target's own folder, so the rename stays on one file
    // system.
    QTemporaryFile out(target.absolutePath() + QStringLiteral("/.nvx-text-XXXXXX"));
    const QByteArray text = TimedText(format, file);
    // Synced before the rename, so the name never points at contents not yet on disk.
    if (!out.open() || out.write(text) != text.size() || !out.flush() || ::fsync(out.handle()) != 0)
        return Failed(
            QStringLiteral("the timed text %1 could not be written (%2)").arg(path, out.errorString()));
    // umask can only be read by setting it, so it is put back at once. The file then gets the mode
    // a newly made file would have: with umask 022, 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(out.handle(), 0666 & ~mask);
    // rename() replaces whatever is at `path` in one step; errno is read right after it fails.
    if (::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return Failed(QStringLiteral("the timed text %1 could not be written (%2)")
                          .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    // Only now is autoremove turned off. Every earlier return leaves the temporary file to be
    // removed by its destructor.
    out.setAutoRemove(false);
    return {};
}
