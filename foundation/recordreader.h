// The one way a record of a stored file (an account, a reservation, a
// customer) is read: typed reads that note a doubt on every value that does
// not read with certainty, whatever its key. A loader reads the whole record
// through it and leaves the record out when it noted one, so that no value
// can take a default that lets in more than the file said, whether or not
// the key is known to decide who gets in.
//
// Doubts: a number that is not a number, a switch that is none of a
// switch's spellings, a date that is no date, a list (a value with commas
// and no quotes, or a key the program wrote back with every value it was
// given) where one value belongs, and any key of the record that the file
// sets more than once with different values (read or not). A key the file
// does not set takes the caller's default.
#pragma once

#include <QDateTime>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

struct IniFileText;

class RecordReader
{
public:
    // Why the record the settings object stands in was marked left out
    // (its key "damaged"), or empty when it holds no mark. A mark with
    // commas the reader split, or one with no text, is a mark all the same.
    static QString damageMark(QSettings *settings);

    // Reads keys of `settings` as it stands (inside the record's group);
    // `fileGroup` is that group as the file names it ("UA000001",
    // "PushedInReservations/3"), and `text` the file's lines, for the keys
    // the file sets more than once.
    RecordReader(QSettings *settings, const QString &fileGroup, const IniFileText &text);

    // One value of text; a list is a doubt.
    QString text(const QString &key, const QString &def = QString());
    // The same for a secret: the doubt does not show it.
    QString secret(const QString &key);
    // Free text, where a comma is part of the text (a note, a caster table
    // line, a list of names): a hand-written list is joined back.
    // `joint` joins the parts of such a list.
    QString freeText(const QString &key, const QString &def = QString(), const QString &joint = QStringLiteral(","));
    qint64 number(const QString &key, qint64 def);
    // A number that must lie from `lowest` to `highest` (a mode of set
    // bits): any other is a doubt, since no reading of it is certain.
    qint64 number(const QString &key, qint64 def, qint64 lowest, qint64 highest);
    bool switchOn(const QString &key, bool def);
    // Text in UTC, or the binary form older builds wrote; empty is none.
    QDateTime dateTime(const QString &key, const QDateTime &def = QDateTime());

    // What the first doubt was, for the operator ("its byIP/mode is \"1x\",
    // which is not a number"); empty when the record reads with certainty.
    QString doubt() const { return m_doubts.value(0); }
    QStringList doubts() const { return m_doubts; }
    // Every key the file sets more than once with different values, with
    // all of them in file order (a list): a record left out is written back
    // with them, so that it stays out at the next start.
    const QVariantMap &repeatedValues() const { return m_repeated; }

private:
    void note(const QString &key, const QString &why);
    QVariant stored(const QString &key) const { return m_settings->value(key); }

    QSettings *m_settings;
    QStringList m_doubts;
    QVariantMap m_repeated;
};
