// The translation tool of the build.
//
//   pc_tsfill LANG SOURCE_LANG input.ts english.tsv output.ts [LANG.tsv]
//       Prepares one language's translation source for lrelease. Every key gets
//       its English text from the English table (or is an English sentence
//       already); the source language takes it as its translation. Other
//       languages take their text from their own table (LANG.tsv), else keep a
//       finished translation of the .ts, else start from the English text
//       (marked unfinished), so a key never reaches the screen. Exits 1 when a
//       key has no English text.
//
//   pc_tsfill --check extracted.ts DIR
//       The drift check. extracted.ts is what lupdate finds in the sources now;
//       DIR holds palvento_<lang>.ts, english.tsv and <lang>.tsv. Fails when a
//       .ts lacks a key of the sources, a key has no English text, or a
//       language has no finished text for a key, or its text differs from the
//       English one in placeholders (%1, %n, %L1 ...) or line breaks.
//
//   pc_tsfill --missing extracted.ts DIR [OUTDIR]
//       Lists per language the keys without a translation, as table lines
//       "context<TAB>key<TAB>English text"; with OUTDIR also writes them to
//       OUTDIR/<lang>.tsv for translators.
//
//   pc_tsfill --merge TABLE.tsv ADDED.tsv...
//       Adds the lines of the ADDED tables to TABLE (a later line replaces an
//       earlier one of the same context and key) and writes TABLE sorted by
//       context and key. Lines whose text is empty are skipped.
//
// Tables: one line per key, "context<TAB>key<TAB>text", "\n" for a line
// break; lines starting with "#" are comments. Context "*" in the English
// table stands for any context.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QLatin1String SourceLanguage("en");

// One message element of a .ts file. An empty type together with a non-empty translation is what
// counts as finished.
struct Message
{
    QString source;
    QString translation;
    QString type; // "", "unfinished", "obsolete", "vanished"
    // Tells apart messages with the same source in one context. It is not part of keyOf, so such
    // messages share one table text.
    QString comment;
};

struct Context
{
    QString name;
    std::vector<Message> messages;
};

// One row of a table, with line breaks already unescaped. Rows stay in a vector because a hash
// would lose their order and any duplicates.
struct Line
{
    QString context;
    QString key;
    QString text;
};

QString keyOf(const QString &context, const QString &source)
{
    // The control character keeps the two parts apart: without it, context "ab" with key "c" and
    // context "a" with key "bc" would give the same string.
    return context + QLatin1Char('\x1f') + source;
}

QString describe(const QString &context, const QString &source)
{
    QString shown = source;
    // Keeps a key with line breaks on one line of the error output.
    shown.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return context + QStringLiteral(" \"") + shown + QLatin1Char('"');
}

void err(const QString &text)
{
    // The text is passed as an argument and not as the format, since keys and translations often
    // hold percent signs such as %1.
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

// Walks the XML once, with ctx and msg marking the context and message the reader is inside; null
// means outside. Results are appended to contexts, and on a parse error those read so far remain
// there, so callers must go by the return value.
bool readTs(const QString &path, std::vector<Context> &contexts, QString &error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot open ") + path;
        return false;
    }
    QXmlStreamReader xml(&f);
    Context *ctx = nullptr;
    Message *msg = nullptr;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto n = xml.name();
            if (n == QLatin1String("context")) {
                contexts.push_back(Context());
                // push_back may move the elements, so the pointer is taken afresh after each one.
                // The same holds for msg below, which is reset at the end of its message before
                // the next one is added.
                ctx = &contexts.back();
            } else if (n == QLatin1String("name") && ctx && !msg) {
                // Taken only outside a message, so a name element nested in one cannot rename the
                // context.
                ctx->name = xml.readElementText();
            } else if (n == QLatin1String("message") && ctx) {
                ctx->messages.push_back(Message());
                msg = &ctx->messages.back();
            } else if (n == QLatin1String("source") && msg) {
                msg->source = xml.readElementText();
            } else if (n == QLatin1String("comment") && msg) {
                msg->comment = xml.readElementText();
            } else if (n == QLatin1String("translation") && msg) {
                // Must be read before readElementText, which moves the reader on to the closing
                // tag, where the attributes are gone. A missing attribute gives an empty type,
                // meaning finished.
                msg->type = xml.attributes().value(QLatin1String("type")).toString();
                // Plural forms sit in child elements of the translation. Their text is joined in
                // here; by default readElementText would raise an error on a child element.
                msg->translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("message"))
                msg = nullptr;
            else if (xml.name() == QLatin1String("context"))
                ctx = nullptr;
        }
    }
    // The loop also ends when the XML is malformed, so only this test tells a broken file from a
    // complete one.
    if (xml.hasError()) {
        error = path + QStringLiteral(": ") + xml.errorString();
        return false;
    }
    return true;
}

