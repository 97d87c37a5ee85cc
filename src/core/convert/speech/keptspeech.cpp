// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/convert/speech/keptspeech.h"

#include "core/base/pathutils.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const QString kLockName = QStringLiteral(".lock");
const QString kRecordName = QStringLiteral("record.json");
const QString kPendingSuffix = QStringLiteral(".part");
// A record holds a few hundred sentences; one larger than this is no record.
constexpr qint64 kLargestRecord = qint64(16) << 20;
// Free space below this is left to the book being made.
constexpr qint64 kLeastFree = qint64(512) << 20;

const QString kSealName = QStringLiteral("seal");

// A record's own hash. Qt writes a JSON object with its keys in order and each
// number in its shortest exact form, so a record read back writes the same bytes.
QByteArray sealOf(const QJsonObject &record)
{
    return QCryptographicHash::hash(QJsonDocument(record).toJson(QJsonDocument::Compact),
                                    QCryptographicHash::Sha256)
        .toHex();
}

QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QByteArray();
    return hash.result().toHex();
}

// The lock of a book's kept speech, taken without waiting; -1 when another run
// holds it or it cannot be opened.
int takeLock(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + kLockName);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    // A run that removed the folder between the open and the lock leaves this
    // descriptor on a file no longer there: the lock then guards nothing.
    struct stat held = {}, named = {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &held) != 0 ||
        ::lstat(path.constData(), &named) != 0 || held.st_ino != named.st_ino ||
        held.st_dev != named.st_dev) {
        ::close(fd);
        return -1;
    }
    return fd;
}

qint64 bytesIn(const QString &folder)
{
    qint64 bytes = 0;
    const QDir dir(folder);
    for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        bytes += entry.isDir() && !entry.isSymLink() ? bytesIn(entry.filePath()) : entry.size();
    return bytes;
}

// Renamed first, so that a run opening the same name meanwhile starts afresh.
void removeFolder(const QString &path)
{
    const QString gone = path + QStringLiteral(".gone");
    QDir(gone).removeRecursively();
    if (!QDir(gone).exists() && QDir().rename(path, gone))
        QDir(gone).removeRecursively();
    else
        QDir(path).removeRecursively();
}

// A file of the kept speech, not a pipe or a link someone put in its place.
bool isPlainFile(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// The kept speech of other books that no run uses: what has not been used for
// the bound's days goes, then the least recently used until all fits the bound.
qint64 prune(const QString &folder, const QString &except, const KeptSpeech::Bounds &bounds)
{
    struct Book
    {
        QString path;
        QDateTime used;
        qint64 bytes;
        int lock;
    };
    std::vector<Book> books;
    qint64 total = 0;
    const QDateTime oldest = QDateTime::currentDateTime().addDays(-bounds.days);
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (entry.isSymLink() || entry.fileName() == except)
            continue;
        const qint64 bytes = bytesIn(entry.filePath());
        const int lock = takeLock(entry.filePath());
        if (lock < 0) { // in use by a run: it stays, and counts
            total += bytes;
            continue;
        }
        if (entry.lastModified() < oldest || entry.fileName().endsWith(QStringLiteral(".gone"))) {
            removeFolder(entry.filePath());
            ::close(lock);
            continue;
        }
        total += bytes;
        books.push_back({entry.filePath(), entry.lastModified(), bytes, lock});
    }
    std::sort(books.begin(), books.end(), [](const Book &a, const Book &b) { return a.used < b.used; });
    for (const Book &book : books) {
        if (total > bounds.bytes) {
            removeFolder(book.path);
            total -= book.bytes;
        }
        ::close(book.lock);
    }
    return total;
}

} // namespace

std::unique_ptr<KeptSpeech> KeptSpeech::open(const QString &folder, const QByteArray &fingerprint)
{
    return open(folder, fingerprint, Bounds());
}

