// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/audio/booktags.h"

#include "core/convert/audio/mp3join.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <taglib/attachedpictureframe.h>
#include <taglib/chapterframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <unistd.h>

namespace {

// Converts through a UTF-8 std::string, so any character a QString holds reaches TagLib unchanged.
TagLib::String tagText(const QString &text)
{
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

// ID3's TLAN wants ISO 639-2; books give ISO 639-1, sometimes with a country.
QString iso639_2(const QString &language)
{
    static const QHash<QString, QString> codes = {
        {QStringLiteral("en"), QStringLiteral("eng")}, {QStringLiteral("fr"), QStringLiteral("fra")},
        {QStringLiteral("de"), QStringLiteral("deu")}, {QStringLiteral("es"), QStringLiteral("spa")},
        {QStringLiteral("it"), QStringLiteral("ita")}, {QStringLiteral("pt"), QStringLiteral("por")},
        {QStringLiteral("nl"), QStringLiteral("nld")}, {QStringLiteral("fi"), QStringLiteral("fin")},
        {QStringLiteral("sv"), QStringLiteral("swe")}, {QStringLiteral("da"), QStringLiteral("dan")},
        {QStringLiteral("no"), QStringLiteral("nor")}, {QStringLiteral("pl"), QStringLiteral("pol")},
        {QStringLiteral("ru"), QStringLiteral("rus")}, {QStringLiteral("cs"), QStringLiteral("ces")},
        {QStringLiteral("el"), QStringLiteral("ell")}, {QStringLiteral("la"), QStringLiteral("lat")},
        {QStringLiteral("sa"), QStringLiteral("san")}, {QStringLiteral("zh"), QStringLiteral("zho")},
        {QStringLiteral("ja"), QStringLiteral("jpn")}, {QStringLiteral("hu"), QStringLiteral("hun")},
    };
    // Only the part before the first '-' or '_' counts: "en-GB" and "EN_us" give "en", which maps
    // to "eng". A three-letter base passes as it is. A base missing from the table gives an empty
    // string, so setText writes no TLAN.
    const QString base = language.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
    return base.size() == 3 ? base : codes.value(base);
}

// Recognises the image by its first bytes; any other format gives an empty type, and the cover is
// then left out.
QString imageType(const QByteArray &image)
{
    if (image.startsWith("\xFF\xD8"))
        return QStringLiteral("image/jpeg");
    if (image.startsWith("\x89PNG"))
        return QStringLiteral("image/png");
    if (image.startsWith("GIF8"))
        return QStringLiteral("image/gif");
    return QString();
}

// A blank value returns before anything is removed, so a frame the file already holds stays as it
// was. Otherwise every frame of that id is replaced by one UTF-16 frame.
void setText(TagLib::ID3v2::Tag &tag, const char *id, const QString &value)
{
    if (value.trimmed().isEmpty())
        return;
    tag.removeFrames(id);
    auto *frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF16);
    frame->setText(tagText(value.trimmed()));
    tag.addFrame(frame);
}

// Unlike setText, the old TXXX frame with this description is removed first, so a blank value
// clears it.
void setUserText(TagLib::ID3v2::Tag &tag, const char *description, const QString &value)
{
    if (auto *old = TagLib::ID3v2::UserTextIdentificationFrame::find(&tag, description))
        tag.removeFrame(old);
    if (value.trimmed().isEmpty())
        return;
    auto *frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF16);
    frame->setDescription(description);
    frame->setText(tagText(value.trimmed()));
    tag.addFrame(frame);
}

} // namespace

qint64 Id3TagSize(const QString &mp3)
{
    QFile file(mp3);
    // Only the 10-byte ID3v2 header is read. A file that cannot be opened counts as having no tag.
    return file.open(QIODevice::ReadOnly) ? Id3v2TagSize(file.read(10)) : 0;
}

qint64 Id3TagSize(int descriptor)
{
    char header[10];
    // pread reads at offset 0 without moving the descriptor's position. A short read passes only
    // the bytes it got, and an error or an empty file gives 0.
    const ssize_t got = ::pread(descriptor, header, sizeof header, 0);
    return got > 0 ? Id3v2TagSize(QByteArray(header, int(got))) : 0;
}