QString unescape(QString text)
{
    // The two characters backslash and n become one line break, the reverse of escape. Keys in
    // memory hold real line breaks, as the sources in the .ts do, so that the two match.
    return text.replace(QLatin1String("\\n"), QLatin1String("\n"));
}

QString escape(QString text)
{
    // A line break inside a text would otherwise split its table row in two. Tabs are not escaped,
    // so a text with a tab would read back as a row with too many columns.
    return text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

// A missing file is an empty table when mayBeMissing is set (a language nobody has translated yet).
bool readTable(const QString &path, std::vector<Line> &lines, QString &error, bool mayBeMissing = false)
{
    QFile f(path);
    if (!f.exists() && mayBeMissing)
        return true;
    // Reached for a missing file too when mayBeMissing is not set, which then reports that it
    // cannot be opened.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("cannot open ") + path;
        return false;
    }
    QTextStream in(&f);
    // Set explicitly because the stream would otherwise decode by the system's locale and garble
    // the translations on some machines.
    in.setCodec("UTF-8");
    int lineNo = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNo;
        // Only a "#" in the first column starts a comment; further along the line it is ordinary
        // text.
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // split keeps empty parts, so a row ending in a tab has three parts and an empty text.
        // That is accepted here, and the callers decide what an empty text means. An empty key is
        // refused.
        const QStringList parts = line.split(QLatin1Char('\t'));
        if (parts.size() != 3 || parts.at(1).isEmpty()) {
            error = QStringLiteral("%1:%2: expected context, key and text separated by tabs").arg(path).arg(lineNo);
            return false;
        }
        lines.push_back(Line{parts.at(0), unescape(parts.at(1)), unescape(parts.at(2))});
    }
    return true;
}

QHash<QString, QString> indexOf(const std::vector<Line> &lines)
{
    // insert replaces an existing value, so the later of two rows with the same context and key
    // wins.
    QHash<QString, QString> table;
    for (const Line &l : lines)
        table.insert(keyOf(l.context, l.key), l.text);
    return table;
}

// Keys that are identifiers (str_devices_list, inputPS, ReconnectingTip01) need a table entry;
// the others (words and sentences) are English already.
bool isIdentifierKey(const QString &key)
{
    if (key.isEmpty())
        return false;
    // Set once something appears that an ordinary word lacks: an underscore, a digit, or an
    // upper-case letter right after a lower-case one. "inputPS" is marked at the P, while "Cancel"
    // and "OK" never are and count as English.
    bool marked = false;
    for (int i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        // A space or punctuation mark makes the key a sentence, whatever else it holds.
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_')))
            return false;
        if (c == QLatin1Char('_') || c.isDigit() || (i > 0 && c.isUpper() && key.at(i - 1).isLower()))
            marked = true;
    }
    return marked;
}

QString englishText(const QHash<QString, QString> &english, const QString &context, const QString &source)
{
    // Tries the exact context, then the "*" rows, then the source itself. "Cancel" without a row
    // gives "Cancel", while "str_devices_list" without one gives an empty string, which callers
    // treat as missing English. A row with empty text counts as no row.
    QString text = english.value(keyOf(context, source));
    if (text.isEmpty())
        text = english.value(keyOf(QStringLiteral("*"), source));
    if (text.isEmpty() && !isIdentifierKey(source))
        text = source;
    return text;
}