std::unique_ptr<KeptSpeech> KeptSpeech::open(const QString &folder, const QByteArray &fingerprint,
                                             Bounds bounds)
{
    if (fingerprint.isEmpty() || !QDir().mkpath(folder))
        return nullptr;
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString name = QString::fromLatin1(fingerprint);
    std::unique_ptr<KeptSpeech> kept(new KeptSpeech());
    kept->m_others = prune(folder, name, bounds);
    kept->m_bounds = bounds;
    kept->m_path = folder + QLatin1Char('/') + name;
    // (Another run's last finished book may take the common folder away meanwhile.)
    const QByteArray path = QFile::encodeName(kept->m_path);
    if (::mkdir(path.constData(), 0700) != 0 && errno == ENOENT && QDir().mkpath(folder))
        ::mkdir(path.constData(), 0700);
    if (!QFileInfo(kept->m_path).isDir() || QFileInfo(kept->m_path).isSymLink())
        return nullptr;
    // Another run's clean-up holds each lock for a moment: a run that still
    // holds it after that converts the same book now.
    for (int tries = 0; kept->m_lock < 0 && tries < 20; ++tries) {
        kept->m_lock = takeLock(kept->m_path);
        if (kept->m_lock < 0)
            ::usleep(50000);
    }
    if (kept->m_lock < 0)
        return nullptr;
    // What a killed run was gathering is no stretch.
    const QDir dir(kept->m_path);
    for (const QString &pending : dir.entryList({QLatin1Char('*') + kPendingSuffix}, QDir::Dirs))
        QDir(dir.filePath(pending)).removeRecursively();
    // Used now: its age counts from here.
    ::utimensat(AT_FDCWD, QFile::encodeName(kept->m_path).constData(), nullptr, 0);
    kept->m_bytes = bytesIn(kept->m_path);
    return kept;
}

KeptSpeech::~KeptSpeech()
{
    if (m_lock >= 0)
        ::close(m_lock);
}

QString KeptSpeech::stretchFolder(int index) const
{
    return m_path + QStringLiteral("/%1").arg(index, 5, 10, QLatin1Char('0'));
}

