#include "foundation/wholecopymerge.h"

#include "foundation/listsetting.h"
#include "foundation/settingssync.h"
#include "foundation/storedfiles.h"

#include <QHash>
#include <QSet>
#include <QVector>

#include <algorithm>

namespace {

struct Line
{
    enum class Kind { Other, Group, Key };
    Kind kind = Kind::Other;
    QByteArray text;     // as written, without its line end
    QByteArray section;  // the group line it stands under, as written
    QByteArray rawKey;   // "0\\mountPt"
    QByteArray rawValue; // the text after "=", trimmed
    QString key;         // as a read names it: "PushedInReservations/0/mountPt"
    bool dropped = false;
    QVector<QByteArray> after; // lines put in after it
};

QVector<Line> linesOf(const QByteArray &bytes)
{
    QVector<Line> lines;
    QByteArray section;
    QList<QByteArray> parts = bytes.split('\n');
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    for (const QByteArray &part : qAsConst(parts)) {
        Line line;
        line.text = part;
        const QByteArray t = part.trimmed();
        if (t.startsWith('[') && t.endsWith(']')) {
            line.kind = Line::Kind::Group;
            section = t.mid(1, t.size() - 2).trimmed();
        } else if (!t.isEmpty() && !t.startsWith(';') && !t.startsWith('#') && t.contains('=')) {
            line.kind = Line::Kind::Key;
            const int eq = t.indexOf('=');
            line.rawKey = t.left(eq).trimmed();
            line.rawValue = t.mid(eq + 1).trimmed();
            line.key = iniKeyName(section, line.rawKey);
        }
        line.section = section;
        lines.append(line);
    }
    return lines;
}

// The copy's lines: the same copy is read against again and again (each
// write of a store, the tests), so the last one is kept per thread.
QVector<Line> wholeLinesOf(const QByteArray &whole)
{
    thread_local QByteArray last;
    thread_local QVector<Line> lines;
    if (whole != last || lines.isEmpty()) {
        lines = linesOf(whole);
        last = whole;
    }
    return lines;
}

QVariant decoded(const QByteArray &rawValue)
{
    const IniFileText text = IniFileText::parse("[x]\nk=" + rawValue + '\n');
    return text.values.isEmpty() ? QVariant() : text.values.first().value;
}

QString textOf(const QByteArray &rawValue)
{
    return listSettingText(decoded(rawValue)).trimmed();
}

// A line as far as it is written: without the blanks and CR an editor or
// a cut leaves at its end.
QByteArray writtenPart(QByteArray text)
{
    while (text.endsWith('\r') || text.endsWith(' ') || text.endsWith('\t'))
        text.chop(1);
    return text;
}

// The file's text: up to its first zero byte, which ends it as a cut does
// (a write that stopped leaves zero bytes where its data never came).
QByteArray textOfFile(const QByteArray &file)
{
    const int zero = file.indexOf('\0');
    return zero < 0 ? file : file.left(zero);
}

// The line the file's text ends in: its last line that holds more than
// line ends and blanks; -1 when none does.
int endLineOf(const QVector<Line> &lines)
{
    for (int i = lines.size() - 1; i >= 0; --i) {
        if (!writtenPart(lines.at(i).text).trimmed().isEmpty())
            return i;
    }
    return -1;
}

// Whether the line `line` of the file is a proper beginning of a line of
// the copy: of the copy's line of the same key for a key line, of any of
// its lines for another (a group or key name cut before its "]" or "=").
bool isCutShort(const Line &line, const QVector<Line> &whole)
{
    const QByteArray held = writtenPart(line.text);
    for (const Line &w : whole) {
        if (line.kind == Line::Kind::Key && (w.kind != Line::Kind::Key || w.key != line.key))
            continue;
        const QByteArray full = writtenPart(w.text);
        if (held.size() < full.size() && full.startsWith(held))
            return true;
    }
    return false;
}

QByteArray switchText(bool on)
{
    return on ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
}

class Merger
{
public:
    Merger(const QByteArray &file, const QByteArray &whole, AdmissionFile kind)
        : m_kind(kind), m_lines(linesOf(textOfFile(file))), m_whole(wholeLinesOf(whole))
    {
        if (file.indexOf('\0') >= 0)
            m_changes << QStringLiteral("the file's text ends at a zero byte (byte %1 of %2), as a write that stopped "
                                        "leaves it; what follows is not read")
                             .arg(file.indexOf('\0') + 1)
                             .arg(file.size());
        // A cut is only where the file's text ends: in the last line that
        // holds more than line ends and blanks. Every other line that
        // differs from the copy is an edit, whatever it holds.
        const int end = endLineOf(m_lines);
        if (end >= 0) {
            Line &line = m_lines[end];
            // An added line ends the file where no cut of the copy could; a
            // line cut short ends it before the copy's line it begins.
            const bool cut = isCutShort(line, m_whole);
            m_endInWhole = lineInWhole(line);
            if (m_endInWhole < 0)
                m_endInWhole = m_whole.size();
            else if (cut)
                --m_endInWhole;
            if (cut) {
                if (line.kind == Line::Kind::Key) {
                    m_cutKey = line.key;
                } else {
                    // A group line or key name cut before its "=" means nothing.
                    line.dropped = true;
                    m_changes << QStringLiteral("the file stops part-way through the line \"%1\" of the copy, which "
                                                "is left out")
                                     .arg(QString::fromUtf8(line.text.trimmed()));
                }
            }
        }
        for (int i = 0; i < m_lines.size(); ++i) {
            if (!m_lines.at(i).dropped && m_lines.at(i).kind == Line::Kind::Key)
                m_fileKeys[m_lines.at(i).key].append(i);
        }
        for (auto it = m_fileKeys.cbegin(); it != m_fileKeys.cend(); ++it) {
            for (int slash = it.key().indexOf(QLatin1Char('/')); slash >= 0;
                 slash = it.key().indexOf(QLatin1Char('/'), slash + 1))
                m_heldPrefixes.insert(it.key().left(slash + 1));
        }
    }