QList<BookChapter> ReadBookChapters(const QString &mp3)
{
    QList<BookChapter> chapters;
    // false: the audio properties are not read, only the tags.
    TagLib::MPEG::File file(QFile::encodeName(mp3).constData(), false);
    TagLib::ID3v2::Tag *tag = file.isValid() ? file.ID3v2Tag() : nullptr;
    if (!tag)
        return chapters;
    // Only the first top-level table counts (see the break below).
    for (TagLib::ID3v2::Frame *frame : tag->frameList("CTOC")) {
        auto *toc = dynamic_cast<TagLib::ID3v2::TableOfContentsFrame *>(frame);
        if (!toc || !toc->isTopLevel())
            continue;
        // Entries are chapters, or tables of chapters (past 255 of them).
        const std::function<void(const TagLib::ID3v2::TableOfContentsFrame *, int)> read =
            [&](const TagLib::ID3v2::TableOfContentsFrame *table, int depth) {
                for (const TagLib::ByteVector &id : table->childElements()) {
                    // An id that names neither a chapter nor a table, or a table below the second
                    // level, is skipped. The depth bound also stops a table that names itself from
                    // recursing forever.
                    if (auto *chapter = TagLib::ID3v2::ChapterFrame::findByElementID(tag, id)) {
                        const TagLib::ID3v2::FrameList titles = chapter->embeddedFrameList("TIT2");
                        // A chapter without a TIT2 gets an empty title. to8Bit(true) gives UTF-8,
                        // and the start is stored in milliseconds, so 90500 becomes 90.5 seconds.
                        chapters.append({titles.isEmpty() ? QString()
                                                          : QString::fromStdString(
                                                                titles.front()->toString().to8Bit(true)),
                                         chapter->startTime() / 1000.0});
                    } else if (auto *inner = TagLib::ID3v2::TableOfContentsFrame::findByElementID(tag, id);
                               inner && depth < 2) {
                        read(inner, depth + 1);
                    }
                }
            };
        read(toc, 0);
        break;
    }
    return chapters;
}

Result<void> WriteBookTags(const QString &mp3, const BookMetadata &metadata, const QString &fallbackTitle,
                           const QList<BookChapter> &chapters, double totalSeconds)
{
    QFile file(mp3);
    // ExistingOnly: a missing file is an error, not a new empty file. The QFile closes its
    // descriptor when this returns.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return Failed(QStringLiteral("the MP3 file %1 could not be read for its tags").arg(mp3));
    return WriteBookTags(file.handle(), mp3, metadata, fallbackTitle, chapters, totalSeconds);
}