// The markers QString::arg and tr's %n replace, sorted, so order may change between languages.
QStringList placeholders(const QString &text)
{
    // Matches %1 to %99, %n and their %L forms. A percent sign followed by anything else, as in
    // "100% done", is plain text.
    static const QRegularExpression marker(QStringLiteral("%L?(?:[1-9][0-9]?|n)"));
    QStringList found;
    auto it = marker.globalMatch(text);
    while (it.hasNext())
        found << it.next().captured(0);
    // "%2 of %1" and "%1 of %2" both become [%1, %2] and compare equal. Repeats are kept, so using
    // %1 twice differs from using it once.
    std::sort(found.begin(), found.end());
    return found;
}

int lineBreaks(const QString &text)
{
    return text.count(QLatin1Char('\n'));
}

// Empty when the text keeps the reference's placeholders and line breaks.
QString formatDifference(const QString &text, const QString &reference)
{
    const QStringList a = placeholders(text);
    const QStringList b = placeholders(reference);
    // Both lists go into the message in one arg call. With chained calls, a %2 inside the first
    // list would itself be replaced by the second.
    if (a != b)
        return QStringLiteral("placeholders [%1] instead of [%2]").arg(a.join(QLatin1Char(' ')), b.join(QLatin1Char(' ')));
    if (lineBreaks(text) != lineBreaks(reference))
        return QStringLiteral("%1 line break(s) instead of %2").arg(lineBreaks(text)).arg(lineBreaks(reference));
    return QString();
}

bool writeTable(const QString &path, std::vector<Line> lines, const QString &header)
{
    // The vector is a copy, so the caller's order is untouched. The stable sort keeps rows with
    // equal context and key in their order, so the same one still wins when the table is read
    // back.
    std::stable_sort(lines.begin(), lines.end(), [](const Line &a, const Line &b) {
        return a.context != b.context ? a.context < b.context : a.key < b.key;
    });
    QFile f(path);
    // Opening empties the file, so whatever is to survive from it must have been read before the
    // call.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&f);
    out.setCodec("UTF-8");
    out << header;
    for (const Line &l : lines)
        out << l.context << '\t' << escape(l.key) << '\t' << escape(l.text) << '\n';
    return true;
}

// The languages of DIR: every palvento_<lang>.ts, the source language first.
QStringList languagesIn(const QString &dir)
{
    QStringList langs;
    for (const QString &file : QDir(dir).entryList({QStringLiteral("palvento_*.ts")}, QDir::Files, QDir::Name)) {
        // Cuts off the 9 characters of "palvento_" and the 3 of ".ts": "palvento_de.ts" has 14
        // characters, which leaves 2 from position 9, "de".
        const QString lang = file.mid(9, file.size() - 9 - 3);
        if (lang == SourceLanguage)
            langs.prepend(lang);
        else
            langs << lang;
    }
    return langs;
}

// What check and missing need once for all languages: the keys found in the sources and the
// English table.
struct Tree
{
    std::vector<Context> extracted;
    QHash<QString, QString> english;
};

bool loadTree(const QString &extractedPath, const QString &dir, Tree &tree)
{
    // Reports a failure itself, so callers only have to return their exit code.
    QString error;
    std::vector<Line> englishLines;
    if (!readTs(extractedPath, tree.extracted, error) || !readTable(dir + QStringLiteral("/english.tsv"), englishLines, error)) {
        err(QStringLiteral("pc_tsfill: ") + error);
        return false;
    }
    tree.english = indexOf(englishLines);
    return true;
}