    WholeCopyMerge::Result run(const QByteArray &file)
    {
        QStringList order;
        QHash<QString, const Line *> wholeLine;
        QHash<QString, int> wholeIndex;
        for (int i = 0; i < m_whole.size(); ++i) {
            const Line &line = m_whole.at(i);
            if (line.kind != Line::Kind::Key)
                continue;
            if (!wholeLine.contains(line.key))
                order << line.key;
            wholeLine[line.key] = &line;
            wholeIndex[line.key] = i;
        }
        // The records of the copy: those holding a value that decides who
        // gets in.
        QSet<QString> records;
        if (m_kind != AdmissionFile::Settings) {
            for (const QString &key : qAsConst(order)) {
                if (admissionValueOf(m_kind, key))
                    records.insert(admissionRecordOf(m_kind, key));
            }
            records.remove(QString());
        }
        const QSet<QString> movedOut = takenBackElsewhere(records, wholeLine);
        QHash<QString, QStringList> closedBecause;
        QStringList recordOrder;
        for (const QString &key : qAsConst(order)) {
            const Line &w = *wholeLine.value(key);
            const QString record = records.contains(admissionRecordOf(m_kind, key)) ? admissionRecordOf(m_kind, key) : QString();
            if (!record.isEmpty() && !recordOrder.contains(record))
                recordOrder << record;
            if (movedOut.contains(record))
                continue;
            if (!record.isEmpty() && !holdsRecord(record)) {
                insert(w);
                continue;
            }
            const AdmissionValue *v = admissionValueOf(m_kind, key);
            const bool held = m_fileKeys.contains(key);
            const QByteArray now = held ? m_lines.at(m_fileKeys.value(key).last()).rawValue : QByteArray();
            // A quote the value opens and never closes would take every line
            // after it into the value: it is a value cut short too.
            const bool unclosed = held && opensQuote(now);
            const bool cutShort = held && (key == m_cutKey || unclosed);
            if (!record.isEmpty() && !held && key == record + QStringLiteral("damaged")) {
                // The mark of a record left out that the file holds without
                // it: mended and taken back by the operator, unless the file
                // ends before the copy's mark, where a cut may have taken it.
                if (wholeIndex.value(key) > m_endInWhole) {
                    insert(w);
                    m_changes << QStringLiteral("the record [%1] stays left out: the file lacks its mark \"damaged\" "
                                                "but ends before it, where a cut may have taken it")
                                     .arg(record.chopped(1));
                } else {
                    m_changes << QStringLiteral("the record [%1] is taken back: the file holds it without its mark "
                                                "\"damaged\"")
                                     .arg(record.chopped(1));
                }
                continue;
            }
            if (!v) {
                if (!held) {
                    insert(w);
                    m_taken << key;
                } else if (cutShort) {
                    replace(key, w.rawValue);
                    m_taken << key;
                }
                continue;
            }
            if (held && now == w.rawValue)
                continue;
            const bool emptied = held && textOf(now).isEmpty() && !textOf(w.rawValue).isEmpty();
            const QString how = !held ? QStringLiteral("removed") : emptied ? QStringLiteral("emptied")
                                                                 : cutShort ? QStringLiteral("cut short")
                                                                            : QString();
            if (!record.isEmpty()) {
                // A record's empty value the file leaves out reads alike.
                if (!held && textOf(w.rawValue).isEmpty())
                    continue;
                // Kept as read, a value cut short must not run on into the
                // lines after it (the record's mark among them): a quote it
                // opens is closed, a backslash that would continue it goes.
                if (cutShort && sealed(now) != now)
                    replace(key, sealed(now));
                if (!how.isEmpty())
                    closedBecause[record] << QStringLiteral("its %1 is %2").arg(key.mid(record.size()), how);
                else if (held && key.endsWith(QLatin1String("/prevent")) && dropsItems(now, w.rawValue))
                    // What a record keeps out stays kept out: an entry the
                    // file lacks (or a word in place of the list) closes it.
                    closedBecause[record] << QStringLiteral("its %1 lacks entries the copy holds")
                                                 .arg(key.mid(record.size()));
                continue;
            }
            closeSetting(key, *v, w, held, now, how, cutShort);
        }
        for (const QString &record : qAsConst(recordOrder)) {
            const bool lacked = !holdsRecord(record);
            if (movedOut.contains(record) || (!lacked && !closedBecause.contains(record)))
                continue;
            const QString why = lacked
                ? QStringLiteral("the file lacks it while the caster's last whole copy holds it; its values are "
                                 "kept from that copy")
                : QStringLiteral("%1 against the caster's last whole copy")
                      .arg(closedBecause.value(record).join(QStringLiteral(", ")));
            const QString mark = record + QStringLiteral("damaged");
            if (m_fileKeys.contains(mark))
                replace(mark, escaped(why.toUtf8()));
            else if (!lacked || !wholeLine.contains(mark))
                insertMark(record, recordKeyLine(record, wholeLine, order), why.toUtf8());
            m_changes << QStringLiteral("the record [%1] is left out (%2)").arg(record.chopped(1), why);
        }
        if (!m_taken.isEmpty()) {
            QStringList named = m_taken.mid(0, 8);
            if (m_taken.size() > named.size())
                named << QStringLiteral("%1 more").arg(m_taken.size() - named.size());
            m_changes << QStringLiteral("what the file lacks or holds cut short of %1 is taken from the copy")
                             .arg(named.join(QStringLiteral(", ")));
        }
        WholeCopyMerge::Result result;
        result.changes = m_changes;
        result.bytes = render();
        if (result.bytes == file)
            result.changes.clear();
        return result;
    }

private:
    static bool opensQuote(const QByteArray &raw)
    {
        bool open = false;
        for (int i = 0; i < raw.size(); ++i) {
            if (raw.at(i) == '\\')
                ++i;
            else if (raw.at(i) == '"')
                open = !open;
        }
        return open;
    }

