// SPDX-License-Identifier: GPL-3.0-or-later
// How each language's figures, numerals and abbreviations are read, judged by
// ear: the rules' text and what a careful reader says must sound the same in
// eSpeak NG's phonemes. The rows are a small rules book per language.
#include "core/base/languagedata.h"
#include "core/convert/contract/speechtext.h"
#include "core/convert/text/normalizer.h"
#include "core/convert/text/readingrules.h"
#include "support/phonemes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Each _data slot fills a table of named rows, and Qt Test runs the slot of the same name once per
// row, fetching the columns by name and type. initTestCase runs once, before all of them.
class ReadingTest : public QObject
{
    Q_OBJECT

private slots:
    // A QSKIP here skips every test in the class, not only this slot. So when a plain English word
    // yields no phonemes, the rows that need eSpeak and the user-folder test are all reported as
    // skipped.
    void initTestCase()
    {
        if (SpokenPhonemes(QStringLiteral("one"), QStringLiteral("en")).isEmpty())
            QSKIP("espeak-ng, which judges the readings, cannot be run");
    }

    void readsAsACarefulReader_data()
    {
        // The three columns are read back by name in readsAsACarefulReader, so their names and
        // types must match the QFETCH lines there.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("careful");
        // Keeps each row to one line of arguments. The language code is plain ASCII and read as
        // Latin-1, while both texts go through UTF-8 because the rows carry £, €, ½, the en dash
        // and accented letters.
        const auto row = [](const char *name, const char *language, const char *written,
                            const char *careful) {
            QTest::newRow(name) << QString::fromLatin1(language) << QString::fromUtf8(written)
                                << QString::fromUtf8(careful);
        };
        // English: the kinds a novel, a history or a cookery book writes.
        row("en clock with a stop", "en", "We left at 6.15 a.m. and slept at 10.30 p.m.",
            "We left at six fifteen a.m. and slept at ten thirty p.m.");
        // A mixed number is read with "and", so 2 1/2 becomes two and a half, while a lone 1/2
        // before "a cup" stays one half.
        row("en fractions", "en", "Add 1/2 a cup, then 3/4 of it and 2 1/2 spoons.",
            "Add one half a cup, then three quarters of it and two and a half spoons.");
        row("en percentages", "en", "Some 45% agreed and 12.5% did not.",
            "Some forty-five per cent agreed and twelve point five per cent did not.");
        row("en measures", "en", "He walked 5 km and carried 20 kg up 300 ft at 20°C.",
            "He walked five kilometres and carried twenty kilograms up three hundred feet at twenty degrees "
            "Celsius.");
        // "in." with its stop after a figure is inches. "in 3 rooms" keeps the preposition, and
        // the 3 may be spelled out or left, since both sound alike.
        row("en a unit that is a word", "en", "She stood 5 ft 6 in. tall; I stayed in 3 rooms.",
            "She stood five feet six inches tall; I stayed in 3 rooms.");
        row("en old money with a fraction", "en", "It came to £25 1s. 8½d. in all.",
            "It came to twenty-five pounds one shilling eight and a half pence in all.");
        row("en an amount with a magnitude", "en", "The deal was worth $5m and then £3bn.",
            "The deal was worth five million dollars and then three billion pounds.");
        row("en centuries in Roman figures and in figures", "en", "the 19th century and Pope Pius IX",
            "the nineteenth century and Pope Pius the Ninth");
        row("en ranges with an en dash", "en", "See pp. 10–20 and chapters 3–5.",
            "See pages ten to twenty and chapters three to five.");
        // Digits joined by hyphens are read one by one, with a comma closing each group for a
        // pause: 555-1234 becomes five five five, one two three four.
        row("en telephone and serial numbers", "en", "Call 555-1234 or quote ISBN 0-14-044913-6.",
            "Call five five five, one two three four or quote ISBN zero, one four, zero four four nine one "
            "three, "
            "six.");
        row("en a number with a leading zero", "en", "Agent 007 rang 0161.",
            "Agent zero zero seven rang zero one six one.");
        row("en list numerals", "en", "ii. The second point\n(iv) the fourth",
            "two. The second point\nfour, the fourth");
        row("en regnal numerals of any name", "en", "Amenemhat III and Ramesses II ruled.",
            "Amenemhat the Third and Ramesses the Second ruled.");
        row("en acronyms in a phrase set in capitals", "en", "THE BBC AND NATO AGREED",
            "The BBC and NATO agreed");
        // The same cue word splits on what follows. 1500 before a plural noun is a count, while
        // 1805 before a pronoun is read as a year, with oh for the zero.
        row("en a count after in is no year", "en", "in 1500 cases, in 1805 he left",
            "in one thousand five hundred cases, in eighteen oh five he left");
        row("en a telephone number in groups", "en", "Ring 0161 496 0000 today.",
            "Ring zero one six one, four nine six, zero zero zero zero today.");
        row("en a time after at, a span of small numbers", "en", "He came at 3.30 with 10-20 men from No 10.",
            "He came at three thirty with ten to twenty men from number ten.");
        // The expected text leaves "5p.m." as written, so this row only asks that the reading
        // sound the way eSpeak says those characters.
        row("en pence and inches", "en", "It cost 50p for 6ft 2in of rope at 5p.m.",
            "It cost fifty pence for six feet two inches of rope at 5p.m.");
        row("en dates", "en", "Born 4 July 1776, he died on July 4, 1826, and Aug. 3rd was the day.",
            "Born the fourth of July seventeen seventy-six, he died on July fourth, eighteen twenty-six, and "
            "August "
            "third was the day.");
        row("en a span of per cents, below zero, a time with its marker glued on", "en",
            "About 10–15% died at -5°C; we met at 2:30pm.",
            "About ten to fifteen per cent died at minus five degrees Celsius; we met at two thirty pm.");
        // A slash after shillings: 2/6 is two shillings and six pence and 1/- is one shilling, but
        // 1/2 before "a crown" is a half, not money.
        row("en shillings and pence with a slash", "en", "It cost 2/6 and then 1/-, not 1/2 a crown.",
            "It cost two shillings and six pence and then one shilling, not one half a crown.");
        row("en feet and inches, kings of one letter, spans with a unit, eras and sections", "en",
            "He was 6'2\" tall. George V followed Edward VII; it was 30-35°C in Sec. 3 of Art. IV, c. 1066, "
            "on Jan 5.",
            "He was six feet two inches tall. George the Fifth followed Edward the Seventh; it was thirty to "
            "thirty-five degrees Celsius in Section three of Article four, circa ten sixty-six, on January "
            "fifth.");
        row("en the pronoun after a word of time and a name that is no ruler's", "en",
            "Here before God I forgive them, and I'm I, and when James I was crowned he wept.",
            "Here before God I forgive them, and I'm I, and when James the First was crowned he wept.");
        row("en letters, quotes and nothing at all are no numerals nor units", "en",
            "It cost $0.00 in (c) 2005; see Appendix C, below. 'Give me 5', he said of World War I's end.",
            "It cost zero dollars in (c) 2005; see Appendix C, below. 'Give me 5', he said of World War "
            "one's end.");
        // French.
        row("fr ordinals", "fr", "Le 1er mai, la 1re fois, le 2e étage et le XIXe siècle.",
            "Le premier mai, la première fois, le deuxième étage et le dix-neuvième siècle.");
        // French regnal numbers are cardinals, except Ier, which is premier, and they take no
        // article.
        row("fr kings", "fr", "Louis XIV et François Ier régnèrent.",
            "Louis quatorze et François premier régnèrent.");
        row("fr titles before names", "fr", "M. Dupont, Mme Martin et MM. Durand arrivent.",
            "Monsieur Dupont, Madame Martin et Messieurs Durand arrivent.");
        row("fr citations", "fr", "Voir p. 12, chap. 3 et le n° 5.",
            "Voir page douze, chapitre trois et le numéro cinq.");
        row("fr eras", "fr", "En 52 av. J.-C. César vainquit.",
            "En cinquante-deux avant Jésus-Christ César vainquit.");
        row("fr clock times", "fr", "Il part à 15 h 30 et revient à 18h.",
            "Il part à quinze heures trente et revient à dix-huit heures.");
        // Euros with a decimal comma split into euros and centimes: 12,50 € becomes douze euros et
        // cinquante centimes.
        row("fr money", "fr", "Cela coûte 12,50 € et 3 $.",
            "Cela coûte douze euros et cinquante centimes et trois dollars.");
        row("fr decimals and percentages", "fr", "Il pleut 3,5 jours sur 10, soit 35 %.",
            "Il pleut trois virgule cinq jours sur 10, soit trente-cinq pour cent.");
        row("fr a chapter's numeral", "fr", "Le chapitre XII commence.", "Le chapitre douze commence.");
        row("fr measures", "fr", "Une marche de 5 km.", "Une marche de cinq kilomètres.");
        row("fr words that look like numerals stay", "fr", "Ce livre, Le roi, De Gaulle.",
            "Ce livre, Le roi, De Gaulle.");
        row("fr a king of one letter", "fr", "Charles X fut sacré à Reims.",
            "Charles dix fut sacré à Reims.");
        row("fr a title before a particle, francs", "fr", "Mme de Staël paya 10 F.",
            "Madame de Staël paya dix francs.");
        // A blank between digit groups joins them, so 1 500 is one number. A hyphen between two
        // years makes a span read with à, and the decimal comma in 1,80 is read as virgule.
        row("fr figures grouped by a blank, decimals as a number, a span of years", "fr",
            "En 1870-1871, M. le comte gagnait 1 500 F et mesurait 1,80 m.",
            "En mille huit cent soixante-dix à mille huit cent soixante et onze, Monsieur le comte gagnait "
            "mille cinq "
            "cents francs et mesurait un virgule quatre-vingts mètres.");
        // German.
        row("de a date", "de", "Am 1. Mai 1920 kam er.", "Am ersten Mai neunzehnhundertzwanzig kam er.");
        // German regnal numbers take the case the sentence needs: der Zweite at a sentence start,
        // dem Zweiten after Unter.
        row("de a king", "de", "Friedrich II. war König. Unter Friedrich II. wuchs Preußen.",
            "Friedrich der Zweite war König. Unter Friedrich dem Zweiten wuchs Preußen.");
        row("de a century", "de", "Im 19. Jahrhundert und das 20. Jahrhundert.",
            "Im neunzehnten Jahrhundert und das zwanzigste Jahrhundert.");
        row("de years and decades", "de", "Im Jahr 1871 und in den 1920er Jahren.",
            "Im Jahr achtzehnhunderteinundsiebzig und in den neunzehnhundertzwanziger Jahren.");
        row("de abbreviations", "de", "Er las z. B. Goethe, d. h. Faust usw. Dann ging er.",
            "Er las zum Beispiel Goethe, das heißt Faust und so weiter. Dann ging er.");
        row("de citations", "de", "Siehe Nr. 5 auf S. 12.", "Siehe Nummer fünf auf Seite zwölf.");
        row("de titles", "de", "Dr. Müller kam mit Prof. Weber.", "Doktor Müller kam mit Professor Weber.");
        row("de eras", "de", "Um 50 v. Chr. lebte er.", "Um fünfzig vor Christus lebte er.");
        row("de clock", "de", "Um 15.30 Uhr begann es.", "Um fünfzehn Uhr dreißig begann es.");
        row("de grouped figures", "de", "Es kostete 1.500 Mark und 2,5 Prozent.",
            "Es kostete eintausendfünfhundert Mark und zwei Komma fünf Prozent.");
        // Figures left in the expected text mean the reading must sound as eSpeak says the bare
        // figures, so the rules must not turn this count into a year.
        row("de a count is no year", "de", "Er hatte 1500 Soldaten.", "Er hatte 1500 Soldaten.");
        row("de money and a year by an abbreviation", "de", "Es kostete 1,50 € ca. 1850.",
            "Es kostete ein Euro und fünfzig Cent circa achtzehnhundertfünfzig.");
        row("de a count after a small word", "de", "Nach 1500 Versuchen gelang es.",
            "Nach 1500 Versuchen gelang es.");
        row("de centuries joined, pages that follow", "de",
            "Im 18. und 19. Jahrhundert, S. 12 ff. und Friedrich d. Gr.",
            "Im achtzehnten und neunzehnten Jahrhundert, Seite zwölf folgende und Friedrich der Große");
        row("de a year before a verb, a short decade, halves and millions", "de",
            "Wilhelm II. dankte 1918 ab, die 68er kamen, 3 1/2 Tage, ca. 10 Mio. Menschen.",
            "Wilhelm der Zweite dankte neunzehnhundertachtzehn ab, die achtundsechziger kamen, dreieinhalb "
            "Tage, "
            "circa 10 Millionen Menschen.");
        // Spanish: data files only.
        row("es kings and centuries", "es", "Felipe II y Alfonso XIII en el siglo XIX.",
            "Felipe segundo y Alfonso trece en el siglo diecinueve.");
        row("es titles and ordinals", "es", "El Sr. García vive en el 1.º piso.",
            "El señor García vive en el primero piso.");
        row("es money and percentages", "es", "Cuesta 20 € y sube un 5 %.",
            "Cuesta veinte euros y sube un cinco por ciento.");
        row("es a century abbreviated, a time", "es", "En el s. XVI, a las 10:30.",
            "En el siglo dieciséis, a las diez y treinta.");
        row("es eras", "es", "En el año 44 a. C. murió.", "En el año 44 antes de Cristo murió.");
    }
    void readsAsACarefulReader()
    {
        QFETCH(QString, language);
        QFETCH(QString, written);
        QFETCH(QString, careful);
        // The same entry point serves every language; only the row's code changes.
        const QString read = ApplyReadingRules(written, language);
        // Texts that differ only in spelling, such as "3" against "three", pass when their
        // phonemes match. Only a difference that can be heard reaches the text comparison.
        if (SpokenPhonemes(read, language) != SpokenPhonemes(careful, language))
            QCOMPARE(read, careful); // shows both texts
    }