Result<void> WriteBookTags(int descriptor, const QString &mp3, const BookMetadata &metadata,
                           const QString &fallbackTitle, const QList<BookChapter> &chapters,
                           double totalSeconds, const BookTrack *track)
{
    // TagLib closes the stream it is given, so it gets a copy of the descriptor.
    const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return Failed(QStringLiteral("the MP3 file %1 could not be read for its tags").arg(mp3));
    // false: the stream is opened for writing as well as reading.
    TagLib::FileStream stream(copy, false);
    if (!stream.isOpen()) {
        ::close(copy); // the stream takes the descriptor only once it has opened it
        return Failed(QStringLiteral("the MP3 file %1 could not be read for its tags").arg(mp3));
    }
    // false again skips the audio properties. An invalid file returns here, and the stream closes
    // the copy.
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid())
        return Failed(QStringLiteral("the MP3 file %1 could not be read for its tags").arg(mp3));
    // true creates an empty ID3v2 tag when the file has none.
    TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
    const QString title = metadata.title.trimmed().isEmpty() ? fallbackTitle : metadata.title;
    // With a track that has a title, TIT2 is the track's and TALB stays the book's.
    setText(*tag, "TIT2", track && !track->title.trimmed().isEmpty() ? track->title : title);
    setText(*tag, "TALB", title);
    // Track 3 of 12 is written as "3/12".
    if (track)
        setText(*tag, "TRCK", QStringLiteral("%1/%2").arg(track->number).arg(track->count));
    setText(*tag, "TPE1", metadata.author);
    setText(*tag, "TPE2", metadata.author);
    setText(*tag, "TPUB", metadata.publisher);
    // The book's subjects follow the kind of file it is. Version 2.3 holds one
    // genre text, which players split at "; " (TagLib would join several values
    // with blanks).
    setText(*tag, "TCON",
            (QStringList{QStringLiteral("Audiobook")} + metadata.subjects).join(QStringLiteral("; ")));
    // The first standalone four-digit group is taken: "2019-05-01" gives "2019". A date without
    // one leaves any old year in place.
    const QRegularExpressionMatch year =
        QRegularExpression(QStringLiteral("\\b(\\d{4})\\b")).match(metadata.date);
    if (year.hasMatch())
        setText(*tag, "TDRC", year.captured(1)); // written as TYER in version 2.3
    setText(*tag, "TLAN", iso639_2(metadata.language));
    // Audiobook players read the narrator from the composer.
    setText(*tag, "TCOM", metadata.narrator);
    if (totalSeconds > 0)
        setText(*tag, "TLEN", QString::number(qint64(totalSeconds * 1000 + 0.5)));
    // The series as Audible's files carry it, which audiobook servers and
    // players read ("2.0" from calibre is 2).
    setUserText(*tag, "SERIES", metadata.series);
    if (!metadata.series.trimmed().isEmpty()) {
        bool number = false;
        // A numeric index is printed with up to 12 significant digits, so "2.0" gives "2" and
        // "1.5" stays "1.5". A negative, huge or non-numeric index is written as the text it was.
        const double index = metadata.seriesIndex.trimmed().toDouble(&number);
        setUserText(*tag, "SERIES-PART",
                    number && index >= 0 && index < 1e9 ? QString::number(index, 'g', 12)
                                                        : metadata.seriesIndex);
    }
    const QString type = imageType(metadata.cover);
    // An unrecognised or empty cover leaves the file's old pictures alone; a recognised one
    // replaces them all.
    if (!type.isEmpty()) {
        tag->removeFrames("APIC");
        auto *picture = new TagLib::ID3v2::AttachedPictureFrame;
        picture->setMimeType(tagText(type));
        picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        picture->setPicture(TagLib::ByteVector(metadata.cover.constData(), uint(metadata.cover.size())));
        tag->addFrame(picture);
    }
    // Old chapters always go, so writing with an empty list removes them.
    tag->removeFrames("CHAP");
    tag->removeFrames("CTOC");
    if (!chapters.isEmpty()) {
        // A table of contents holds at most 255 entries (its count is one byte):
        // more chapters go into tables of 255 under the top-level one.
        constexpr int kPerTable = 255;
        QList<BookChapter> ordered = chapters;
        // A stable sort, so chapters with the same start keep the order they came in.
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const BookChapter &a, const BookChapter &b) { return a.seconds < b.seconds; });
        auto *toc = new TagLib::ID3v2::TableOfContentsFrame("toc");
        toc->setIsTopLevel(true);
        toc->setIsOrdered(true);
        // A negative time counts as 0, and the result is rounded to the nearest millisecond.
        const auto milliseconds = [](double seconds) { return uint(std::max(0.0, seconds) * 1000 + 0.5); };
        TagLib::ID3v2::TableOfContentsFrame *table = toc;
        for (int i = 0; i < ordered.size(); ++i) {
            // With more than 255 chapters, every chapter goes into a sub-table. For 600 chapters,
            // "toc0" holds 0–254, "toc1" 255–509 and "toc2" 510–599, and the top-level table lists
            // those three. With 255 or fewer, the chapters sit directly under "toc".
            if (ordered.size() > kPerTable && i % kPerTable == 0) {
                const TagLib::ByteVector tableId(
                    QByteArray("toc" + QByteArray::number(i / kPerTable)).constData());
                table = new TagLib::ID3v2::TableOfContentsFrame(tableId);
                table->setIsOrdered(true);
                tag->addFrame(table);
                toc->addChildElement(tableId);
            }
            // Ids follow the sorted position: "chp0", "chp1", and so on.
            const TagLib::ByteVector id(QByteArray("chp" + QByteArray::number(i)).constData());
            const double end =
                i + 1 < ordered.size() ? ordered[i + 1].seconds : std::max(totalSeconds, ordered[i].seconds);
            auto *chapterTitle = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF16);
            chapterTitle->setText(tagText(ordered[i].title));
            TagLib::ID3v2::FrameList embedded;
            embedded.append(chapterTitle);
            auto *chapter = new TagLib::ID3v2::ChapterFrame(
                id, milliseconds(ordered[i].seconds), milliseconds(end), 0xFFFFFFFF, 0xFFFFFFFF, embedded);
            tag->addFrame(chapter);
            table->addChildElement(id);
        }
        // The top-level table is added last, after the sub-tables and chapters it names.
        tag->addFrame(toc);
    }
    // Only the ID3v2 tag is written, as version 2.3; StripOthers removes any other tag types the
    // file holds.
    if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3))
        return Failed(QStringLiteral("the tags could not be written into %1").arg(mp3));
    return {};
}
