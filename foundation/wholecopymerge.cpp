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

QString keyOf(const QByteArray &section, const QByteArray &rawKey)
{
    QString key = QString::fromUtf8(rawKey).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!section.isEmpty() && section != "General")
        key = QString::fromUtf8(section) + QLatin1Char('/') + key;
    return reachableSettingsKey(key);
}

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
            line.key = keyOf(section, line.rawKey);
        }
        line.section = section;
        lines.append(line);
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

// The line the file's bytes stop matching the copy in, when the file holds
// it cut short there (a proper beginning of the copy's line); -1 when none.
int cutLineOf(const QByteArray &file, const QByteArray &whole, const QVector<Line> &lines)
{
    int p = 0;
    const int n = qMin(file.size(), whole.size());
    while (p < n && file.at(p) == whole.at(p))
        ++p;
    if (p == whole.size())
        return -1;
    const int start = p == 0 ? 0 : file.lastIndexOf('\n', p - 1) + 1;
    if (start != whole.lastIndexOf('\n', p - 1) + 1 && p > 0)
        return -1;
    int fileEnd = file.indexOf('\n', start);
    if (fileEnd < 0)
        fileEnd = file.size();
    int wholeEnd = whole.indexOf('\n', start);
    if (wholeEnd < 0)
        wholeEnd = whole.size();
    QByteArray held = file.mid(start, fileEnd - start);
    QByteArray full = whole.mid(start, wholeEnd - start);
    // A blank an editor left after the cut is no part of the value.
    while (held.endsWith('\r') || held.endsWith(' ') || held.endsWith('\t'))
        held.chop(1);
    if (full.endsWith('\r'))
        full.chop(1);
    if (held.isEmpty() || held.size() >= full.size() || !full.startsWith(held))
        return -1;
    return file.left(start).count('\n');
}

// The record a key belongs to in a file of records ("UA000001/",
// "PushedInReservations/0/"); empty for a key of no record.
QString recordOf(AdmissionFile kind, const QString &key)
{
    const QStringList parts = key.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const AdmissionValue &v : admissionValues()) {
        if (v.file != kind)
            continue;
        const QStringList pattern = v.key.split(QLatin1Char('/'));
        const int star = pattern.indexOf(QStringLiteral("*"));
        if (star < 0 || parts.size() <= star + 1)
            continue;
        bool same = true;
        for (int i = 0; i < star; ++i)
            same = same && pattern.at(i) == parts.at(i);
        if (same)
            return parts.mid(0, star + 1).join(QLatin1Char('/')) + QLatin1Char('/');
    }
    return QString();
}

QByteArray switchText(bool on)
{
    return on ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
}

class Merger
{
public:
    Merger(const QByteArray &file, const QByteArray &whole, AdmissionFile kind)
        : m_kind(kind), m_lines(linesOf(file)), m_whole(linesOf(whole))
    {
        const int cut = cutLineOf(file, whole, m_lines);
        if (cut >= 0) {
            Line &line = m_lines[cut];
            if (line.kind == Line::Kind::Key) {
                m_cutKey = line.key;
            } else {
                // A group line or key name cut before its "=" means nothing.
                line.dropped = true;
                m_changes << QStringLiteral("the file stops part-way through the line \"%1\" of the copy, which is "
                                            "left out")
                                 .arg(QString::fromUtf8(line.text.trimmed()));
            }
        }
        for (int i = 0; i < m_lines.size(); ++i) {
            if (!m_lines.at(i).dropped && m_lines.at(i).kind == Line::Kind::Key)
                m_fileKeys[m_lines.at(i).key].append(i);
        }
    }

    WholeCopyMerge::Result run(const QByteArray &file)
    {
        QStringList order;
        QHash<QString, const Line *> wholeLine;
        for (const Line &line : qAsConst(m_whole)) {
            if (line.kind != Line::Kind::Key)
                continue;
            if (!wholeLine.contains(line.key))
                order << line.key;
            wholeLine[line.key] = &line;
        }
        // The records of the copy: those holding a value that decides who
        // gets in.
        QSet<QString> records;
        if (m_kind != AdmissionFile::Settings) {
            for (const QString &key : qAsConst(order)) {
                if (admissionValueOf(m_kind, key))
                    records.insert(recordOf(m_kind, key));
            }
            records.remove(QString());
        }
        QHash<QString, QStringList> closedBecause;
        QStringList recordOrder;
        for (const QString &key : qAsConst(order)) {
            const Line &w = *wholeLine.value(key);
            const QString record = records.contains(recordOf(m_kind, key)) ? recordOf(m_kind, key) : QString();
            if (!record.isEmpty() && !recordOrder.contains(record))
                recordOrder << record;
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
            const bool cutShort = held && (key == m_cutKey || isCutShort(now, w.rawValue) || unclosed);
            if (!v) {
                if (!held) {
                    insert(w);
                    m_taken << key;
                } else if ((key == m_cutKey && isCutShort(now, w.rawValue)) || unclosed) {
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
            if (!lacked && !closedBecause.contains(record))
                continue;
            const QString why = lacked
                ? QStringLiteral("the file lacks it while the caster's last whole copy holds it; its values are "
                                 "kept from that copy")
                : QStringLiteral("%1 against the caster's last whole copy")
                      .arg(closedBecause.value(record).join(QStringLiteral(", ")));
            if (!m_fileKeys.contains(record + QStringLiteral("damaged")) && !wholeLine.contains(record + QStringLiteral("damaged")))
                insertMark(record, recordKeyLine(record, wholeLine, order), why.toUtf8());
            else if (!lacked)
                replace(record + QStringLiteral("damaged"), escaped(why.toUtf8()));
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

    // Does the list `now` lack an item of the list `whole`?
    static bool dropsItems(const QByteArray &now, const QByteArray &whole)
    {
        const QStringList kept = listSettingItems(decoded(now));
        const QStringList items = listSettingItems(decoded(whole));
        return std::any_of(items.cbegin(), items.cend(), [&kept](const QString &item) { return !kept.contains(item); });
    }

    static bool isCutShort(const QByteArray &now, const QByteArray &whole)
    {
        return !now.isEmpty() && now.size() < whole.size() && whole.startsWith(now);
    }

    bool holdsRecord(const QString &record) const
    {
        for (auto it = m_fileKeys.cbegin(); it != m_fileKeys.cend(); ++it) {
            if (it.key().startsWith(record))
                return true;
        }
        return false;
    }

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
    QString m_cutKey;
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