// A language's text for each key: its table first, then a finished translation of its .ts.
bool languageTexts(const QString &dir, const QString &lang, QHash<QString, QString> &texts, std::vector<Line> &table,
                   QSet<QString> &tsKeys)
{
    QString error;
    std::vector<Context> ts;
    if (!readTs(QStringLiteral("%1/palvento_%2.ts").arg(dir, lang), ts, error)
        || !readTable(QStringLiteral("%1/%2.tsv").arg(dir, lang), table, error, true)) {
        err(QStringLiteral("pc_tsfill: ") + error);
        return false;
    }
    for (const Context &c : ts) {
        for (const Message &m : c.messages) {
            // lupdate keeps such entries for sources that are gone, so they count neither as known
            // keys nor as translations.
            if (m.type == QLatin1String("obsolete") || m.type == QLatin1String("vanished"))
                continue;
            // Unfinished messages are included: the set says that the .ts knows the key, not that
            // it is translated.
            tsKeys.insert(keyOf(c.name, m.source));
            if (m.type.isEmpty() && !m.translation.isEmpty())
                texts.insert(keyOf(c.name, m.source), m.translation);
        }
    }
    // Done after the .ts so that the table's text replaces the finished one. An empty text
    // replaces it too, and the key then counts as untranslated.
    for (const Line &l : table)
        texts.insert(keyOf(l.context, l.key), l.text);
    return true;
}

// Returns 2 when the files cannot be read or there is no language, 1 when problems were found and
// 0 otherwise. Problems are counted rather than ending the run, so one run lists them all.
int check(const QString &extractedPath, const QString &dir)
{
    Tree tree;
    if (!loadTree(extractedPath, dir, tree))
        return 2;
    const QStringList langs = languagesIn(dir);
    if (langs.isEmpty()) {
        err(QStringLiteral("pc_tsfill: no palvento_<lang>.ts in ") + dir);
        return 2;
    }
    int problems = 0;
    // Filled in this first pass and used at the end of each language to spot table rows whose key
    // is gone.
    QSet<QString> sourceKeys;
    for (const Context &c : tree.extracted) {
        for (const Message &m : c.messages) {
            sourceKeys.insert(keyOf(c.name, m.source));
            const QString english = englishText(tree.english, c.name, m.source);
            if (english.isEmpty()) {
                err(QStringLiteral("en: %1 has no English text: add a line to english.tsv").arg(describe(c.name, m.source)));
                ++problems;
            } else if (!placeholders(m.source).isEmpty() && english != m.source) {
                // Here the key itself is the reference, for keys that carry placeholders: "%1
                // files" with the English text "%n files" is reported. An identifier key has none
                // to compare, so its English text may introduce them.
                const QString diff = formatDifference(english, m.source);
                if (!diff.isEmpty()) {
                    err(QStringLiteral("en: %1: the English text has %2").arg(describe(c.name, m.source), diff));
                    ++problems;
                }
            }
        }
    }
    for (const QString &lang : langs) {
        QHash<QString, QString> texts;
        std::vector<Line> table;
        QSet<QString> tsKeys;
        if (!languageTexts(dir, lang, texts, table, tsKeys))
            return 2;
        for (const Context &c : tree.extracted) {
            for (const Message &m : c.messages) {
                const QString key = keyOf(c.name, m.source);
                if (!tsKeys.contains(key)) {
                    err(QStringLiteral("%1: palvento_%1.ts lacks %2: run the pc_lupdate target").arg(lang, describe(c.name, m.source)));
                    ++problems;
                }
                // The source language is held only to its .ts and table; its texts were checked in
                // the pass above.
                if (lang == SourceLanguage)
                    continue;
                const QString english = englishText(tree.english, c.name, m.source);
                const auto it = texts.constFind(key);
                // An entry may exist and still be empty, through an empty text in the table.
                if (it == texts.constEnd() || it->isEmpty()) {
                    err(QStringLiteral("%1: %2 is not translated: add it to %1.tsv").arg(lang, describe(c.name, m.source)));
                    ++problems;
                    continue;
                }
                if (english.isEmpty())
                    continue; // reported above
                // Compared with the English text and not the key, since an identifier key does not
                // show which placeholders the text needs.
                const QString diff = formatDifference(*it, english);
                if (!diff.isEmpty()) {
                    err(QStringLiteral("%1: %2: the translation has %3").arg(lang, describe(c.name, m.source), diff));
                    ++problems;
                }
            }
        }
        // The hash in texts has already dropped duplicates, so they are looked for in the rows as
        // read.
        QSet<QString> seen;
        for (const Line &l : table) {
            const QString key = keyOf(l.context, l.key);
            if (seen.contains(key)) {
                err(QStringLiteral("%1: %1.tsv holds %2 twice").arg(lang, describe(l.context, l.key)));
                ++problems;
            }
            seen.insert(key);
            // A leftover row does no harm to the build, so it is only noted on stdout and not
            // counted as a problem.
            if (!sourceKeys.contains(key))
                std::fprintf(stdout, "%s: note: %s.tsv translates %s, which the sources no longer use\n",
                             qPrintable(lang), qPrintable(lang), qPrintable(describe(l.context, l.key)));
        }
    }
    if (problems) {
        err(QStringLiteral("pc_tsfill: %1 translation problem(s); see resources/translations/README.md").arg(problems));
        return 1;
    }
    std::fprintf(stdout, "pc_tsfill: %d language(s) complete\n", int(langs.size()));
    return 0;
}