    static QByteArray sealed(QByteArray raw)
    {
        for (;;) {
            int backslashes = 0;
            while (backslashes < raw.size() && raw.at(raw.size() - 1 - backslashes) == '\\')
                ++backslashes;
            if (backslashes % 2)
                raw.chop(1);
            else if (opensQuote(raw))
                raw += '"';
            else
                return raw;
        }
    }

    // Does the list `now` lack an item of the list `whole`?
    static bool dropsItems(const QByteArray &now, const QByteArray &whole)
    {
        const QStringList kept = listSettingItems(decoded(now));
        const QStringList items = listSettingItems(decoded(whole));
        return std::any_of(items.cbegin(), items.cend(), [&kept](const QString &item) { return !kept.contains(item); });
    }

    // The index in the copy of the line `line` of the file stands for: the
    // copy's line of its key, or the copy's line it is a beginning of; -1
    // when the copy has none (an added line).
    int lineInWhole(const Line &line) const
    {
        const QByteArray held = writtenPart(line.text).trimmed();
        for (int i = m_whole.size() - 1; i >= 0; --i) {
            const Line &w = m_whole.at(i);
            if (line.kind == Line::Kind::Key ? (w.kind == Line::Kind::Key && w.key == line.key)
                                             : writtenPart(w.text).trimmed().startsWith(held))
                return i;
        }
        return -1;
    }