    // A book is untrusted: odd runs of figures and signs come back read or as
    // written, never lost nor blown up.
    void oddTextIsReadWhole_data()
    {
        // Each row is run through all four languages below. Only that the result is non-empty and
        // bounded is checked, not what it says.
        QTest::addColumn<QString>("text");
        QTest::newRow("a long run of figures") << QString(5000, QLatin1Char('9'));
        // More digits than any 64-bit integer holds, and 1e400 exceeds the range of a double, so
        // any conversion of these to a number would overflow.
        QTest::newRow("figures too large for any count")
            << QStringLiteral("99999999999999999999999% and $1e400");
        // repeated binds before the +, so this is 500 copies of "1. 2. 3." followed once by the
        // signs.
        QTest::newRow("signs and stops")
            << QStringLiteral("1. 2. 3.").repeated(500) + QStringLiteral("€€€ £ $ ½½ /// --");
        // Three hundred copies of Roman numerals with stops, French ordinal endings and a run of
        // four M.
        QTest::newRow("numerals and ends") << QStringLiteral("I. II. III. Ier XIXe MMMM ").repeated(300);
        // A lone high surrogate at the start and a lone low one at the end, so no valid pair
        // exists anywhere in the text.
        QTest::newRow("half a character") << QString(QChar(0xD83D)) + QStringLiteral("1/2 ") + QChar(0xDE00);
        // Each abbreviation here is followed by another one or by a bare stop, never by the word
        // it expects.
        QTest::newRow("abbreviations alone") << QStringLiteral("z. B. M. av. J.-C. p. n° No. Dr. St. . .");
    }
    // The bound is forty UTF-16 units of reading per unit of input. For example, the 5000 nines
    // may come back as at most 200,000 units.
    void oddTextIsReadWhole()
    {
        QFETCH(QString, text);
        for (const char *language : {"en", "fr", "de", "es"}) {
            // A non-empty result means nothing was lost to an error, and the size bound catches
            // output that grows out of all proportion.
            const QString read = ApplyReadingRules(text, QString::fromLatin1(language));
            QVERIFY(!read.isEmpty());
            QVERIFY2(read.size() <= 40 * text.size(), language);
        }
    }