// A listing rather than a test: it returns 0 even when keys are missing, and 2 only when reading
// or writing fails.
int missing(const QString &extractedPath, const QString &dir, const QString &outDir)
{
    Tree tree;
    if (!loadTree(extractedPath, dir, tree))
        return 2;
    if (!outDir.isEmpty())
        QDir().mkpath(outDir);
    int total = 0;
    for (const QString &lang : languagesIn(dir)) {
        QHash<QString, QString> texts;
        std::vector<Line> table;
        QSet<QString> tsKeys;
        if (!languageTexts(dir, lang, texts, table, tsKeys))
            return 2;
        std::vector<Line> lacking;
        for (const Context &c : tree.extracted) {
            for (const Message &m : c.messages) {
                // Also serves as the third column of the listed row, giving translators the text
                // to replace. It is empty when the key has no English text.
                const QString english = englishText(tree.english, c.name, m.source);
                // The source language lacks a key when no English text can be found for it, the
                // others when neither their table nor their .ts gives one. value returns an empty
                // string for an absent key, so absent and empty count alike.
                const bool lacks = lang == SourceLanguage ? english.isEmpty()
                                                          : texts.value(keyOf(c.name, m.source)).isEmpty();
                if (lacks)
                    lacking.push_back(Line{c.name, m.source, english});
            }
        }
        total += int(lacking.size());
        std::fprintf(stdout, "%s: %d key(s) missing\n", qPrintable(lang), int(lacking.size()));
        for (const Line &l : lacking)
            std::fprintf(stdout, "%s\t%s\t%s\n", qPrintable(l.context), qPrintable(escape(l.key)), qPrintable(escape(l.text)));
        // A language with nothing missing gets no file.
        if (!outDir.isEmpty() && !lacking.empty()) {
            const QString file = QStringLiteral("%1/%2.tsv").arg(outDir, lang);
            // Each header line starts with "#", so readTable skips it when the file is merged
            // back. A row left as it is merges as a translation that reads in English.
            const QString header = lang == SourceLanguage
                ? QStringLiteral("# Keys without English text: write it in the third column, then\n"
                                 "# copy the lines into english.tsv.\n")
                : QStringLiteral("# Keys without a %1 translation: replace the English text in the third\n"
                                 "# column, then: pc_tsfill --merge resources/translations/%1.tsv THIS_FILE\n")
                      .arg(lang);
            if (!writeTable(file, lacking, header)) {
                err(QStringLiteral("pc_tsfill: cannot write ") + file);
                return 2;
            }
            std::fprintf(stdout, "%s: written %s\n", qPrintable(lang), qPrintable(file));
        }
    }
    return 0;
}

