// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/jobsettings/jobsettings.h"

#include "core/base/pathutils.h"
#include "core/base/settingsstore.h"
#include "core/convert/audio/loudness.h"
#include "core/convert/audio/outputformats.h"

namespace {

Problem invalidPropertyValue()
{
    return Failed(QStringLiteral("Invalid property value"));
}

// For callers with no one to tell: a stored value the window would refuse (and
// report at its start) is as good as none.
template <class T> T orDefault(const Result<T> &read, T fallback)
{
    // A failed read gives fallback; the failure itself is dropped.
    return read ? read.value() : fallback;
}

} // namespace

const QStringList &BitRateItems()
{
    // Built once, on the first call, from the output format's bit rates; later calls share the
    // same list.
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
    // "64kbps" and "64 kbps" both become "64", then "64 kbps". The result counts only when it is
    // one of the offered items, so "65" gives an empty string.
    QString number = text.trimmed();
    if (number.endsWith(QStringLiteral("kbps"), Qt::CaseInsensitive))
        number.chop(4);
    const QString item = number.trimmed() + QStringLiteral(" kbps");
    return BitRateItems().contains(item) ? item : QString();
}

namespace StoredChoices {

using namespace SettingsStore;

// Volume defaults to 100 within 0..100; rate defaults to 0 within -10..10.
const NumberChoice kVolume{Key::kVolume, 100, 0, 100};
const NumberChoice kRate{Key::kRate, 0, -10, 10};

Result<int> number(const NumberChoice &choice)
{
    // A missing key reads as the default in text form. A stored text that is no whole number fails
    // as ToWholeNumber reports; one outside the range, such as a rate of 12, fails as an invalid
    // value.
    const Result<int> value = ToWholeNumber(GetSetting(choice.key, QString::number(choice.defaultValue)));
    if (value && (value.value() < choice.minimum || value.value() > choice.maximum))
        return invalidPropertyValue();
    return value;
}

Result<int> voicePosition()
{
    return ToWholeNumber(GetSetting(Key::kVoice, QStringLiteral("0")));
}

Result<QString> bitRateText()
{
    // Only an exact item passes: "128kbps" without the blank is refused.
    const QString stored = GetSetting(Key::kBitRate, QStringLiteral("128 kbps"));
    if (!BitRateItems().contains(stored))
        return invalidPropertyValue();
    return stored;
}

Result<bool> saveToFolder()
{
    return ToBoolean(GetSetting(Key::kSaveToFolder, QStringLiteral("1")));
}

Result<bool> saveBesideBook()
{
    return ToBoolean(GetSetting(Key::kSaveBesideBook, QStringLiteral("0")));
}

Result<QString> outputFolder()
{
    // The desktop folder is the default, so it is looked up first, and its failure is returned
    // before the stored folder is read.
    const Result<QString> desktop = DesktopFolder();
    if (!desktop)
        return desktop;
    return GetSetting(Key::kOutputFolder, desktop.value());
}

Result<int> StoredVoicePositionIn(const QList<VoiceInfo> &voices)
{
    const QByteArray identifier = GetSetting(Key::kVoiceIdentifier).toUtf8();
    // An empty stored identifier skips this search; a match by identifier wins over any stored
    // position.
    for (int i = 0; i < voices.size() && !identifier.isEmpty(); ++i) {
        if (voices[i].identifier == identifier)
            return i;
    }
    const Result<int> stored = voicePosition();
    if (!stored)
        return stored;
    // A negative stored position matches no voice and gives -1.
    for (int i = 0; i < voices.size() && stored.value() >= 0; ++i) {
        if (voices[i].legacyPosition == stored.value())
            return i;
    }
    return -1;
}

ScriptOptions scriptOptions()
{
    ScriptOptions options;
    // The fallback is passed to the store in text form, so a missing key reads as the default; an
    // unreadable value also gives the fallback.
    auto flag = [](const QString &key, bool fallback) {
        return orDefault(ToBoolean(GetSetting(key, FromBoolean(fallback))), fallback);
    };
    auto seconds = [](const QString &key, double fallback) {
        bool ok = false;
        const double value = GetSetting(key).toDouble(&ok);
        // A missing key reads as an empty text, which fails the conversion; a value above
        // kLongestPause, such as 12, also gives the fallback.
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
    return orDefault(ToBoolean(GetSetting(Key::kKeepVoice, FromBoolean(false))), false);
}

std::optional<double> loudness()
{
    const QString stored = GetSetting(Key::kLoudness);
    if (stored.isEmpty())
        return kDefaultLoudness;
    // A target louder than is now offered (earlier releases took up to -10 LUFS)
    // is the loudest offered, not the default.
    bool number = false;
    const double value =
        QString(stored).remove(QStringLiteral("LUFS"), Qt::CaseInsensitive).trimmed().toDouble(&number);
    // A target above the loudest offered but below 0 is clamped to the loudest; any other text
    // ParseLoudness cannot read gives the default.
    if (number && value > kLoudnessHighest && value < 0)
        return kLoudnessHighest;
    return ParseLoudness(stored).value_or(kDefaultLoudness);
}

QString narrator()
{
    // Runs of whitespace collapse to single blanks, and the name is cut to 200 characters.
    return GetSetting(Key::kNarrator).simplified().left(200);
}

bool splitByChapter()
{
    return orDefault(ToBoolean(GetSetting(Key::kSplitByChapter, FromBoolean(false))), false);
}

int maxMinutes()
{
    bool ok = false;
    const int minutes = GetSetting(Key::kMaxMinutes).trimmed().toInt(&ok);
    // A missing, unreadable, zero or negative value gives 0, as does one over 1440 minutes, such
    // as 1500.
    return ok && minutes > 0 && minutes <= kLongestPartMinutes ? minutes : 0;
}

TimedTextFormat timedText()
{
    return ParseTimedTextFormat(GetSetting(Key::kSubtitles)).value_or(TimedTextFormat::None);
}

bool resume()
{
    return orDefault(ToBoolean(GetSetting(Key::kResume, FromBoolean(true))), true);
}

JobSettings readAll()
{
    JobSettings settings;
    settings.speech.volume = orDefault(number(kVolume), kVolume.defaultValue);
    settings.speech.rate = orDefault(number(kRate), kRate.defaultValue);
    settings.speech.loudness = loudness();
    settings.bitRateText = orDefault(bitRateText(), QStringLiteral("128 kbps"));
    settings.saveToFolder = orDefault(saveToFolder(), true);
    settings.saveBesideBook = orDefault(saveBesideBook(), false);
    // The window sets the second option last, and the two exclude each other.
    if (settings.saveBesideBook)
        settings.saveToFolder = false;
    // Without a desktop folder the output goes to ".".
    settings.outputFolder = orDefault(outputFolder(), QStringLiteral("."));
    settings.script = scriptOptions();
    settings.keepVoice = keepVoice();
    settings.narrator = narrator();
    settings.splitByChapter = splitByChapter();
    settings.maxMinutes = maxMinutes();
    settings.timedText = timedText();
    settings.resume = resume();
    // encoders and pronunciations are not read here and keep their defaults of 0 and empty.
    return settings;
}

} // namespace StoredChoices