    // The records of the copy marked "damaged" that the file lacks while it
    // holds a record the copy lacks under the same name: mended and moved to
    // a free group by the operator (a reservation's "damaged-N" to "N").
    QSet<QString> takenBackElsewhere(const QSet<QString> &records, const QHash<QString, const Line *> &wholeLine)
    {
        QSet<QString> moved;
        for (const QString &record : records) {
            if (holdsRecord(record) || !wholeLine.contains(record + QStringLiteral("damaged")))
                continue;
            for (const char *nameKey : {"mountPt", "name"}) {
                const Line *name = wholeLine.value(record + QLatin1String(nameKey));
                if (!name || textOf(name->rawValue).isEmpty())
                    continue;
                for (auto it = m_fileKeys.cbegin(); it != m_fileKeys.cend(); ++it) {
                    const QString other = admissionRecordOf(m_kind, it.key());
                    if (other.isEmpty() || records.contains(other) || it.key() != other + QLatin1String(nameKey)
                        || textOf(m_lines.at(it.value().last()).rawValue) != textOf(name->rawValue))
                        continue;
                    moved.insert(record);
                    m_changes << QStringLiteral("the record [%1] marked \"damaged\" is taken back as [%2]")
                                     .arg(record.chopped(1), other.chopped(1));
                    break;
                }
                if (moved.contains(record))
                    break;
            }
        }
        return moved;
    }

    bool holdsRecord(const QString &record) const { return m_heldPrefixes.contains(record); }

    void closeSetting(const QString &key, const AdmissionValue &v, const Line &w, bool held, const QByteArray &now,
                      const QString &how, bool cutShort)
    {
        if (v.kind == AdmissionValue::Kind::BanList) {
            // Bans only add up: every item of the copy stays, whatever the
            // file holds for the list. A list cut short ends in a piece of
            // one of the copy's items, which the copy holds whole.
            QStringList items = listSettingItems(decoded(w.rawValue));
            const QStringList fileItems = held && !cutShort ? listSettingItems(decoded(now)) : QStringList();
            QStringList kept;
            for (const QString &item : items) {
                if (!fileItems.contains(item))
                    kept << item;
            }
            if (kept.isEmpty())
                return;
            items = fileItems + kept;
            const QByteArray value = items.join(QStringLiteral(", ")).toUtf8();
            held ? replace(key, value) : insert(w, value);
            m_changes << QStringLiteral("%1: the file lacks %2 of the caster's last whole copy, which stay%3 in force")
                             .arg(key, kept.join(QStringLiteral(", ")), kept.size() == 1 ? QStringLiteral("s") : QString());
            return;
        }
        if (how.isEmpty())
            return;
        if (!held && key == QLatin1String("Pushed/password") && textOf(w.rawValue) != builtInMasterPassword()) {
            // Removed, the master password keeps the operator's own, never
            // the built-in one a missing key would take; a copy that held
            // the built-in one closes like an emptied line.
            insert(w);
            m_changes << QStringLiteral("%1 is removed: the value of the caster's last whole copy (****) is kept, "
                                        "never the built-in one")
                             .arg(key);
            return;
        }
        QByteArray closing;
        QString shown;
        if (v.kind == AdmissionValue::Kind::Switch) {
            closing = switchText(v.closing.toBool());
            shown = QString::fromLatin1(closing);
        } else if (v.kind != AdmissionValue::Kind::ExemptList) {
            closing = v.closing.toString().toUtf8();
            shown = closing.isEmpty() ? QStringLiteral("none") : v.closing.toString();
        } else {
            shown = QStringLiteral("none");
        }
        held ? replace(key, closing) : insert(w, closing);
        m_changes << QStringLiteral("%1 is %2: %3 is in force, so %4").arg(key, how, shown, v.closingMeans);
    }