// The first path is both input and result, and may not exist yet. The added tables are all read
// before anything is written, so a malformed one leaves the first table as it was.
int merge(const QStringList &paths)
{
    std::vector<Line> lines;
    QString error;
    if (!readTable(paths.first(), lines, error, true)) {
        err(QStringLiteral("pc_tsfill: ") + error);
        return 2;
    }
    for (int i = 1; i < paths.size(); ++i) {
        std::vector<Line> added;
        if (!readTable(paths.at(i), added, error)) {
            err(QStringLiteral("pc_tsfill: ") + error);
            return 2;
        }
        for (const Line &a : added) {
            // An empty text means not translated yet, so it must not wipe out a text the table
            // already has.
            if (a.text.isEmpty())
                continue;
            // Searches the rows added so far as well, so a later table also overrides an earlier
            // added one.
            auto same = std::find_if(lines.begin(), lines.end(),
                                     [&](const Line &l) { return l.context == a.context && l.key == a.key; });
            if (same != lines.end())
                same->text = a.text;
            else
                lines.push_back(a);
        }
    }
    // The table's own comment lines at its top stay.
    QString header;
    // readTable drops comments, so the top of the file is read a second time. Reading stops at the
    // first line without "#", blank ones included, so comments further down are not carried over.
    // A table that does not exist yet simply has no header.
    QFile f(paths.first());
    if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&f);
        in.setCodec("UTF-8");
        while (!in.atEnd()) {
            const QString line = in.readLine();
            if (!line.startsWith(QLatin1Char('#')))
                break;
            header += line + QLatin1Char('\n');
        }
        // Closed before writeTable opens the same path and empties it.
        f.close();
    }
    if (!writeTable(paths.first(), lines, header)) {
        err(QStringLiteral("pc_tsfill: cannot write ") + paths.first());
        return 2;
    }
    std::fprintf(stdout, "pc_tsfill: %s holds %d line(s)\n", qPrintable(paths.first()), int(lines.size()));
    return 0;
}

