/*
 * Reads the values of one stored record and collects a doubt for each reading that is not certain.
 * The constructor goes through the file's lines first and notes keys set to differing values, so
 * those doubts come before any from the typed reads. The reads then take values from the settings
 * object, which must stay in the record's group and outlive the reader. A failed number, switch or
 * date returns the caller's default, so the doubts must be checked before the results are used.
 */
#include "foundation/recordreader.h"

#include "foundation/admissionvalues.h"
#include "foundation/appsettings.h"
#include "foundation/listsetting.h"
#include "foundation/settingssync.h"
#include "foundation/storedfiles.h"

namespace {

bool isList(const QVariant &v)
{
    return v.type() == QVariant::StringList || v.type() == QVariant::List;
}

QString plainText(const QVariant &v)
{
    return isList(v) ? v.toStringList().join(QStringLiteral(", ")) : v.toString();
}

} // namespace

RecordReader::RecordReader(QSettings *settings, const QString &fileGroup, const IniFileText &text)
    : m_settings(settings)
{
    // Every line of the record, under the name a read reaches for its key.
    const QString prefix = fileGroup + QLatin1Char('/');
    // The hashes have no order of their own; this list keeps the file's, which decides what the
    // first doubt is.
    QStringList order;
    QHash<QString, QStringList> texts;
    QHash<QString, QVariantList> values;
    for (const IniValueLine &line : text.values) {
        const QString key = reachableSettingsKey(line.key);
        if (!key.startsWith(prefix))
            continue;
        const QString own = key.mid(prefix.size());
        const QString t = plainText(line.value).trimmed();
        if (!texts.contains(own))
            order << own;
        // Texts are compared trimmed, so repeating a key with the same value is no doubt; only a
        // second differing text is.
        if (!texts[own].contains(t)) {
            texts[own] << t;
            values[own] << line.value;
        }
    }
    for (const QString &key : qAsConst(order)) {
        if (texts.value(key).size() < 2)
            continue;
        QStringList all;
        for (const QVariant &v : values.value(key))
            all << plainText(v);
        m_repeated.insert(key, all);
        // The values stay out of the message because any key, a secret one included, can be
        // repeated.
        note(key, QStringLiteral("is set %1 times with different values (not shown)").arg(all.size()));
    }
}

void RecordReader::note(const QString &key, const QString &why)
{
    m_doubts << QStringLiteral("its %1 %2").arg(key, why);
}

QString RecordReader::text(const QString &key, const QString &def)
{
    const QVariant v = stored(key);
    if (!v.isValid())
        return def;
    if (isList(v))
        note(key, QStringLiteral("is \"%1\", a list where one value belongs").arg(plainText(v)));
    return plainText(v);
}

QString RecordReader::secret(const QString &key)
{
    const QVariant v = stored(key);
    if (isList(v))
        note(key, QStringLiteral("is a list where one value belongs (not shown)"));
    return plainText(v);
}

// Unlike text, this accepts a list without a doubt, because commas are expected here.
QString RecordReader::freeText(const QString &key, const QString &def, const QString &joint)
{
    const QVariant v = stored(key);
    if (!v.isValid())
        return def;
    return isList(v) ? v.toStringList().join(joint) : v.toString();
}

qint64 RecordReader::number(const QString &key, qint64 def)
{
    const QVariant v = stored(key);
    if (!v.isValid())
        return def;
    bool ok = false;
    // A list leaves ok false and so always ends as a doubt, even if its first part is a number.
    const qint64 n = isList(v) ? 0 : v.toString().trimmed().toLongLong(&ok);
    // The serialized long form older builds wrote reads as a number too.
    if (!ok && !isList(v) && v.type() != QVariant::String && v.canConvert<qlonglong>()) {
        const qint64 m = v.toLongLong(&ok);
        if (ok)
            return m;
    }
    if (!ok) {
        note(key, QStringLiteral("is \"%1\", which is not a number").arg(plainText(v)));
        return def;
    }
    return n;
}

qint64 RecordReader::number(const QString &key, qint64 def, qint64 lowest, qint64 highest)
{
    // An unchanged count shows that the inner read succeeded, so a value that is no number gets
    // one doubt, not two. The default itself is not checked against the range: with 0 to 7, a
    // stored 9 is a doubt, but an absent key may return -1.
    const int before = m_doubts.size();
    const qint64 n = number(key, def);
    if (m_doubts.size() == before && stored(key).isValid() && (n < lowest || n > highest)) {
        note(key, QStringLiteral("is %1, which is not from %2 to %3").arg(n).arg(lowest).arg(highest));
        return def;
    }
    return n;
}

bool RecordReader::switchOn(const QString &key, bool def)
{
    const QVariant v = stored(key);
    if (!v.isValid())
        return def;
    if (const std::optional<bool> on = switchValue(v))
        return *on;
    note(key, QStringLiteral("is \"%1\", which is not true or false").arg(plainText(v)));
    return def;
}

QDateTime RecordReader::dateTime(const QString &key, const QDateTime &def)
{
    const QVariant v = stored(key);
    // Empty text counts as no date and takes the default without a doubt; a list never does.
    if (!v.isValid() || (!isList(v) && v.type() != QVariant::DateTime && v.toString().trimmed().isEmpty()))
        return def;
    const QDateTime t = isList(v) ? QDateTime() : AppSettings::dateTimeOf(v);
    if (!t.isValid()) {
        note(key, QStringLiteral("is \"%1\", which is not a date and time").arg(plainText(v)));
        return def;
    }
    return t;
}

QString RecordReader::damageMark(QSettings *settings)
{
    if (!settings->contains(QStringLiteral("damaged")))
        return QString();
    const QString why = listSettingText(settings->value(QStringLiteral("damaged"))).trimmed();
    // The mark counts by its presence, so one without text still gets a reason and cannot be
    // mistaken for no mark.
    return why.isEmpty() ? QStringLiteral("it is marked \"damaged\"") : why;
}
