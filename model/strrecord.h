// One sourcetable STR entry, held both as its line and as its 19 fields.
// Whichever form was written last is the newer one; the other is brought up to
// date lazily when it is read, which is why the readers are const and the
// storage is mutable.
#pragma once

#include <QJsonObject>
#include <QString>

#include <atomic>

class StrRecord
{
public:
    // The STR fields in line order.
    enum Field {
        Type = 0, Mountpoint, Identifier, Format, FormatDetails, Carrier, NavSystem, Network,
        Country, Latitude, Longitude, Nmea, Solution, Generator, Compression, Authentication,
        Fee, Bitrate, Misc, FieldCount
    };

    StrRecord();

    // Type "STR", the other fields empty; the line and the flags are untouched.
    void clearFields();
    // Line breaks inside the text are dropped (a final CR LF is kept), so an
    // outside line can never turn into two table lines.
    void setLine(const QString &text);
    // The line, rebuilt from the fields first when they are newer.
    QString toStrLine() const;
    // Takes the fields from the line; every field read does this when the line is newer.
    void parseStrLine() const;

    QString mountpoint() const { return field(Mountpoint); }
    QString identifier() const { return field(Identifier); }
    // The identifier repaired from a wrong Latin-1 reading when it is one, in ASCII.
    QString foldedIdentifier() const;
    QString format() const { return field(Format); }
    QString formatDetails() const { return field(FormatDetails); }
    QString carrier() const { return field(Carrier); }
    QString navSystem() const { return field(NavSystem); }
    QString network() const { return field(Network); }
    QString country() const { return field(Country); }
    QString latitude() const { return field(Latitude); }
    QString longitude() const { return field(Longitude); }
    QString latOrLon(bool latitude) const { return field(latitude ? Latitude : Longitude); }
    QString nmea() const { return field(Nmea); }
    QString solution() const { return field(Solution); }
    QString generator() const { return field(Generator); }
    QString compression() const { return field(Compression); }
    QString authentication() const { return field(Authentication); }
    QString fee() const { return field(Fee); }
    QString bitrate() const { return field(Bitrate); }
    QString misc() const { return field(Misc); }

    // Field setters. Every value loses its CR and LF and has ";" turned into ","
    // so that it can never add a line or shift the fields after it.
    void setMountpoint(const QString &text);
    void setIdentifier(const QString &text);
    void setFormat(const QString &text);
    void setFormatDetails(const QString &text);
    void setCarrier(const QString &text);
    void setNavSystem(const QString &text);
    void setCountry(const QString &text);
    void setLatLon(double latitude, double longitude);
    void setNmea(const QString &text);
    void setSolution(const QString &text);
    void setSolutionFlag(bool on);
    void setGenerator(const QString &text);
    void setCompression(const QString &text);
    void setAuthentication(const QString &text);
    void setFee(const QString &text);
    void setBitrate(const QString &text);
    // Misc is otherwise only taken from a line; a mount point copy that keeps
    // its own misc text writes it back with this.
    void setMisc(const QString &text);

    bool hasCarrier() const;
    bool isCountrySet() const;
    bool hasLocation() const;

    QString ntripStrForm() const;
    QString strColonForm() const;
    QJsonObject toJson() const;
    QJsonObject locationJson() const;
    QString toHtml() const;

    // Copies this entry into the target; identifier and network arrive folded to ASCII.
    void copyTo(StrRecord *target) const;
    qint64 memoryUsed() const;

private:
    QString field(Field f) const;
    void setField(Field f, const QString &value);

    mutable bool m_fieldsNewer = false;
    mutable bool m_lineNewer = false;
    mutable QString m_line;
    mutable QString m_fields[FieldCount];
};

// A STR entry that is made when it is first used. Most mount point records,
// a rover's connection among them, never use theirs: each would otherwise
// carry two entries of 20 strings. Made once even when two threads ask for
// it at the same moment; what is done with the entry afterwards is the
// entry's business, as for any StrRecord.
class LazyStrRecord
{
public:
    LazyStrRecord() = default;
    LazyStrRecord(const LazyStrRecord &) = delete;
    LazyStrRecord &operator=(const LazyStrRecord &) = delete;
    ~LazyStrRecord() { delete m_record.load(std::memory_order_acquire); }

    StrRecord &get() const
    {
        StrRecord *record = m_record.load(std::memory_order_acquire);
        if (record)
            return *record;
        auto *made = new StrRecord;
        if (m_record.compare_exchange_strong(record, made, std::memory_order_acq_rel))
            return *made;
        delete made; // another thread was first; `record` holds its entry
        return *record;
    }
    StrRecord *operator->() const { return &get(); }
    bool isMade() const { return m_record.load(std::memory_order_acquire) != nullptr; }

    // A copy of an entry never made onto one never made changes nothing.
    void copyTo(LazyStrRecord &target) const
    {
        if (isMade() || target.isMade())
            get().copyTo(&target.get());
    }
    qint64 memoryUsed() const
    {
        const StrRecord *record = m_record.load(std::memory_order_acquire);
        return record ? qint64(sizeof(StrRecord)) + record->memoryUsed() : 0;
    }

private:
    mutable std::atomic<StrRecord *> m_record {nullptr};
};