// Writes one language's .ts for the build. Unlike the other modes it returns 1 for each failure,
// unreadable files included.
int fill(const QString &lang, bool isSource, const QString &input, const QString &englishPath, const QString &output,
         const QString &languagePath)
{
    std::vector<Context> contexts;
    std::vector<Line> englishLines;
    std::vector<Line> languageLines;
    QString error;
    // The first reader to fail ends the chain and leaves its message in error. The language table
    // is optional twice over: its path may be empty, and the file it names may be absent.
    if (!readTs(input, contexts, error) || !readTable(englishPath, englishLines, error)
        || (!languagePath.isEmpty() && !readTable(languagePath, languageLines, error, true))) {
        err(QStringLiteral("pc_tsfill: ") + error);
        return 1;
    }
    const QHash<QString, QString> english = indexOf(englishLines);
    const QHash<QString, QString> own = indexOf(languageLines);

    // Table entries whose sources were not extracted yet still reach the build.
    for (const Line &entry : englishLines) {
        // Such a row names no real context, so there is no place to add a message; englishText
        // still finds it for the keys that are in the .ts.
        if (entry.context == QLatin1String("*"))
            continue;
        Context *ctx = nullptr;
        for (Context &c : contexts)
            if (c.name == entry.context)
                ctx = &c;
        if (!ctx) {
            contexts.push_back(Context{entry.context, {}});
            // Taken after push_back, which may have moved the contexts.
            ctx = &contexts.back();
        }
        // Only a message without a comment counts. If the .ts has "Open" solely with a comment, a
        // second "Open" without one is added.
        bool found = false;
        for (const Message &m : ctx->messages)
            found = found || (m.source == entry.key && m.comment.isEmpty());
        // Without a translation and marked unfinished, it passes through the loop below like a new
        // key from lupdate.
        if (!found)
            ctx->messages.push_back(Message{entry.key, QString(), QStringLiteral("unfinished"), QString()});
    }

    QStringList missingEnglish;
    QStringList badFormat;
    QFile outFile(output);
    if (!outFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        err(QStringLiteral("pc_tsfill: cannot write ") + output);
        return 1;
    }
    QXmlStreamWriter xml(&outFile);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE TS>"));
    xml.writeStartElement(QStringLiteral("TS"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.1"));
    xml.writeAttribute(QStringLiteral("language"), lang);
    for (const Context &ctx : contexts) {
        xml.writeStartElement(QStringLiteral("context"));
        xml.writeTextElement(QStringLiteral("name"), ctx.name);
        for (const Message &m : ctx.messages) {
            if (m.type == QLatin1String("obsolete") || m.type == QLatin1String("vanished"))
                continue;
            const QString englishTextOf = englishText(english, ctx.name, m.source);
            // Writing goes on so that the final error can name every such key at once; the output
            // is removed then.
            if (englishTextOf.isEmpty())
                missingEnglish << describe(ctx.name, m.source);

            QString translation = m.translation;
            bool finished = m.type.isEmpty() && !translation.isEmpty();
            // The order of preference is the language's own table, then a finished translation of
            // the .ts, then English. An empty row in the table falls through to the .ts.
            const QString ownText = own.value(keyOf(ctx.name, m.source));
            if (isSource) {
                if (!englishTextOf.isEmpty()) {
                    translation = englishTextOf;
                    finished = true;
                }
            } else if (!ownText.isEmpty()) {
                translation = ownText;
                finished = true;
            }
            // Unfinished messages are left out because they receive the English text itself just
            // below.
            if (!isSource && finished && !englishTextOf.isEmpty()) {
                const QString diff = formatDifference(translation, englishTextOf);
                if (!diff.isEmpty())
                    badFormat << describe(ctx.name, m.source) + QStringLiteral(": ") + diff;
            }
            // Draft text of an unfinished message is dropped as well, so what ships is either
            // finished or English.
            if (!finished)
                translation = englishTextOf;
            xml.writeStartElement(QStringLiteral("message"));
            xml.writeTextElement(QStringLiteral("source"), m.source);
            if (!m.comment.isEmpty())
                xml.writeTextElement(QStringLiteral("comment"), m.comment);
            xml.writeStartElement(QStringLiteral("translation"));
            // The attribute has to be written right after the start of its element; once
            // characters follow, the tag is closed.
            if (!finished)
                xml.writeAttribute(QStringLiteral("type"), QStringLiteral("unfinished"));
            xml.writeCharacters(translation);
            xml.writeEndElement();
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    outFile.close();
    // A wrong placeholder shows a raw %1 or drops a value: worth a warning here, the drift check fails on it.
    for (const QString &b : badFormat)
        err(QStringLiteral("pc_tsfill: warning: %1: %2").arg(lang, b));
    // A failed run must not leave an output behind that a later build step could take for a good
    // one.
    if (!missingEnglish.isEmpty()) {
        // The list of keys is filled in last because its texts may hold %1 or %2 themselves, which
        // a following arg would replace.
        err(QStringLiteral("pc_tsfill: %1: no English text for %2 key(s), add them to english.tsv: %3")
                .arg(lang)
                .arg(missingEnglish.size())
                .arg(missingEnglish.join(QStringLiteral(", "))));
        QFile::remove(output);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // The option words are tested before the plain argument count below: "--merge T A B C" also
    // has five arguments and would otherwise be taken for a fill.
    if (args.size() == 3 && args.first() == QLatin1String("--check"))
        return check(args.at(1), args.at(2));
    // value gives an empty string when there is no fourth argument, which missing takes as no
    // files wanted.
    if ((args.size() == 3 || args.size() == 4) && args.first() == QLatin1String("--missing"))
        return missing(args.at(1), args.at(2), args.value(3));
    if (args.size() >= 3 && args.first() == QLatin1String("--merge"))
        return merge(args.mid(1));
    // Equal first and second arguments mark the source language. The sixth argument, the
    // language's table, is empty when not given.
    if (args.size() == 5 || args.size() == 6)
        return fill(args.at(0), args.at(0) == args.at(1), args.at(2), args.at(3), args.at(4), args.value(5));
    err(QStringLiteral("usage: pc_tsfill LANG SOURCE_LANG input.ts english.tsv output.ts [LANG.tsv]\n"
                       "       pc_tsfill --check extracted.ts DIR\n"
                       "       pc_tsfill --missing extracted.ts DIR [OUTDIR]\n"
                       "       pc_tsfill --merge TABLE.tsv ADDED.tsv..."));
    return 2;
}