std::optional<KeptStretch> KeptSpeech::stretch(int index, const QByteArray &textHash)
{
    const QString folder = stretchFolder(index);
    QFile file(folder + QLatin1Char('/') + kRecordName);
    if (!isPlainFile(file.fileName()) || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonObject record = QJsonDocument::fromJson(file.read(kLargestRecord)).object();
    file.close();
    // Its times and counts shape the book as much as its audio does: a record
    // changed since it was sealed is no stretch.
    const QByteArray seal = record.take(kSealName).toString().toLatin1();
    KeptStretch kept;
    kept.seconds = record.value(QStringLiteral("seconds")).toDouble(-1);
    kept.unvoiced = record.value(QStringLiteral("unvoiced")).toInt();
    bool whole = record.value(QStringLiteral("text")).toString().toLatin1() == textHash &&
                 !textHash.isEmpty() && kept.seconds >= 0 && !seal.isEmpty() && sealOf(record) == seal;
    for (const QJsonValue &chapter : record.value(QStringLiteral("chapters")).toArray())
        kept.chapters.append({chapter[0].toString(), chapter[1].toDouble()});
    for (const QJsonValue &line : record.value(QStringLiteral("lines")).toArray())
        kept.lines.append({line[0].toDouble(), line[1].toDouble(), line[2].toString()});
    const QJsonArray segments = record.value(QStringLiteral("segments")).toArray();
    whole = whole && !segments.isEmpty();
    for (qsizetype i = 0; whole && i < segments.size(); ++i) {
        const QJsonObject segment = segments[i].toObject();
        const QString path = folder + QLatin1Char('/') + segment.value(QStringLiteral("file")).toString();
        // A kept file that changed since (a crash before it reached the disk,
        // a hand in the folder) would put damaged audio in a book said to be whole.
        const QByteArray sha256 = segment.value(QStringLiteral("sha256")).toString().toLatin1();
        whole = !segment.value(QStringLiteral("file")).toString().contains(QLatin1Char('/')) &&
                isPlainFile(path) && !sha256.isEmpty() &&
                QFileInfo(path).size() == segment.value(QStringLiteral("bytes")).toInteger(-1) &&
                sha256Of(path) == sha256;
        kept.segments << path;
        kept.samples << segment.value(QStringLiteral("samples")).toInteger();
    }
    if (!whole) {
        m_bytes -= std::min(m_bytes, bytesIn(folder));
        removeFolder(folder);
        return std::nullopt;
    }
    return kept;
}

bool KeptSpeech::isEmpty() const
{
    return QDir(m_path).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
}

void KeptSpeech::keepSegment(int index, const QString &file, qint64 samples)
{
    Pending &pending = m_pending[index];
    if (pending.broken)
        return;
    const QString folder = stretchFolder(index) + kPendingSuffix;
    const QString kept = folder + QStringLiteral("/%1.%2")
                                      .arg(pending.files.size(), 4, 10, QLatin1Char('0'))
                                      .arg(QFileInfo(file).suffix());
    const qint64 size = QFileInfo(file).size();
    // What is kept must leave room for the book being made.
    struct statvfs disk = {};
    const bool roomy = ::statvfs(QFile::encodeName(m_path).constData(), &disk) == 0 &&
                       qint64(disk.f_bavail) * qint64(disk.f_frsize) > kLeastFree;
    // Linked, not copied, where the file system allows: the speech is kept at
    // no cost until the run has joined it.
    pending.broken = !roomy || m_others + m_bytes + size > m_bounds.bytes ||
                     (pending.files.isEmpty() && ::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) ||
                     (::link(QFile::encodeName(file).constData(), QFile::encodeName(kept).constData()) != 0 &&
                      !QFile::copy(file, kept));
    if (pending.broken) {
        QDir(folder).removeRecursively();
        m_bytes -= std::min(m_bytes, pending.bytes);
        return;
    }
    m_bytes += size;
    pending.bytes += size;
    pending.files << kept;
    pending.samples << samples;
}

void KeptSpeech::keepStretch(int index, const QByteArray &textHash, const KeptStretch &spoken)
{
    const Pending pending = m_pending.take(index);
    const QString folder = stretchFolder(index) + kPendingSuffix;
    if (pending.broken || pending.files.isEmpty() || textHash.isEmpty()) {
        QDir(folder).removeRecursively();
        m_bytes -= std::min(m_bytes, pending.broken ? 0 : pending.bytes);
        return;
    }
    QJsonArray chapters, lines, segments;
    for (const auto &chapter : spoken.chapters)
        chapters.append(QJsonArray{chapter.first, chapter.second});
    for (const TimedLine &line : spoken.lines)
        lines.append(QJsonArray{line.start, line.end, line.text});
    bool whole = true;
    for (qsizetype i = 0; i < pending.files.size(); ++i) {
        const QByteArray sha256 = sha256Of(pending.files[i]);
        whole = whole && !sha256.isEmpty();
        segments.append(QJsonObject{{QStringLiteral("file"), QFileInfo(pending.files[i]).fileName()},
                                    {QStringLiteral("samples"), pending.samples[i]},
                                    {QStringLiteral("bytes"), QFileInfo(pending.files[i]).size()},
                                    {QStringLiteral("sha256"), QString::fromLatin1(sha256)}});
    }
    QJsonObject record{{QStringLiteral("text"), QString::fromLatin1(textHash)},
                       {QStringLiteral("seconds"), spoken.seconds},
                       {QStringLiteral("unvoiced"), spoken.unvoiced},
                       {QStringLiteral("chapters"), chapters},
                       {QStringLiteral("lines"), lines},
                       {QStringLiteral("segments"), segments}};
    record.insert(kSealName, QString::fromLatin1(sealOf(record)));
    const QByteArray bytes = QJsonDocument(record).toJson(QJsonDocument::Compact);
    QFile file(folder + QLatin1Char('/') + kRecordName);
    whole = whole && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() &&
            ::fsync(file.handle()) == 0;
    file.close();
    const QString finished = stretchFolder(index);
    QDir(finished).removeRecursively();
    if (!whole || !QDir().rename(folder, finished)) {
        QDir(folder).removeRecursively();
        m_bytes -= std::min(m_bytes, pending.bytes);
    }
}

void KeptSpeech::remove()
{
    if (m_path.isEmpty())
        return;
    removeFolder(m_path);
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
    // The folder of all books' kept speech goes with the last of them.
    QDir().rmdir(QFileInfo(m_path).path());
    m_path.clear();
}

QByteArray StretchHash(const QString &textFile)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &path : {textFile, StripExtension(textFile) + QStringLiteral(".chapters")}) {
        QFile file(path);
        // A missing chapters file is no chapters; a text that cannot be read is no match.
        if (file.open(QIODevice::ReadOnly))
            hash.addData(&file);
        else if (path == textFile)
            return QByteArray();
        hash.addData(QByteArrayView("\0", 1));
    }
    return hash.result().toHex();
}