    // A key line of the record in the copy, for where its mark goes.
    const Line &recordKeyLine(const QString &record, const QHash<QString, const Line *> &wholeLine,
                              const QStringList &order) const
    {
        for (const QString &key : order) {
            if (key.startsWith(record))
                return *wholeLine.value(key);
        }
        return *wholeLine.value(order.first());
    }

    void replace(const QString &key, const QByteArray &value)
    {
        for (const int i : m_fileKeys.value(key)) {
            Line &line = m_lines[i];
            line.rawValue = value;
            line.text = line.rawKey + '=' + value;
        }
    }

    void insert(const Line &w) { insert(w, w.rawValue); }

    void insert(const Line &w, const QByteArray &value)
    {
        insertLine(w.section, w.rawKey + '=' + value);
    }

    // The key "damaged" of `record` ("UA000002/", "PushedInReservations/0/"),
    // in the group its key line `w` stands under: "damaged" in an
    // account's group (whose keys may hold a backslash of their own, as
    // byAgent\mode does), 0\damaged beside 0\mountPt in the reservations.
    void insertMark(const QString &record, const Line &w, const QByteArray &why)
    {
        QString rest = record;
        if (!w.section.isEmpty() && w.section != "General")
            rest = record.mid(w.section.size() + 1);
        const QByteArray rawKey = rest.replace(QLatin1Char('/'), QLatin1Char('\\')).toUtf8() + "damaged";
        insertLine(w.section, rawKey + '=' + escaped(why));
    }

    static QByteArray escaped(const QByteArray &text)
    {
        QByteArray out = text;
        out.replace('\\', "\\\\").replace('"', "\\\"");
        return '"' + out + '"';
    }

    void insertLine(const QByteArray &section, const QByteArray &text)
    {
        int at = -1;
        for (int i = 0; i < m_lines.size(); ++i) {
            const Line &line = m_lines.at(i);
            if (line.dropped || line.section != section)
                continue;
            if (line.kind != Line::Kind::Other || !line.text.trimmed().isEmpty())
                at = i;
        }
        if (at < 0) {
            if (section.isEmpty() || section == "General") {
                m_head.append(text);
                return;
            }
            Line group;
            group.kind = Line::Kind::Group;
            group.text = '[' + section + ']';
            group.section = section;
            if (!m_lines.isEmpty() && !m_lines.last().text.trimmed().isEmpty()) {
                Line blank;
                blank.section = m_lines.last().section;
                m_lines.append(blank);
            }
            m_lines.append(group);
            at = m_lines.size() - 1;
        }
        m_lines[at].after.append(text);
    }

    QByteArray render() const
    {
        QByteArray out;
        for (const QByteArray &text : m_head)
            out += text + '\n';
        for (const Line &line : m_lines) {
            if (!line.dropped)
                out += line.text + '\n';
            for (const QByteArray &text : line.after)
                out += text + '\n';
        }
        return out;
    }

    AdmissionFile m_kind;
    QVector<Line> m_lines;
    QVector<Line> m_whole;
    QVector<QByteArray> m_head;
    QHash<QString, QVector<int>> m_fileKeys;
    // Every start of a key of the file up to a "/" ("UA000001/").
    QSet<QString> m_heldPrefixes;
    QString m_cutKey;
    // The copy's line the file's text ends at (-1: none, or an added line).
    int m_endInWhole = -1;
    QStringList m_taken;
    QStringList m_changes;
};

} // namespace

WholeCopyMerge::Result WholeCopyMerge::merge(const QByteArray &file, const QByteArray &whole, AdmissionFile kind)
{
    if (file == whole)
        return {file, {}};
    return Merger(file, whole, kind).run(file);
}
