// SPDX-License-Identifier: GPL-3.0-or-later
// The text stages, each run on tiny real data: HTML text, extraction and chunking.
#include "core/base/pathutils.h"
#include "core/base/workfolder.h"
#include "core/convert/text/bookscript.h"
#include "core/convert/text/cuttextfile.h"
#include "core/convert/text/pronunciations.h"
#include "core/convert/text/readingrules.h"
#include "core/convert/text/returndocumentstring.h"
#include "core/convert/text/stretches.h"
#include "support/fixtures.h"
#include "support/phonemes.h"
#include "support/recordingcontext.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The pattern also matches output.txt itself, so callers count pieces only after the input is
// gone. Sorting by name puts output001.txt before output002.txt because the numbers are padded.
QStringList pieceNames(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("output*.txt")}, QDir::Files, QDir::Name);
}

} // namespace

// Each test works in the shared work folder, which is wiped before every test function, and reads
// the failures reported through m_context.
class TextTest : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;
    // Collects the reports the code under test raises. init replaces it, so each test counts only
    // its own.
    RecordingContext m_context;

    // Every call asks WorkFolder() afresh rather than keeping a path.
    QString work() const { return WorkFolder(); }

private slots:
    // Qt Test calls this before each test function and each data row, so no output or report from
    // one row leaks into the next. WorkFolder() is called again after the removal, before anything
    // writes there.
    void init()
    {
        m_context = RecordingContext();
        QDir(work()).removeRecursively();
        WorkFolder();
    }

    // The HTML read as a reader sees it: blocks, line breaks, white space and
    // entities, and nothing of scripts, styles or the head.
    void htmlText_data()
    {
        // HTML fragments and the text printed from them. htmlText puts a doctype and a UTF-8
        // charset in front of each fragment.
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::newRow("paragraphs are blocks") << "<p>One</p><p>Two</p>"
                                               << "One\n\nTwo\n";
        QTest::newRow("line break") << "<p>a<br>b</p>"
                                    << "a\nb\n";
        // Headings print with a leading ## mark and, like div, are set apart as blocks.
        QTest::newRow("headings and divs are blocks") << "<h1>Title</h1><div>Body</div>"
                                                      << "## Title\n\nBody\n";
        QTest::newRow("list items") << "<ul><li>one</li><li>two</li></ul>"
                                    << "one\n\ntwo\n";
        // Runs of spaces, newlines and tabs become one space, and the spaces at the block's edges
        // go.
        QTest::newRow("white space collapses") << "<p>  many\n   spaces\there </p>"
                                               << "many spaces here\n";
        // Only the body's text is kept; the title in head, the style rules and the script all go.
        QTest::newRow("no script, style or head") << "<html><head><title>T</title><style>p{}</style></"
                                                     "head><body><script>x=1</script>Text</body></html>"
                                                  << "Text\n";
        QTest::newRow("entities decoded") << "<p>caf&eacute; &amp; &lt;tea&gt;</p>"
                                          << "caf\u00e9 & <tea>\n";
        // Inline elements add no break, so a<b>b</b> joins into "ab", and the space inside <i>
        // stays as the one separator.
        QTest::newRow("inline elements join") << "<p>a<b>b</b><i> c</i></p>"
                                              << "ab c\n";
        // pre keeps its line break, but the expected text shows the leading spaces of the second
        // line dropped all the same.
        QTest::newRow("preformatted keeps its lines") << "<pre>a\n  b</pre>"
                                                      << "a\nb\n";
    }
    // Writes a real file because ReadBookScript takes a path. The charset meta makes non-ASCII
    // text and entities decode as UTF-8.
    void htmlText()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        const QString file = m_env.root() + QStringLiteral("/doc.html");
        Fixtures::writeFile(file,
                            (QStringLiteral("<!DOCTYPE html><meta charset=\"utf-8\">") + html).toUtf8());
        QCOMPARE(ReadBookScript(file, {})->printed(), text);
    }

    // What a reader says for figures and abbreviations; look-alikes stay as written.
    void readingRules_data()
    {
        // Expected readings for English. They are judged by ear, so a figure in the expected text
        // may come out spelled.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("spoken");
        // Division words take Roman numbers as plain figures, in small or capital letters: Chapter
        // IV and BOOK II give 4 and 2. A king's name takes an ordinal instead.
        QTest::newRow("chapter numeral") << "He turned to Chapter IV and BOOK II."
                                         << "He turned to Chapter 4 and BOOK 2.";
        QTest::newRow("regnal numerals") << "Henry VIII met Louis XIV."
                                         << "Henry the Eighth met Louis the Fourteenth.";
        QTest::newRow("a first king, closed by punctuation") << "Charles I, the king."
                                                             << "Charles the First, the king.";
        QTest::newRow("the pronoun after a name stays") << "John I think so."
                                                        << "John I think so.";
        QTest::newRow("the pronoun after a division word stays") << "the part I liked, Book I."
                                                                 << "the part I liked, Book 1.";
        QTest::newRow("a first king or act before a word")
            << "At the end of Act I the curtain falls; when James I was crowned, King John I had gone."
            << "At the end of Act 1 the curtain falls; when James the First was crowned, King John the First "
               "had gone.";
        QTest::newRow("the pronoun after a name or a heading word stays")
            << "To Sir Charles I had written. Yes, John I, for one, agree.\nPart I liked."
            << "To Sir Charles I had written. Yes, John I, for one, agree.\nPart I liked.";
        // Capitals are lowered to ordinary case, but US after "the", IT before a noun, DRM and PID
        // stay as acronyms. US in "let US go" is the pronoun and is lowered.
        QTest::newRow("short words in capitals")
            << "DON QUIXOTE OF LA MANCHA, KING GEORGE IV; let US go, and YES, in the US and the IT room; "
               "DRM PID"
            << "Don Quixote of la Mancha, King George IV; let us go, and yes, in the US and the IT room; "
               "DRM PID";
        // A hyphen or en dash between rising numbers is a span read with "to". 10–5 falls and
        // stays, 555-1234 is a telephone number read digit by digit, and 3-2-1 is three groups
        // read one by one.
        QTest::newRow("ranges of numbers")
            << "66-67 degrees, 1–3 of them, 10–5, pages 4-9; call 555-1234 or 3-2-1."
            << "66 to 67 degrees, 1 to 3 of them, 10–5, pages 4 to 9; call five five five, one two three "
               "four or "
               "three, two, one.";
        QTest::newRow("small numerals in citations and scenes") << "See vol. iii, chap. iv; Scene ii."
                                                                << "See volume 3, chapter 4; Scene 2.";
        // A lower-case i standing alone is the pronoun, not a numeral, yet "i.e." is still
        // expanded.
        QTest::newRow("small letters that are no numerals stay") << "the part i liked, the book i.e. this"
                                                                 << "the part i liked, the book that is this";
        QTest::newRow("titles and ranks before a name")
            << "Rev. Collins met Capt. Wentworth, Dr. and Mrs. Grant."
            << "Reverend Collins met Captain Wentworth, Doctor and Missus Grant.";
        // A month abbreviation before a day becomes the month and an ordinal day. "Oct. 15th"
        // expands the month and keeps the ordinal figure.
        QTest::newRow("a month before its day, citations")
            << "On Aug. 4 he read vol. iii, p. 23 and pp. 500-510 (fig. 2). Oct. 15th."
            << "On August fourth he read volume 3, page 23 and pages five hundred to five hundred and ten "
               "(figure "
               "2). "
               "October 15th.";
        // s. and d. after a small figure are shillings and pence, but "60s." after "In the" is a
        // decade and stays.
        QTest::newRow("shillings and pence alone")
            << "It cost 10s. and the stamp 4d. In the 60s. no more."
            << "It cost ten shillings and the stamp four pence. In the 60s. no more.";
        QTest::newRow("a number in Roman figures") << "It was No. VI. No. I won't."
                                                   << "It was number 6. No. I won't.";
        QTest::newRow("world war") << "after World War II ended"
                                   << "after World War Two ended";
        QTest::newRow("words that look like numerals stay") << "I said: Mix it, CIVIL men, Vivid light."
                                                            << "I said: Mix it, CIVIL men, Vivid light.";
        // A cue such as "in" or "since" makes a four-digit figure a year: 1814 reads in two pairs,
        // and 1900 as nineteen hundred.
        QTest::newRow("a year after a cue") << "It was in 1814 and since 1900."
                                            << "It was in eighteen fourteen and since nineteen hundred.";
        // 2005 reads as "two thousand and five". Years with a zero in the tens take oh, and a
        // bracketed span of years is read with "to".
        QTest::newRow("years that are not round") << "In 2005, and (1905), and (1809-1882)."
                                                  << "In two thousand and five, and (nineteen oh five), and "
                                                     "(eighteen oh nine to eighteen eighty-two).";
        // More cues that mark a year: a month and a comma, "the summer of", a source in brackets,
        // quotation marks and "the year". The cue carries across "and" to the second year.
        QTest::newRow("years by their context")
            << "July, 1803; the summer of 1814; in 1793 and 1795; (Lancet 1882); “1890”; the year 1016."
            << "July, eighteen oh three; the summer of eighteen fourteen; in seventeen ninety-three and "
               "seventeen ninety-five; (Lancet eighteen eighty-two); “eighteen ninety”; the year ten "
               "sixteen.";
        // "from ... to" makes a span of years only when both ends read as years; "from 1500 to
        // 2000 men" is a count and stays in figures.
        QTest::newRow("years after a date, a cited title or a short month, and spans")
            << "The new year, 1605; the date is 1742; \"Essays\", 1855; Jan., 1851; from 1637 to 1771, then "
               "from 1500 to 2000 men."
            << "The new year, sixteen oh five; the date is seventeen forty-two; \"Essays\", eighteen "
               "fifty-five; Jan., eighteen fifty-one; from sixteen thirty-seven to seventeen seventy-one, "
               "then "
               "from 1500 to 2000 men.";
        // The same shapes with no year cue stay as figures: an age in the plural, a title, a room,
        // a plural of thousands, and 12d. after "of".
        QTest::newRow("ages, counts and thousands are no money nor years")
            << "She was in her 40s. In 1001 Nights, (Room 1014), 1000s of them; the 3rd of 12d."
            << "She was in her 40s. In 1001 Nights, (Room 1014), 1000s of them; the 3rd of 12d.";
        // Decades are read with their century, and '60s with its apostrophe is read without one.
        QTest::newRow("decades") << "the 1880s, the 1900s and the '60s"
                                 << "the eighteen eighties, the nineteen hundreds and the sixties";
        // With no cue a four-digit figure is a count, and a thousands comma marks one too.
        QTest::newRow("a count is no year") << "He had 1814 men and 1,814 horses."
                                            << "He had 1814 men and 1,814 horses.";
        // Shilling and pence amounts that follow one another join with "and", while a pound amount
        // before shillings takes no "and".
        QTest::newRow("pounds, shillings and pence")
            << "It cost £5 10s. and 2s. 6d. each."
            << "It cost five pounds ten shillings and two shillings and six pence each.";
        QTest::newRow("one pound") << "Only £1 today."
                                   << "Only one pound today.";
        // Dollars with cents read as "three dollars fifty", and a zero dollar part leaves only the
        // cents.
        QTest::newRow("dollars and cents") << "Pay $3.50 or $0.25 now."
                                           << "Pay three dollars fifty or twenty-five cents now.";
        // St. and Dr. are read by position: before a capitalised name they are Saint and Doctor,
        // after one they are Street and Drive.
        QTest::newRow("saint before a name, street after one")
            << "St. John lived in Baker St., then left."
            << "Saint John lived in Baker Street, then left.";
        QTest::newRow("doctor before a name, drive after one")
            << "Dr. Watson drove down Mulholland Dr. at night."
            << "Doctor Watson drove down Mulholland Drive at night.";
        // After a sentence's first word the abbreviation still comes before a name, so it stays a
        // title. Hon. and Rev. are expanded before an initial too.
        QTest::newRow("a saint or a doctor after a sentence's first word")
            << "But Dr. Cruger came. In St. Helena, the Hon. and Rev. W. Herbert."
            << "But Doctor Cruger came. In Saint Helena, the Honourable and Reverend W. Herbert.";
        // At the end of the text Dr. is a street, and the sentence's stop is kept after Drive.
        QTest::newRow("a street at the end keeps its stop") << "They lived on Watson Dr."
                                                            << "They lived on Watson Drive.";
        QTest::newRow("titles") << "Mr. and Mrs. Bennet"
                                << "Mister and Missus Bennet";
        // &c. and etc. both read as et cetera, and a final "etc." keeps its stop as the sentence's
        // end.
        QTest::newRow("Latin abbreviations")
            << "fruit, e.g. apples, i.e. food, viz. this, cf. that, &c. and so on etc."
            << "fruit, for example apples, that is food, namely this, compare that, et cetera and so on et "
               "cetera.";
        QTest::newRow("et cetera before a semicolon") << "ships, boats, &c; all"
                                                      << "ships, boats, et cetera; all";
        QTest::newRow("a sentence that ends with etc. keeps its stop") << "Cats, dogs, etc. Then more."
                                                                       << "Cats, dogs, et cetera. Then more.";
        // No. becomes "number" only when a figure follows.
        QTest::newRow("number before a figure") << "No. 7 and No. more"
                                                << "number 7 and No. more";
        // In times with a colon, a zero minute reads as o'clock and a leading zero in the minutes
        // as oh; "p.m." after a time stays.
        QTest::newRow("times of day") << "At 10:30 and 6:05 p.m. and 9:00."
                                      << "At ten thirty and six oh five p.m. and nine o'clock.";
        // Three groups joined by colons are no time, so none of them is read as one.
        QTest::newRow("a ratio or verse stays apart from times") << "scores 10:30:15"
                                                                 << "scores 10:30:15";
        // ½ after a figure becomes "and a half", and on its own it is one half.
        QTest::newRow("fractions") << "2½ miles and ½ a mile"
                                   << "2 and a half miles and one half a mile";
        // A capital with a stop between a first name and a surname is an initial, so V. is no
        // fifth king.
        QTest::newRow("initials are no kings") << "Robert L. Stevenson met George V. Higgins."
                                               << "Robert L. Stevenson met George V. Higgins.";
        // £ with a decimal reads as pounds and a figure for the pence, and a magnitude word moves
        // the currency after it. A sign marked as foreign stays as written.
        QTest::newRow("pounds and pence, millions, and a foreign sign")
            << "It cost £2.50, then £5 million, then US$5."
            << "It cost two pounds fifty, then five million pounds, then US$5.";
        // Baker St. before a capitalised word could be Street ending a sentence or Saint before a
        // name, so it is left as written.
        QTest::newRow("a street before a new sentence stays") << "He lived in Baker St. It was cold."
                                                              << "He lived in Baker St. It was cold.";
        QTest::newRow("for example, before a name") << "cities, e.g. London and Paris"
                                                    << "cities, for example London and Paris";
        QTest::newRow("letters and the pronoun after division words")
            << "Medicare Part C and the part I, for one,"
            << "Medicare Part C and the part I, for one,";
        // A two-digit tail takes the century of the first year, so 1843-44 gives eighteen
        // forty-four. A one-digit tail such as 1854-5 stays.
        QTest::newRow("short ranges of years") << "in 1843-44 and during 1914–18, not 1854-5 alone"
                                               << "in eighteen forty-three to eighteen forty-four and during "
                                                  "nineteen fourteen to nineteen eighteen, not 1854-5 alone";
        // "by" before a figure is no year cue.
        QTest::newRow("a count after a weak word is no year") << "He won by 1725 votes."
                                                              << "He won by 1725 votes.";
        // A link reads as "a link to" plus its host, without scheme, port or path. The comma after
        // the path ends the address.
        QTest::newRow("an address before a comma") << "See http://example.com:8080/x, then stop."
                                                   << "See a link to example dot com, then stop.";
        QTest::newRow("a volume in a title") << "The History of Don Quixote, Vol. 1, Complete"
                                             << "The History of Don Quixote, Volume 1, Complete";
        QTest::newRow("web address") << "See https://www.gutenberg.org/ebooks/11. Thanks."
                                     << "See a link to gutenberg dot org. Thanks.";
        // An e-mail address keeps only its domain.
        QTest::newRow("e-mail address") << "Write to help@gutenberg.org today."
                                        << "Write to an e-mail address at gutenberg dot org today.";
    }
    // Each row is checked twice: first by ear against the expected reading, then with links left
    // out.
    void readingRules()
    {
        QFETCH(QString, text);
        QFETCH(QString, spoken);
        // Judged by ear: "Chapter 4" and "Chapter four" sound the same.
        const QString read = ApplyReadingRules(text, QStringLiteral("en"));
        if (SpokenPhonemes(read, QStringLiteral("en")) != SpokenPhonemes(spoken, QStringLiteral("en")))
            QCOMPARE(read, spoken);
        // Links can be left out.
        ReadingOptions leave;
        // With links left out and an empty language, "a link to" must appear in no row's reading,
        // including rows with no address at all.
        leave.links = LinkReading::LeaveOut;
        QVERIFY(!ApplyReadingRules(text, QString(), leave).contains(QStringLiteral("a link to")));
    }

    // A language as books declare it, in the form the voices and rules use.
    void normalizedLanguage_data()
    {
        // Language tags as a book's metadata gives them, and the form each is reduced to.
        QTest::addColumn<QString>("declared");
        QTest::addColumn<QString>("normalized");
        // Case is lowered and the underscore becomes a hyphen; the region is kept.
        QTest::newRow("region with an underscore") << "FR_ca"
                                                   << "fr-ca";
        // A three-letter code that has a two-letter form is reduced to it.
        QTest::newRow("three letters") << "fre"
                                       << "fr";
        QTest::newRow("English in three letters") << "eng"
                                                  << "en";
        // und, the code for an undetermined language, normalises to empty, the same as no tag at
        // all.
        QTest::newRow("undetermined") << "und"
                                      << "";
        QTest::newRow("nothing") << ""
                                 << "";
        // A code with no two-letter form and no rules passes through unchanged.
        QTest::newRow("a language without a record") << "tlh"
                                                     << "tlh";
    }
    void normalizedLanguage()
    {
        QFETCH(QString, declared);
        QFETCH(QString, normalized);
        QCOMPARE(NormalizedLanguage(declared), normalized);
        // Every row has reading rules except the one that normalises to tlh, so an empty language
        // counts as having rules.
        QCOMPARE(HasReadingRules(NormalizedLanguage(declared)), !normalized.startsWith(u"tlh"));
        // The record a book's language picks: English's for none; none for a
        // language Narravox has no record of.
        const LanguageRules *rules = LanguageRulesFor(normalized);
        // The expected record's language is "en" for an empty tag, otherwise the part before the
        // first hyphen, so fr-ca looks for fr.
        const QString base =
            normalized.isEmpty() ? QStringLiteral("en") : normalized.section(QLatin1Char('-'), 0, 0);
        // A null record means no rules, and it is compared as an empty string; for tlh that is the
        // expected result.
        QCOMPARE(rules ? rules->language : QString(), base == u"tlh" ? QString() : base);
    }

    // The user's own words: whole words, any case unless written with capitals,
    // sections for one language; bad lines are named by their numbers.
    void pronunciations_data()
    {
        // The text, the language it is read in, and the result of applying the word list set up in
        // pronunciations().
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("spoken");
        // cavorite holds Cavor but is no whole word, while Cavor's is matched before its
        // apostrophe.
        QTest::newRow("whole words only") << "Cavor's cavorite and Cavor."
                                          << "en"
                                          << "Kay-vor's cavorite and Kay-vor.";
        // A written form in small letters matches every case, and the spoken form replaces each
        // one as written, without recasing.
        QTest::newRow("any case for a written form in small letters") << "Thames, THAMES, thames"
                                                                      << "en"
                                                                      << "Tems, Tems, Tems";
        // A written form with a capital matches only that exact case.
        QTest::newRow("capitals match only themselves") << "Reading reading"
                                                        << "en"
                                                        << "Redding reading";
        // A written form of two words matches across the space between them.
        QTest::newRow("several words") << "the New York Times"
                                       << "en"
                                       << "the Noo York Times";
        // In the list the spoken form holds one backslash before the 1, and it comes out
        // literally, so a spoken form is not read as a pattern with references.
        QTest::newRow("signs inside a written form, backslashes in a spoken one")
            << "I like C++ a lot."
            << "en"
            << "I like see plus \\1 plus a lot.";
        // A region tag uses its base language's section, and lines before any section apply in
        // every language.
        QTest::newRow("a section for one language") << "Paris et Cavor"
                                                    << "fr-CA"
                                                    << "Paree et Kay-vor";
        QTest::newRow("other sections do not apply") << "Paris"
                                                     << "en"
                                                     << "Paris";
    }
    void pronunciations()
    {
        QFETCH(QString, text);
        QFETCH(QString, language);
        QFETCH(QString, spoken);
        QStringList problems;
        // Numbering the list's lines from one: a comment, five good entries, a seventh line
        // without "=", an eighth with an empty written form, the [fr] section, its Paris entry,
        // and an eleventh line with a bracket never closed. Bad lines are reported and the rest
        // are still used.
        const Pronunciations list = Pronunciations::fromText(
            QStringLiteral(
                "# my words\nCavor = Kay-vor\nthames = Tems\nReading = Redding\nNew York = Noo York\n"
                "C++ = see plus \\1 plus\nbroken line\n = nothing\n[fr]\nParis = Paree\n[not a section\n"),
            &problems);
        // The same list serves every row; only the row's text and language change.
        QCOMPARE(list.apply(text, language), spoken);
        // Problems come in line order, each with its line's number. The comment and section lines
        // raise none.
        QCOMPARE(problems,
                 (QStringList{QStringLiteral("line 7: no \"=\" between the written and the spoken form"),
                              QStringLiteral("line 8: the written or the spoken form is empty"),
                              QStringLiteral("line 11: \"[not a section\" is no language section such as "
                                             "[fr]")}));
    }

    // A spoken form is never searched again, so lines cannot feed each other; a
    // spoken form is as bounded as a written one.
    void aWordListCannotMakeTheTextGrow()
    {
        // Thirty identical entries, which would double "of the" every time if spoken forms were
        // searched again.
        QString list;
        for (int i = 0; i < 30; ++i)
            list += QStringLiteral("of the = of the of the\n");
        // The thirty-first line: a spoken form of 201 characters, one past the limit, so cat is
        // left alone.
        list += QStringLiteral("cat = %1\n").arg(QString(201, QLatin1Char('x')));
        // A chain: dog becomes hound, and the hound entry must not then turn it into wolf.
        list += QStringLiteral("dog = hound\nhound = wolf\n");
        QStringList problems;
        const Pronunciations words = Pronunciations::fromText(list, &problems);
        // "of the" doubles only once despite its thirty lines, cat stays, and dog stops at hound.
        // "The end" holds no "of the" and is untouched.
        QCOMPARE(words.apply(QStringLiteral("The end of the cat and the dog."), QStringLiteral("en")),
                 QStringLiteral("The end of the of the cat and the hound."));
        // The repeated entries raise no problem; only the over-long line does.
        QCOMPARE(problems,
                 QStringList{QStringLiteral("line 31: the spoken form is longer than 200 characters")});
    }

    // A word list that is no list of lines: each is said once, plainly, and
    // reading it never waits.
    void unusableWordListFiles_data()
    {
        // Each kind of bad file, and a phrase the message about it must contain.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said");
        QTest::newRow("a pipe where the list belongs") << "fifo"
                                                       << "is not a regular file, so it is not used";
        QTest::newRow("saved as UTF-16") << "utf16"
                                         << "is not UTF-8 text, so it is not used";
        // With 3300 bad lines the message names the first ones by number, and the tenth is among
        // them.
        QTest::newRow("3,300 lines of garbage") << "garbage"
                                                << "line 10: no \"=\"";
    }
    void unusableWordListFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        // Each row gets its own temporary folder, so the FIFO or file is gone after the row.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("pronunciations.txt"));
        if (kind == QLatin1String("fifo")) {
            // A named pipe. Opening it for reading would block until a writer appears, so for this
            // row to end the reader has to reject it without reading.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (kind == QLatin1String("utf16")) {
                const QString text = QStringLiteral("Cavor = Kay-vor\nthames = Tems\n");
                // FF FE is the UTF-16 little-endian byte order mark. The raw UTF-16 units that
                // follow are in the machine's byte order.
                file.write("\xFF\xFE");
                file.write(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
            } else {
                // No line holds "=", so each of the 3300 lines is a problem.
                for (int i = 0; i < 3300; ++i)
                    file.write("garbage without an equals sign\n");
            }
        }
        QString unused;
        // readForRun puts what it says about an unusable list into unused and returns an empty
        // list.
        const Pronunciations words = Pronunciations::readForRun(path, &unused);
        QVERIFY(words.isEmpty());
        QVERIFY2(unused.contains(said), qPrintable(unused));
        // For garbage the message has at most twelve CRLF breaks and a closing count. 3300 lines
        // minus the 3290 counted leaves 10 shown.
        if (kind == QLatin1String("garbage")) {
            // A box that fits the screen: the first lines and how many more.
            QVERIFY2(unused.count(QStringLiteral("\r\n")) <= 12, qPrintable(unused));
            QVERIFY2(unused.endsWith(QStringLiteral("... and 3290 more lines")),
                     qPrintable(unused.right(80)));
        } else {
            // One line, naming the file once.
            QVERIFY2(!unused.contains(QLatin1Char('\n')) && unused.count(path) == 1, qPrintable(unused));
        }
    }

    // The spoken script of a book: what a reader skips is left out, every word of
    // the book is kept, headings read as a reader says them.
    void script_data()
    {
        // The HTML of a book body, the script printed from it, and the summary of what was left
        // out, which is empty when nothing was.
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("script"); // as --text prints it
        QTest::addColumn<QString>("leftOut");
        QTest::newRow("a plain book loses nothing")
            << "<h1>The Title</h1><p>One day, it's said, Ms. Ann “ran”.</p><p>Then… she didn't.</p>"
            << "## The Title\n\nOne day, it's said, Ms. Ann “ran”.\n\nThen… she didn't.\n"
            << "";
        // No-break and narrow no-break spaces between three-digit groups join them.
        // "14&#160;juillet" stays apart because a word follows, and in 12 345 6 the last group has
        // one digit, so it stays separate.
        QTest::newRow("digits grouped by no-break spaces are one number")
            << "<p>Il y avait 1&#160;500 soldats, 25&#8239;000 chevaux et 3&#160;200&#160;000 francs, le "
               "14&#160;juillet 1789, page 12&#160;345&#160;6.</p>"
            << "Il y avait 1500 soldats, 25000 chevaux et 3200000 francs, le 14 juillet 1789, page 12345 6.\n"
            << "";
        // The text before the start line and after the end line, including the terms section at
        // the end, counts as licence; only the heading and story remain.
        QTest::newRow("the licence around the book")
            << "<p>The Project Gutenberg EBook of Tales</p><p>*** START OF THIS PROJECT GUTENBERG EBOOK "
               "TALES "
               "***</p><h1>Tales</h1><p>The story.</p><p>End of the Project Gutenberg EBook of Tales</p>"
               "<p>*** END OF THIS PROJECT GUTENBERG EBOOK TALES ***</p><p>Section 1. Terms of use.</p>"
            << "## Tales\n\nThe story.\n"
            << "left out: licence 33 words";
        // The start line inside a pre block takes the lines above it in that block along with it,
        // and the story after the block stays.
        QTest::newRow("licence lines inside one block")
            << "<pre>Title: Tales\n*** START OF THE PROJECT GUTENBERG EBOOK TALES ***\nProduced by Ann</pre>"
               "<p>The story.</p>"
            << "The story.\n"
            << "left out: licence 12 words";
        // A notes heading with nothing after it at the end counts as licence, three words.
        QTest::newRow("a distributor's notes heading at the end")
            << "<h1>Tales</h1><p>The story.</p><h2>Project Gutenberg Notes</h2>"
            << "## Tales\n\nThe story.\n"
            << "left out: licence 3 words";
        // The same heading, followed by text and then the book, is read like any other heading.
        QTest::newRow("the same heading with notes after it is spoken")
            << "<h2>Project Gutenberg Notes</h2><p>Sixth Edition.</p><h1>Tales</h1><p>The story.</p>"
            << "## Project Gutenberg Notes\n\nSixth Edition.\n\n## Tales\n\nThe story.\n"
            << "";
        // A contents heading whose list is all the book has is kept.
        QTest::newRow("a book that is one contents section is spoken whole")
            << "<h2>Contents</h2><p>1. The sea.</p><p>2. The land.</p><p>3. The sky.</p><p>4. Home.</p>"
            << "## Contents\n\n1. The sea.\n\n2. The land.\n\n3. The sky.\n\n4. Home.\n"
            << "";
        // Five paragraphs of internal links before the first chapter make a contents page. The
        // chapter heading they point to stays, with its Roman number turned into a figure.
        QTest::newRow("a contents page of links")
            << "<h1>Tales</h1><p><a href=\"#a\">Chapter I</a> The Sea</p><p><a href=\"#b\">Chapter II</a> "
               "The "
               "Land</p><p><a href=\"#c\">Chapter III</a> Home</p><p><a href=\"#d\">Chapter IV</a> Away</p>"
               "<p><a href=\"#e\">Chapter V</a> Back</p><h2 id=\"a\">Chapter I</h2><p>Waves.</p>"
            << "## Tales\n\n## Chapter 1\n\nWaves.\n"
            << "left out: contents page";
        // A section headed Contents, with Roman-numbered titles and page numbers, is dropped. The
        // chapter heading in capitals is recased and its numeral becomes a figure.
        QTest::newRow("a section titled contents")
            << "<h2>Contents</h2><p>I. The Sea 1<br>II. The Land 9</p><h2>CHAPTER IV.</h2><p>Waves.</p>"
            << "## Chapter 4.\n\nWaves.\n"
            << "left out: contents page";
        // A contents page as calibre writes an FB2: its title, links and headings
        // all plain paragraphs, nothing to tell it from the book but that the book
        // takes its lines up again, in order, as its titles.
        QTest::newRow("a contents page of plain lines, its titles taken up again")
            << "<p>Tales</p><p><b>Contents</b></p><p>Chapter 1.</p><p>The Sea</p><p>Chapter 2.</p><p>The "
               "Land</p><p>Chapter 3.</p><p>Home</p><p><b>Chapter 1. The "
               "Sea</b></p><p>Waves.</p><p><b>Chapter "
               "2. The Land</b></p><p>Sand.</p><p><b>Chapter 3. Home</b></p><p>Rest.</p>"
            << "Tales\n\n## Chapter 1. The Sea\n\nWaves.\n\n## Chapter 2. The Land\n\nSand.\n\n## "
               "Chapter 3. Home\n\nRest.\n"
            << "left out: contents page";
        // The contents lines say 1, 2, 3 and the chapters I, II, III, yet the two are matched. The
        // dedication after the list, listed nowhere, is kept.
        QTest::newRow("a plain contents page numbered otherwise, an unlisted dedication after it")
            << "<p>CONTENTS</p><p>Chapter 1. The Sea</p><p>Chapter 2. The Land</p><p>Chapter 3. "
               "Home</p><p>To my mother.</p><p>CHAPTER I.</p><p>The Sea</p><p>Waves.</p><p>CHAPTER "
               "II.</p><p>The Land</p><p>Sand.</p><p>CHAPTER III.</p><p>Home</p><p>Rest.</p>"
            << "To my mother.\n\n## Chapter 1.\n\nThe Sea\n\nWaves.\n\n## Chapter 2.\n\nThe "
               "Land\n\nSand.\n\n## Chapter 3.\n\nHome\n\nRest.\n"
            << "left out: contents page";
        // A contents list after the book, its titles matching the book's headings in order, is
        // dropped from the end.
        QTest::newRow("a plain list of the book's titles at its end")
            << "<p>I</p><p>The Sea</p><p>Waves.</p><p>II</p><p>The Land</p><p>Sand.</p><p>III</p><p>Home</p>"
               "<p>Rest.</p><p>Table of Contents</p><p>I: The Sea</p><p>II: The Land</p><p>III: Home</p>"
            << "## 1\n\nThe Sea\n\nWaves.\n\n## 2\n\nThe Land\n\nSand.\n\n## 3\n\nHome\n\nRest.\n"
            << "left out: contents page";
        // Sentences of synopsis between the titles make the list part of the book, so nothing is
        // dropped.
        QTest::newRow("a list of titles with a synopsis between them is kept whole")
            << "<p>Contents</p><p>The Sea</p><p>Of waves, and how they break at night.</p><p>The "
               "Land</p><p>Of sand and stone.</p><p>Home</p><p>Of rest.</p><h2>The "
               "Sea</h2><p>Waves.</p><h2>The Land</h2><p>Sand.</p><h2>Home</h2><p>Rest.</p>"
            << "Contents\n\nThe Sea\n\nOf waves, and how they break at night.\n\nThe Land\n\nOf sand "
               "and stone.\n\nHome\n\nOf rest.\n\n## The Sea\n\nWaves.\n\n## The Land\n\nSand.\n\n## "
               "Home\n\nRest.\n"
            << "";
        // The list's lines never come back as headings in order, and only one returns at all, as
        // text, so the list stays.
        QTest::newRow("a titled list the book never takes up is the book's")
            << "<p>Contents</p><p>A cup.</p><p>A spoon.</p><p>A plate.</p><p>CHAPTER I.</p><p>She laid "
               "the table.</p><p>CHAPTER II.</p><p>A cup.</p><p>CHAPTER III.</p><p>End.</p>"
            << "Contents\n\nA cup.\n\nA spoon.\n\nA plate.\n\n## Chapter 1.\n\nShe laid the "
               "table.\n\n## Chapter 2.\n\nA cup.\n\n## Chapter 3.\n\nEnd.\n"
            << "";
        // The pagenum span and the bracketed marker in running text both go, and they are counted
        // as two.
        QTest::newRow("page numbers")
            << "<p>It was<span class=\"pagenum\">[Pg 12]</span> late [Pg 13] at night.</p>"
            << "It was late at night.\n"
            << "left out: 2 page numbers";
        // The superscript link, the bracketed [2] and the back-link arrow are the three markers.
        // The note's own number at the start of its paragraph stays.
        QTest::newRow("note markers go, the note is spoken once")
            << "<p>He ate<sup><a href=\"#n1\">1</a></sup> well[2].</p><p><a id=\"n1\" href=\"#r1\">1</a> A "
               "note. <a href=\"#r1\">↩</a></p>"
            << "He ate well.\n\n1 A note.\n"
            << "left out: 3 note markers";
        // A caption with no text, or with only a file name, is empty and goes; one with words
        // stays whole.
        QTest::newRow("captions without words")
            << "<p>[Illustration]</p><p>[Illustration: cat.jpg]</p><p>[Illustration: The cat on the "
               "stairs]</p>"
            << "[Illustration: The cat on the stairs]\n"
            << "left out: 2 empty captions";
        // Roman numbers before a heading's title become figures whether a stop or a colon follows;
        // XXXVIII gives 38.
        QTest::newRow("headings numbered in Roman figures before their titles")
            << "<h2>I. Which Treats Of The Gentleman</h2><p>In a village.</p><h2>XXXVIII. Which Treats "
               "Of Arms</h2><p>Then.</p><h2>II: About Cervantes</h2><p>Born.</p>"
            << "## 1. Which Treats Of The Gentleman\n\nIn a village.\n\n## 38. Which Treats Of Arms\n\nThen."
               "\n\n## 2: About Cervantes\n\nBorn.\n"
            << "";
        // A single letter with a stop before a name is an initial. CLI is made of numeral letters,
        // but as a word before a colon it stays.
        QTest::newRow("initials and words are no numerals")
            << "<h2>I. Asimov</h2><p>Stories.</p><h2>V. Woolf</h2><p>Essays.</p><h2>L. Frank "
               "Baum</h2><p>Oz.</p>"
               "<h2>CLI: The Command Line</h2><p>Type.</p>"
            << "## I. Asimov\n\nStories.\n\n## V. Woolf\n\nEssays.\n\n## L. Frank Baum\n\nOz.\n\n## CLI: The "
               "Command Line\n\nType.\n"
            << "";
        QTest::newRow("lines that read as chapter headings mark chapters")
            << "<p>CHAPTER I.</p><p>I think so.</p><p>CHAPTER II.</p><p>Mix it.</p><p>Chapter "
               "3</p><p>End.</p>"
            << "## Chapter 1.\n\nI think so.\n\n## Chapter 2.\n\nMix it.\n\n## Chapter 3\n\nEnd.\n"
            << "";
        QTest::newRow("a heading the table of contents skips, its siblings listed")
            << "<h2>CHAPTER I.</h2><p>A.</p><span data-narravox-chapter=\"CHAPTER II. "
               "Sea\"></span><h2>CHAPTER "
               "II.</h2><p>B.</p><span data-narravox-chapter=\"CHAPTER III. Land\"></span><h2>CHAPTER "
               "III.</h2>"
               "<p>C.</p>"
            << "## Chapter 1.\n\nA.\n\n## Chapter 2.\n\nB.\n\n## Chapter 3.\n\nC.\n"
            << "";
        // Two start and end pairs: both stories are kept, and the terms after each end are
        // dropped.
        QTest::newRow("an omnibus keeps each of its texts")
            << "<p>*** START OF THE PROJECT GUTENBERG EBOOK A ***</p><p>Story A.</p><p>*** END OF THE "
               "PROJECT "
               "GUTENBERG EBOOK A ***</p><p>Terms.</p><p>*** START OF THE PROJECT GUTENBERG EBOOK B "
               "***</p><p>Story "
               "B.</p><p>*** END OF THE PROJECT GUTENBERG EBOOK B ***</p><p>Terms.</p>"
            << "Story A.\n\nStory B.\n"
            << "left out: licence 30 words";
        // "Contents" followed by lines that never return as headings is kept as text.
        QTest::newRow("a line saying contents, then the story, is the story")
            << "<p>Poems</p><p>Contents</p><p>Roses are red.</p><p>Violets are blue.</p>"
            << "Poems\n\nContents\n\nRoses are red.\n\nViolets are blue.\n"
            << "";
        // Superscript text joins its word, a cross-reference link to a chapter keeps its figure,
        // and x[10] is no note marker.
        QTest::newRow("superscripts and cross-references are the author's")
            << "<p>E = mc<sup>2</sup>, M<sup>c</sup>Donald, see chapter <a href=\"#c3\">3</a>, x[10]; "
               "here.</p>"
            << "E = mc2, McDonald, see chapter 3, x[10]; here.\n"
            << "";
        QTest::newRow("a sentence that starts like a heading is no chapter")
            << "<p>CHAPTER I.</p><p>Part I was easy, she said.</p><p>CHAPTER II.</p><p>B.</p><p>CHAPTER "
               "III.</p>"
            << "## Chapter 1.\n\nPart I was easy, she said.\n\n## Chapter 2.\n\nB.\n\n## Chapter 3.\n"
            << "";
        // XII on its own is a numeral and becomes 12; CD and Mix are words.
        QTest::newRow("a heading that only looks like a numeral")
            << "<h2>Mix</h2><p>A.</p><h2>XII</h2><p>B.</p><h2>CD</h2><p>C.</p>"
            << "## Mix\n\nA.\n\n## 12\n\nB.\n\n## CD\n\nC.\n"
            << "";
        // The index starts at its heading and stops at the long prose paragraph, which is kept,
        // trimmed of its trailing space.
        QTest::newRow("an index ends where prose starts again")
            << "<h2>One</h2><p>A.</p><h2>Two</h2><p>B.</p><h2>Three</h2><p>C.</p><h2>Index</h2><p>Apple, "
               "3</p><p>" +
                   QStringLiteral("The afterword goes on. ").repeated(12) + "</p>"
            << "## One\n\nA.\n\n## Two\n\nB.\n\n## Three\n\nC.\n\n" +
                   QStringLiteral("The afterword goes on. ").repeated(12).trimmed() + "\n"
            << "left out: index";
        // Spans for front matter give no ## mark, so the title and epigraph read as text; the
        // first real chapter keeps its mark.
        QTest::newRow("front matter keeps no mark of its own")
            << "<span data-narravox-chapter=\"Titlepage\"></span><h1>The Moon</h1><span "
               "data-narravox-chapter=\"Epigraph\"></span><p>Ever upward.</p><span "
               "data-narravox-chapter=\"I: The Start\"></span><h2>I: The Start</h2><p>It began.</p>"
            << "The Moon\n\nEver upward.\n\n## I: The Start\n\nIt began.\n"
            << "";
        // When every span is front matter, the first one still gives its heading a mark.
        QTest::newRow("a book of only front matter keeps its first mark")
            << "<span data-narravox-chapter=\"Hymns\"></span><h1>Hymns</h1><span "
               "data-narravox-chapter=\"By: Unknown\"></span><p>By: Unknown</p><p>Om.</p>"
            << "## Hymns\n\nBy: Unknown\n\nOm.\n"
            << "";
        // "By the Sea" starts like a credit line, but the fifteen sentences after it make it a
        // chapter.
        QTest::newRow("a long chapter may start like a credit")
            << "<span data-narravox-chapter=\"By the Sea\"></span><h2>By the Sea</h2><p>" +
                   QStringLiteral("The waves came in. ").repeated(15) +
                   "</p><span data-narravox-chapter=\"Home\"></span><h2>Home</h2><p>Back.</p>"
            << "## By the Sea\n\n" + QStringLiteral("The waves came in. ").repeated(15).trimmed() +
                   "\n\n## Home\n\nBack.\n"
            << "";
        // An index at the very end goes, together with everything after its heading.
        QTest::newRow("an index at the end") << "<h2>One</h2><p>A.</p><h2>Two</h2><p>B.</p><h2>Three</"
                                                "h2><p>C.</p><h2>Index</h2><p>Apple, 3</p>"
                                             << "## One\n\nA.\n\n## Two\n\nB.\n\n## Three\n\nC.\n"
                                             << "left out: index";
    }
    // Each row is read twice, first with defaults and then with every keep option on.
    void script()
    {
        QFETCH(QString, html);
        QFETCH(QString, script);
        QFETCH(QString, leftOut);
        const QString file = m_env.root() + QStringLiteral("/book.html");
        // The body tag is given so that the row's fragment sits inside it.
        Fixtures::writeFile(
            file, (QStringLiteral("<!DOCTYPE html><meta charset=\"utf-8\"><body>") + html).toUtf8());
        const Result<BookScript> read = ReadBookScript(file, {});
        QVERIFY(read.ok());
        QCOMPARE(read->printed(), script);
        QCOMPARE(read->leftOut.summary(), leftOut);
        // Asked to keep everything, nothing is left out and every word is there.
        ScriptOptions keep;
        // All five keep flags are on.
        keep.keepLicence = keep.keepContents = keep.keepPageNumbers = keep.keepNoteMarkers =
            keep.keepCaptions = true;
        const Result<BookScript> all = ReadBookScript(file, keep);
        // With everything kept the summary is empty, and the word count can only match or exceed
        // that of the default script.
        QVERIFY(all->leftOut.isEmpty());
        QVERIFY(CountWords(all->printed()) >= CountWords(read->printed()));
    }

    // A book that never closes its elements is still read to its end.
    void deeplyNestedBooksAreReadWhole()
    {
        // 3000 div openings that are never closed, each holding a closed paragraph, nest 3000
        // deep.
        QString html = QStringLiteral("<body>");
        for (int i = 0; i < 3000; ++i)
            html += QStringLiteral("<div class=\"c\"><p>Paragraph %1 of the book.</p>").arg(i);
        const QString file = m_env.root() + QStringLiteral("/deep.html");
        Fixtures::writeFile(file, html.toUtf8());
        const Result<BookScript> read = ReadBookScript(file, {});
        QVERIFY(read.ok());
        const QString printed = read->printed();
        QVERIFY(printed.startsWith(QStringLiteral("Paragraph 0 of the book.")));
        QVERIFY2(printed.endsWith(QStringLiteral("Paragraph 2999 of the book.\n")),
                 qPrintable(printed.right(100)));
        // Five words per paragraph times 3000 paragraphs, so nothing is dropped on the way down.
        QCOMPARE(CountWords(printed), 3000 * 5);
    }

    // Where sentences start, in code points, as engines that speak sentence by
    // sentence and the timed text cut them.
    void sentenceStarts_data()
    {
        // Each line and the code-point offsets where its sentences start, with 0 always first.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QList<qsizetype>>("starts");
        // "It held. " is nine code points, so the second sentence starts at 9.
        QTest::newRow("two") << "It held. Then it fell." << QList<qsizetype>{0, 9};
        // Mr. and J. end no sentence, but Smith's stop does, so "Then" starts at 24, after "Mr.
        // Grant met J. Smith. ".
        QTest::newRow("titles and initials") << "Mr. Grant met J. Smith. Then" << QList<qsizetype>{0, 24};
        // The closing quote after ! belongs to the sentence, and "he" in small letters continues
        // it. The next opening quote starts a sentence at 18.
        QTest::newRow("a closing quote") << "“Stop!” he cried. “Now!”" << QList<qsizetype>{0, 18};
        // A figure after a stop starts a sentence.
        QTest::newRow("a figure starts one") << "He left. 1850 was late." << QList<qsizetype>{0, 9};
        // p.m. followed by a small letter ends nothing.
        QTest::newRow("small letters go on") << "It is 3 p.m. and late." << QList<qsizetype>{0};
        // The emoji counts as one code point though it is two UTF-16 units. With " Go. " it makes
        // six points, so Now starts at 6, not 7.
        QTest::newRow("beyond the BMP") << QStringLiteral("😀 Go. Now") << QList<qsizetype>{0, 6};
        // The emoji shifts every UTF-16 index one past its code point, and Mr. must still be seen
        // as a title.
        QTest::newRow("half a character before a title")
            << QStringLiteral("😀abcdefg Mr. Smith left.") << QList<qsizetype>{0};
        // z. B. and Nr. end no sentence but usw. does, so Dann starts at 21 and again at 37.
        QTest::newRow("German abbreviations")
            << "Er las z. B. Goethe. Dann Nr. 5 usw. Dann" << QList<qsizetype>{0, 21, 37};
        // M., av. and MM. end nothing, while J.-C. ends the first sentence, so Puis starts at 31.
        QTest::newRow("French titles and eras")
            << "M. Dupont vint en 52 av. J.-C. Puis MM. Durand." << QList<qsizetype>{0, 31};
        // a. C. ends a sentence, at 18; Sr. before a name does not.
        QTest::newRow("a Spanish era and title")
            << "Murió en 44 a. C. El Sr. García vino." << QList<qsizetype>{0, 18};
    }
    void sentenceStarts()
    {
        QFETCH(QString, line);
        QFETCH(QList<qsizetype>, starts);
        QCOMPARE(SentenceStarts(line), starts);
    }

    // The speech text pauses between blocks, longest before a chapter, and the
    // chapters start where their first words are, the first at 0.
    void speechTextPausesAndChapters()
    {
        // A title, two paragraphs and a second chapter whose Roman heading is spoken as a figure.
        const QString file = m_env.root() + QStringLiteral("/book.html");
        Fixtures::writeFile(file, "<body><h1>Tales</h1><p>First words.</p><p>Second words.</p>"
                                  "<h2>Chapter II</h2><p>Third words.</p>");
        ScriptOptions options;
        // The pauses are 0.7 between paragraphs and 3 before a chapter heading. The 1 after each
        // heading is not set here.
        options.paragraphPause = 0.7;
        options.chapterPause = 3;
        const BookScript script = ReadBookScript(file, options).value();
        QList<ChapterStart> chapters;
        const QString text = script.speechText(&chapters);
        // Each block is one line, with each pause on its own line between blocks. Chapter II is
        // spoken as Chapter 2 but keeps its written title.
        QCOMPARE(text, QStringLiteral("Tales\n") + PauseLine(1) + QStringLiteral("\nFirst words.\n") +
                           PauseLine(0.7) + QStringLiteral("\nSecond words.\n") + PauseLine(3) +
                           QStringLiteral("\nChapter 2\n") + PauseLine(1) +
                           QStringLiteral("\nThird words.\n"));
        QCOMPARE(chapters.size(), 2);
        QCOMPARE(chapters[0].offset, 0);
        QCOMPARE(chapters[0].title, QStringLiteral("Tales"));
        // The second chapter's offset points at the spoken words of its heading, not at the pause
        // line before it.
        QCOMPARE(text.mid(chapters[1].offset, 9), QStringLiteral("Chapter 2"));
        QCOMPARE(chapters[1].title, QStringLiteral("Chapter II"));
        // PauseOfLine reads back the value PauseLine wrote. A line that is only a number is no
        // pause line and gives a negative value.
        QCOMPARE(PauseOfLine(PauseLine(0.7)), 0.7);
        QVERIFY(PauseOfLine(QStringLiteral("0.7")) < 0);

        // A table that lists only the second chapter: the first gets a mark at
        // the start, the second its own place.
        Fixtures::writeFile(file, ("<body><p>" + QStringLiteral("The first chapter goes on. ").repeated(20) +
                                   "</p><span data-narravox-chapter=\"Chapter 2\"></span><h2>Chapter "
                                   "2</h2><p>More.</p>")
                                      .toUtf8());
        chapters.clear();
        const QString listed = ReadBookScript(file, options).value().speechText(&chapters);
        QCOMPARE(chapters.size(), 2);
        QCOMPARE(chapters[0].offset, 0);
        QVERIFY(chapters[0].title.startsWith(QStringLiteral("The first chapter goes on.")));
        QCOMPARE(listed.mid(chapters[1].offset, 9), QStringLiteral("Chapter 2"));
    }

    // Real editions: the book from its title to its last words, without the
    // licence, contents page or index around it.
    void realBooksAreSpokenFromTitleToLastWords_data()
    {
        // Each shared book, the start and end of its printed text, and what the summary must name.
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QStringList>("leftOut");
        QTest::newRow("MOBI 6") << "alice-in-wonderland-mobi6.mobi"
                                << "Alice’s Adventures in Wonderland\n\nby Lewis Carroll"
                                << "and the happy summer days.\n\nTHE END\n"
                                << QStringList{QStringLiteral("licence"), QStringLiteral("contents page")};
        QTest::newRow("EPUB 3, the same book")
            << "alice-in-wonderland.epub"
            << "Alice’s Adventures in Wonderland\n\nby Lewis Carroll"
            << "and the happy summer days.\n\nTHE END\n"
            << QStringList{QStringLiteral("licence"), QStringLiteral("contents page")};
        QTest::newRow("CP1252, contents and index")
            << "origin-of-species-cp1252.mobi"
            << "The Origin of Species by Means of Natural Selection"
            << "have been called ZOOIDE.\n"
            << QStringList{QStringLiteral("licence"), QStringLiteral("contents page"),
                           QStringLiteral("index")};
        QTest::newRow("hybrid") << "hound-of-the-baskervilles-hybrid.mobi"
                                << "The Hound of the Baskervilles"
                                << "we can stop at Marcini's for a little dinner on the way?\"\n"
                                << QStringList{QStringLiteral("licence"), QStringLiteral("contents page")};
        QTest::newRow("PalmDOC") << "don-quixote-palmdoc.prc"
                                 << "The History of Don Quixote, Volume one, Complete"
                                 << "\"Forse altro cantera con miglior plectro.\"\n"
                                 << QStringList{QStringLiteral("licence")};
        // Accented letters, capitals included, must survive extraction from a French book.
        QTest::newRow("French, accents kept") << "calibre-quickstart-fr.mobi"
                                              << "Guide de démarrage rapide pour calibre\n\nQuatrième Édition"
                                              << "ce qui doit être amélioré ou étudié.\n"
                                              << QStringList{QStringLiteral("contents page")};
    }
    void realBooksAreSpokenFromTitleToLastWords()
    {
        SKIP_WITHOUT_SHARED_BOOKS();
        QFETCH(QString, book);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QStringList, leftOut);
        // The converters are copied into the work folder first; extractionKeepsTheConvertersReason
        // shows extraction fails once that copy is gone.
        CopyConverters(QStringLiteral(NARRAVOX_APP_DIR), work());
        const Result<ExtractedText> extracted =
            ReturnDocumentString(Fixtures::sharedBooks() + QLatin1Char('/') + book, work(), m_context);
        QVERIFY2(extracted.ok(), qPrintable(extracted.reason()));
        // The first and last words bound the spoken book, and the licence phrases must not appear
        // anywhere in it.
        QVERIFY2(extracted->printed.startsWith(first), qPrintable(extracted->printed.left(200)));
        QVERIFY2(extracted->printed.endsWith(last), qPrintable(extracted->printed.right(200)));
        QVERIFY(!extracted->printed.contains(QStringLiteral("PROJECT GUTENBERG LICENSE")));
        QVERIFY(!extracted->printed.contains(QStringLiteral("START OF THIS PROJECT")));
        // The summary must name each kind of matter left out, and it may name more.
        const QString summary = extracted->leftOut.summary();
        for (const QString &what : leftOut)
            QVERIFY2(summary.contains(what), qPrintable(summary));
    }

    void extractionWritesOutputTxt()
    {
        CopyConverters(QStringLiteral(NARRAVOX_APP_DIR), work());
        // The name holds a space and an extra dot. The intermediate HTML named after it must not
        // be left behind.
        const QString book =
            Fixtures::writeMobi(m_env.root() + QStringLiteral("/My Novel.part1.mobi"),
                                {QStringLiteral("First paragraph."), QStringLiteral("Second one.")});
        const Result<ExtractedText> extracted = ReturnDocumentString(book, work(), m_context);
        QVERIFY(extracted.ok());
        // With no options given, paragraphs come out as lines with a pause line of 0.5 between
        // them.
        QVERIFY(extracted->text.contains(QStringLiteral("First paragraph.\n") + PauseLine(0.5) +
                                         QStringLiteral("\nSecond one.")));
        // output.txt holds the text with a CRLF at the end.
        QCOMPARE(Fixtures::readText(work() + QStringLiteral("/output.txt")),
                 extracted->text + QStringLiteral("\r\n"));
        QVERIFY(!QFile::exists(work() + QStringLiteral("/mobi2html/My Novel.part1.html")));
        // A successful extraction raises no reports.
        QVERIFY(m_context.reports.isEmpty());
    }

    void extractionKeepsTheConvertersReason()
    {
        CopyConverters(QStringLiteral(NARRAVOX_APP_DIR), work());
        const QString book = m_env.root() + QStringLiteral("/broken.mobi");
        // Text that is no book makes the converter fail with its own reason, which extraction
        // passes on unchanged, and no output.txt is written.
        Fixtures::writeFile(book, "not a book at all");
        const Result<ExtractedText> extracted = ReturnDocumentString(book, work(), m_context);
        QCOMPARE(extracted.reason(), QStringLiteral("not a MOBI book"));
        QVERIFY(!QFile::exists(work() + QStringLiteral("/output.txt")));

        // Removing the work folder's copy of the first format's converter makes starting it fail,
        // and the reason names the path under the work folder.
        QFile::remove(work() + QLatin1Char('/') + ConverterCopyName(InputFormats().front()));
        const QString reason = ReturnDocumentString(book, work(), m_context).reason();
        QVERIFY2(reason.startsWith(QStringLiteral("the converter ") + work()) &&
                     reason.contains(QStringLiteral("could not be started")),
                 qPrintable(reason));
        // Neither failure raises a report; both come back only as reasons.
        QVERIFY(m_context.reports.isEmpty());
    }

    void pieceLimits_data()
    {
        // A speaking rate, and the line and character limits of one piece at that rate.
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("characters");
        // These rows fit a rise of 125 lines and 45 KiB per step from -10 to 0. That gives 50
        // lines and 50 KiB at -10 and 1300 lines and 500 KiB at 0, with no more above 0.
        QTest::newRow("-10") << -10 << 50 << 51200;
        QTest::newRow("-5") << -5 << 675 << 281600;
        QTest::newRow("-1") << -1 << 1175 << 465920;
        QTest::newRow("0") << 0 << 1300 << 512000;
        QTest::newRow("10") << 10 << 1300 << 512000;
    }
    void pieceLimits()
    {
        QFETCH(int, rate);
        QFETCH(int, lines);
        QFETCH(int, characters);
        QCOMPARE(PieceLimitsForRate(rate).lines, lines);
        QCOMPARE(PieceLimitsForRate(rate).characters, characters);
    }

    // Speech gets the words as written: case, apostrophes, letters of any script and
    // the punctuation that carries pauses; only what an engine would spell out goes.
    void cleaning_data()
    {
        // Lines before and after cleaning for speech.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("capitals and sentence punctuation stay") << "Yes! No, maybe. Why; who? Then: (so)."
                                                                << "Yes! No, maybe. Why; who? Then: (so).";
        QTest::newRow("apostrophes inside words stay") << "don't Walter’s"
                                                       << "don't Walter’s";
        QTest::newRow("quotes, dashes and ellipses stay") << "“Well”—he said… ‘no’ – \"a\""
                                                          << "“Well”—he said… ‘no’ – \"a\"";
        QTest::newRow("letters beyond ASCII stay") << "CAFÉ Straße Жизнь"
                                                   << "CAFÉ Straße Жизнь";
        QTest::newRow("square and curly brackets become round") << "[a] {b}"
                                                                << "(a) (b)";
        // Each symbol becomes one space rather than vanishing, so the spacing shows one for one;
        // <, > and = stay.
        QTest::newRow("symbols an engine spells out go") << "* * * a_b #1 x|y <z> = †"
                                                         << "      a b  1 x y <z> =  ";
        // A tab and a control character each become a space.
        QTest::newRow("control characters") << "a\tb\x01"
                                            << "a b ";
        // The word joiner goes without a trace, while the zero-width space becomes a real space,
        // so "and" and "so" stay apart.
        QTest::newRow("invisible joiners")
            << QStringLiteral("the end.\u2060… and\u200Bso") << QStringLiteral("the end. … and so");
        // A line starting with 0x1E is a pause line and passes untouched, though other control
        // characters become spaces.
        QTest::newRow("a pause line passes") << QString(QChar(0x1E)) + "500" << QString(QChar(0x1E)) + "500";
    }
    void cleaning()
    {
        QFETCH(QString, line);
        QFETCH(QString, cleaned);
        QCOMPARE(CleanSpeechText(line), cleaned);
    }

    void chunkLineLimits_data()
    {
        // A rate, the number of input lines, and the pieces expected.
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("pieces");
        // At rate 0 a piece holds 1300 - 1 = 1299 lines, so 1298 fit in one piece, while 1299 fill
        // it and leave an empty second one.
        QTest::newRow("1298 lines fit one piece") << 0 << 1298 << 1;
        QTest::newRow("1299 lines leave an empty second piece") << 0 << 1299 << 2;
        // At -10 a piece holds 49 lines, so 98 lines fill two pieces and leave a third one empty.
        QTest::newRow("slowest rate cuts at 49 lines") << -10 << 98 << 3;
    }
    void chunkLineLimits()
    {
        QFETCH(int, rate);
        QFETCH(int, lines);
        QFETCH(int, pieces);
        const QString input = work() + QStringLiteral("/output.txt");
        Fixtures::writeFile(input, QByteArray("word\n").repeated(lines));
        // The cut returns the number of pieces and removes the input.
        QCOMPARE(CutTextFileFSO(input, rate, m_context).value(), pieces);
        QVERIFY(!QFile::exists(input));
        QCOMPARE(pieceNames(work()).size(), pieces);
        // A piece holds one line fewer than the rate's line limit.
        const int perPiece = PieceLimitsForRate(rate).lines - 1;
        QCOMPARE(Fixtures::readText(work() + QStringLiteral("/output001.txt")).count(QLatin1Char('\n')),
                 std::min(lines, perPiece));
        // When the lines divide evenly, the last piece exists but is empty.
        if (lines % perPiece == 0)
            QCOMPARE(Fixtures::readText(
                         work() + PieceFileName(QStringLiteral("/output"), pieces, QStringLiteral(".txt"))),
                     QString());
    }

    void chunkEdgeCases()
    {
        const QString input = work() + QStringLiteral("/output.txt");
        // An empty input still gives one piece, and that piece is empty.
        Fixtures::writeFile(input, QByteArray());
        QCOMPARE(CutTextFileFSO(input, 0, m_context).value(), 1);
        QCOMPARE(Fixtures::readText(work() + QStringLiteral("/output001.txt")), QString());

        // Lines keep their breaks, the entity goes, the size limit cuts after the line that crosses it.
        Fixtures::writeFile(input, "Chapter One\nIt was&#xa0;late.\n" + QByteArray(60000, 'x') + "\nnext\n");
        QCOMPARE(CutTextFileFSO(input, -10, m_context).value(), 2);
        const QString first = Fixtures::readText(work() + QStringLiteral("/output001.txt"));
        QVERIFY(first.startsWith(QStringLiteral("Chapter One\nIt waslate.\nxxx")));
        QCOMPARE(Fixtures::readText(work() + QStringLiteral("/output002.txt")), QStringLiteral("next\n"));

        // Piece numbers are padded to three digits and grow past three without being cut.
        QCOMPARE(PieceFileName(QStringLiteral("/w/output"), 7, QStringLiteral(".txt")),
                 QStringLiteral("/w/output007.txt"));
        QCOMPARE(PieceFileName(QStringLiteral("/w/output"), 1000, QStringLiteral(".mp3")),
                 QStringLiteral("/w/output1000.mp3"));

        // A missing input fails the cut and, unlike the extraction failures, raises exactly one
        // report naming the routine.
        QVERIFY(!CutTextFileFSO(work() + QStringLiteral("/missing.txt"), 0, m_context).ok());
        QCOMPARE(m_context.reports.size(), 1);
        QVERIFY(m_context.texts().first().contains(
            QStringLiteral("in Narravox2021/08/31.Speak.CutTextFileFSO at line 120")));
    }

    // Chapter starts count code points from the start of each text they travel
    // with; letters outside the BMP (two UTF-16 units each) must not move them,
    // through the cut into pieces nor the cut into stretches.
    void chapterStartsKeepTheirPlaceAtEveryHop()
    {
        // Twelve chapters, each a heading, a pause and nine lines holding four letters from
        // outside the BMP. Each chapter after the first gets a pause of 2 before it.
        QString text;
        QList<ChapterStart> chapters;
        for (int chapter = 1; chapter <= 12; ++chapter) {
            if (chapter > 1)
                text += PauseLine(2) + QLatin1Char('\n');
            // The offset is taken in code points at the end of the text so far, which is where the
            // heading is about to go.
            chapters.append({CodePoints(text), QStringLiteral("Chapter %1").arg(chapter)});
            text += QStringLiteral("Chapter %1\n").arg(chapter) + PauseLine(1) + QLatin1Char('\n');
            for (int line = 0; line < 9; ++line)
                text += QStringLiteral("The \U0001D50A\U0001D52C\U0001D531\U0001D525 letters, line %1.\n")
                            .arg(line) +
                        PauseLine(0.5) + QLatin1Char('\n');
        }
        // Drops the final newline.
        text.chop(1);
        const QString input = work() + QStringLiteral("/output.txt");
        QVERIFY(WriteTextFile(text, input).ok());
        // The chapter starts are written beside the input so the cut can carry them into each
        // piece.
        QVERIFY(WriteChapterStarts(input, chapters).ok());

        // Rate -10 limits pieces to 49 lines, far less than twelve chapters take, so cuts fall
        // inside chapters.
        const Result<int> pieces = CutTextFileFSO(input, -10, m_context);
        QVERIFY(pieces.ok() && pieces.value() > 2);
        QStringList found;
        for (int piece = 1; piece <= pieces.value(); ++piece) {
            // Each piece is cut again into stretches, and each stretch's chapter starts count from
            // its own beginning.
            const Result<QStringList> stretches = CutIntoStretches(
                PieceFileName(work() + QStringLiteral("/output"), piece, QStringLiteral(".txt")), 200);
            QVERIFY(stretches.ok());
            for (const QString &stretch : stretches.value()) {
                const QString spoken = Fixtures::readText(stretch);
                for (const ChapterStart &start : ReadChapterStarts(stretch)) {
                    qsizetype at = 0;
                    // Turns a code-point offset into a UTF-16 index by stepping two units over
                    // each surrogate pair. In "The " followed by one letter outside the BMP, point
                    // 5 lands at index 6.
                    for (qsizetype point = 0; point < start.offset && at < spoken.size(); ++point)
                        at += spoken[at].isHighSurrogate() ? 2 : 1;
                    // The title is padded with newlines to ten characters, then cut to ten.
                    // "Chapter 1" is nine, so the newline after the heading is compared as well,
                    // while "Chapter 10" fills all ten.
                    QCOMPARE(spoken.mid(at, 10), start.title.leftJustified(10, QLatin1Char('\n')).left(10));
                    found << start.title;
                }
            }
        }
        QStringList expected;
        for (const ChapterStart &chapter : chapters)
            expected << chapter.title;
        // Each chapter is found exactly once and in order, none lost or repeated across pieces and
        // stretches.
        QCOMPARE(found, expected);
    }

    // A piece that cannot be written whole fails the cut, with one report.
    void aWriteFailureFailsTheCut()
    {
        const QString input = work() + QStringLiteral("/output.txt");
        QByteArray text;
        // 400 lines of 42 bytes make 16,800 bytes, written before the limit is lowered.
        for (int i = 0; i < 400; ++i)
            text += "a line of the book that has to be written\n";
        Fixtures::writeFile(input, text);
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        // Unless SIGXFSZ is ignored, a write beyond the file-size limit ends the process. With it
        // ignored, the write fails with an error instead.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // A file-size limit of 4096 bytes, far below the 16,800 bytes that the single piece at
        // rate 0 must hold.
        small.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &small);
        // The old limit is put back at once, before any check can return early and leave later
        // tests unable to write.
        const Result<int> cut = CutTextFileFSO(input, 0, m_context);
        ::setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY(!cut.ok());
        // The cut fails as a whole, naming the cause, and raises exactly one report.
        QVERIFY2(cut.reason().startsWith(QStringLiteral("Disk full or write error: ")),
                 qPrintable(cut.reason()));
        QCOMPARE(m_context.reports.size(), 1);
    }
};

// A main with no GUI, and the moc include for this file's Q_OBJECT class.
QTEST_GUILESS_MAIN(TextTest)
#include "text_test.moc"
