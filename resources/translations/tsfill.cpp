// Prepares one language's translation source for lrelease.
//   pc_tsfill LANG SOURCE_LANG input.ts english.tsv output.ts
// Every key gets its English text from the table: the source language takes
// it as its translation; other languages keep their own translations and
// start from the English text (marked unfinished) where they have none, so a
// key never reaches the screen. Keys without English text are reported.
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstdio>
#include <vector>

namespace {

struct Message
{
    QString source;
    QString translation;
    QString type; // "", "unfinished", "obsolete", "vanished"
    QString comment;
};

struct Context
{
    QString name;
    std::vector<Message> messages;
};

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
                ctx = &contexts.back();
            } else if (n == QLatin1String("name") && ctx && !msg) {
                ctx->name = xml.readElementText();
            } else if (n == QLatin1String("message") && ctx) {
                ctx->messages.push_back(Message());
                msg = &ctx->messages.back();
            } else if (n == QLatin1String("source") && msg) {
                msg->source = xml.readElementText();
            } else if (n == QLatin1String("comment") && msg) {
                msg->comment = xml.readElementText();
            } else if (n == QLatin1String("translation") && msg) {
                msg->type = xml.attributes().value(QLatin1String("type")).toString();
                msg->translation = xml.readElementText();
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("message"))
                msg = nullptr;
            else if (xml.name() == QLatin1String("context"))
                ctx = nullptr;
        }
    }
    if (xml.hasError()) {
        error = path + QStringLiteral(": ") + xml.errorString();
        return false;
    }
    return true;
}

// Lines "context<TAB>key<TAB>English"; context "*" stands for any context.
bool readTable(const QString &path, QHash<QString, QString> &table, std::vector<std::pair<QString, QString>> &order,
               QString &error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("cannot open ") + path;
        return false;
    }
    QTextStream in(&f);
    in.setCodec("UTF-8");
    int lineNo = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++lineNo;
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = line.split(QLatin1Char('\t'));
        if (parts.size() != 3 || parts.at(1).isEmpty()) {
            error = QStringLiteral("%1:%2: expected context, key and text separated by tabs").arg(path).arg(lineNo);
            return false;
        }
        QString text = parts.at(2);
        text.replace(QLatin1String("\\n"), QLatin1String("\n"));
        table.insert(parts.at(0) + QLatin1Char('\x1f') + parts.at(1), text);
        order.emplace_back(parts.at(0), parts.at(1));
    }
    return true;
}

// Keys that are identifiers (str_devices_list) need a table entry; the others are English already.
bool isIdentifierKey(const QString &key)
{
    if (key.isEmpty())
        return false;
    for (const QChar c : key) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_')))
            return false;
    }
    return key.contains(QLatin1Char('_'));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: pc_tsfill LANG SOURCE_LANG input.ts english.tsv output.ts\n");
        return 2;
    }
    const QString lang = QString::fromLocal8Bit(argv[1]);
    const bool isSource = lang == QString::fromLocal8Bit(argv[2]);
    std::vector<Context> contexts;
    QHash<QString, QString> table;
    std::vector<std::pair<QString, QString>> order;
    QString error;
    if (!readTs(QString::fromLocal8Bit(argv[3]), contexts, error)
        || !readTable(QString::fromLocal8Bit(argv[4]), table, order, error)) {
        std::fprintf(stderr, "pc_tsfill: %s\n", qPrintable(error));
        return 1;
    }

    // Table entries whose sources were not extracted yet still reach the build.
    for (const auto &entry : order) {
        if (entry.first == QLatin1String("*"))
            continue;
        Context *ctx = nullptr;
        for (Context &c : contexts)
            if (c.name == entry.first)
                ctx = &c;
        if (!ctx) {
            contexts.push_back(Context{entry.first, {}});
            ctx = &contexts.back();
        }
        bool found = false;
        for (const Message &m : ctx->messages)
            found = found || (m.source == entry.second && m.comment.isEmpty());
        if (!found)
            ctx->messages.push_back(Message{entry.second, QString(), QStringLiteral("unfinished"), QString()});
    }

    QStringList missing;
    QFile outFile(QString::fromLocal8Bit(argv[5]));
    if (!outFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "pc_tsfill: cannot write %s\n", argv[5]);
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
            QString english = table.value(ctx.name + QLatin1Char('\x1f') + m.source);
            if (english.isEmpty())
                english = table.value(QStringLiteral("*") + QLatin1Char('\x1f') + m.source);
            if (english.isEmpty() && !isIdentifierKey(m.source))
                english = m.source;
            if (english.isEmpty())
                missing << ctx.name + QStringLiteral("::") + m.source;

            QString translation = m.translation;
            bool finished = m.type.isEmpty() && !translation.isEmpty();
            if (isSource) {
                if (!english.isEmpty()) {
                    translation = english;
                    finished = true;
                }
            } else if (!finished) {
                translation = english;
            }
            xml.writeStartElement(QStringLiteral("message"));
            xml.writeTextElement(QStringLiteral("source"), m.source);
            if (!m.comment.isEmpty())
                xml.writeTextElement(QStringLiteral("comment"), m.comment);
            xml.writeStartElement(QStringLiteral("translation"));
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
    if (isSource && !missing.isEmpty())
        std::fprintf(stderr, "pc_tsfill: no English text for %d key(s): %s\n", int(missing.size()),
                     qPrintable(missing.join(QStringLiteral(", "))));
    return 0;
}