    // A user's folder corrects a shipped language and adds a new one with data
    // files alone; a damaged file is named and left unused.
    void aUsersTablesWinAndAddALanguage()
    {
        // The temporary folder stands for the user's own language folder and is deleted when it
        // goes out of scope at the end of the test.
        QTemporaryDir user;
        QVERIFY(user.isValid());
        // The language subfolder is made first because QFile does not create folders. A failed
        // open inside the lambda marks the test failed but returns only from the lambda.
        const auto write = [&](const QString &path, const QByteArray &bytes) {
            QDir(user.path()).mkpath(QFileInfo(user.filePath(path)).path());
            QFile file(user.filePath(path));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        // Adds a French title that is not shipped, tagged to be read only before a name.
        write(QStringLiteral("fr/abbreviations.txt"), "Pr = Prieur | before-name\n");
        // \xe9 on its own is not valid UTF-8, so this is the damaged file the test expects to see
        // named in French's problems.
        write(QStringLiteral("fr/broken.txt"), "caf\xe9 = x\n");
        // Italian is declared with data alone: the ICU spell-out rule set for cardinals, regnal
        // numbers read with that cardinal, and a list of passes.
        write(QStringLiteral("it/language.txt"), "locale = it\ncardinal = %spellout-cardinal-masculine\n"
                                                 "regnal = {cardinal}\npasses = links, classes\n");
        write(QStringLiteral("it/abbreviations.txt"), "Sig. = signor | before-name\n");
        // The shipped resource folder comes first and the user's folder after it. The French check
        // below shows the user's entry added alongside the shipped ones.
        const QList<LanguageData> languages = ReadLanguageData({QStringLiteral(":/languages"), user.path()});
        // Returns a pointer into languages, which stays valid as long as that list lives, or
        // nullptr when no record has the code.
        const auto find = [&](const char *code) -> const LanguageData * {
            for (const LanguageData &data : languages) {
                if (data.code == QLatin1String(code))
                    return &data;
            }
            return nullptr;
        };
        // English stays first in the list even with a user folder read after the shipped one.
        QCOMPARE(languages.front().code, QStringLiteral("en"));
        const LanguageData *french = find("fr");
        const LanguageData *italian = find("it");
        QVERIFY(french && italian);
        // Pr comes from the user's file and M. from the shipped French table, so one sentence
        // proves both are in force together.
        QCOMPARE(NormalizeText(QStringLiteral("Le Pr Martin et M. Dupont."), *french),
                 QStringLiteral("Le Prieur Martin et Monsieur Dupont."));
        // Exactly one problem, the damaged file; neither the good user file nor the shipped ones
        // add any.
        QCOMPARE(french->problems.size(), 1);
        QVERIFY2(french->problems.front().contains(QStringLiteral("broken.txt")),
                 qPrintable(french->problems.front()));
        // XIV after a name reads as the cardinal quattordici, as regnal = {cardinal} in the user's
        // file asks.
        QCOMPARE(NormalizeText(QStringLiteral("Il Sig. Rossi vide Luigi XIV."), *italian),
                 QStringLiteral("Il signor Rossi vide Luigi quattordici."));
    }
};

// Builds a main with a QCoreApplication and no GUI. The moc include compiles the meta-object code
// for a Q_OBJECT class declared in this .cpp.
QTEST_GUILESS_MAIN(ReadingTest)
#include "reading_test.moc"
