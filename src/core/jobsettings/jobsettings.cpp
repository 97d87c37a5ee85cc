// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/jobsettings/jobsettings.h"

#include "core/base/failure.h"
#include "core/base/pathutils.h"
#include "core/base/settingsstore.h"
#include "core/convert/audio/outputformats.h"

namespace {

[[noreturn]] void invalidPropertyValue()
{
    throw Failure(QStringLiteral("Invalid property value"));
}

// For callers with no one to tell: a stored value the window would refuse (and
// report at its start) is as good as none.
template <class Read, class T> T orDefault(Read read, T fallback)
{
    try {
        return read();
    } catch (const Failure &) {
        return fallback;
    }
}

} // namespace

const QStringList &BitRateItems()
{
    static const QStringList items = [] {
        QStringList list;
        for (int kbps : BookOutputFormat().bitRates())
            list << QString::number(kbps) + QStringLiteral(" kbps");
        return list;
    }();
    return items;
}

QString BitRateItemFor(const QString &text)
{
    QString number = text.trimmed();
    if (number.endsWith(QStringLiteral("kbps"), Qt::CaseInsensitive))
        number.chop(4);
    const QString item = number.trimmed() + QStringLiteral(" kbps");
    return BitRateItems().contains(item) ? item : QString();
}

namespace StoredChoices {

using namespace SettingsStore;

const NumberChoice kVolume{Key::kVolume, 100, 0, 100};
const NumberChoice kRate{Key::kRate, 0, -10, 10};

int number(const NumberChoice &choice)
{
    const int value = ToWholeNumber(GetSetting(choice.key, QString::number(choice.defaultValue)));
    if (value < choice.minimum || value > choice.maximum)
        invalidPropertyValue();
    return value;
}

int voicePosition()
{
    return ToWholeNumber(GetSetting(Key::kVoice, QStringLiteral("0")));
}

QString bitRateText()
{
    const QString stored = GetSetting(Key::kBitRate, QStringLiteral("128 kbps"));
    if (!BitRateItems().contains(stored))
        invalidPropertyValue();
    return stored;
}

bool saveToFolder()
{
    return ToBoolean(GetSetting(Key::kSaveToFolder, QStringLiteral("1")));
}

bool saveBesideBook()
{
    return ToBoolean(GetSetting(Key::kSaveBesideBook, QStringLiteral("0")));
}

QString outputFolder()
{
    return GetSetting(Key::kOutputFolder, DesktopFolder());
}

int VoicePositionIn(int stored, int count)
{
    return stored >= 0 && stored < count ? stored : -1;
}

int StoredVoicePositionIn(const QList<VoiceInfo> &voices)
{
    const QByteArray identifier = GetSetting(Key::kVoiceIdentifier).toUtf8();
    for (int i = 0; i < voices.size() && !identifier.isEmpty(); ++i) {
        if (voices[i].identifier == identifier)
            return i;
    }
    const int stored = voicePosition();
    for (int i = 0; i < voices.size() && stored >= 0; ++i) {
        if (voices[i].legacyPosition == stored)
            return i;
    }
    return -1;
}

ScriptOptions scriptOptions()
{
    ScriptOptions options;
    auto flag = [](const QString &key, bool fallback) {
        return orDefault([&] { return ToBoolean(GetSetting(key, FromBoolean(fallback))); }, fallback);
    };
    auto seconds = [](const QString &key, double fallback) {
        bool ok = false;
        const double value = GetSetting(key).toDouble(&ok);
        return ok && value >= 0 && value <= kLongestPause ? value : fallback;
    };
    options.keepLicence = flag(Key::kKeepLicence, options.keepLicence);
    options.keepContents = flag(Key::kKeepContents, options.keepContents);
    options.keepPageNumbers = flag(Key::kKeepPageNumbers, options.keepPageNumbers);
    options.keepNoteMarkers = flag(Key::kKeepNoteMarkers, options.keepNoteMarkers);
    options.keepCaptions = flag(Key::kKeepCaptions, options.keepCaptions);
    options.readLinks = flag(Key::kReadLinks, options.readLinks);
    options.paragraphPause = seconds(Key::kParagraphPause, options.paragraphPause);
    options.chapterPause = seconds(Key::kChapterPause, options.chapterPause);
    return options;
}

bool keepVoice()
{
    return orDefault([] { return ToBoolean(GetSetting(Key::kKeepVoice, FromBoolean(false))); }, false);
}

JobSettings readAll()
{
    JobSettings settings;
    settings.speech.volume = orDefault([] { return number(kVolume); }, kVolume.defaultValue);
    settings.speech.rate = orDefault([] { return number(kRate); }, kRate.defaultValue);
    settings.bitRateText = orDefault([] { return bitRateText(); }, QStringLiteral("128 kbps"));
    settings.saveToFolder = orDefault([] { return saveToFolder(); }, true);
    settings.saveBesideBook = orDefault([] { return saveBesideBook(); }, false);
    // The window sets the second option last, and the two exclude each other.
    if (settings.saveBesideBook)
        settings.saveToFolder = false;
    settings.outputFolder = orDefault([] { return outputFolder(); }, QStringLiteral("."));
    settings.script = scriptOptions();
    settings.keepVoice = keepVoice();
    return settings;
}

} // namespace StoredChoices
