// GNSS antenna descriptors in the IGS form (antenna type and radome code),
// each with a plain description, sorted by name; lookups by the descriptor a
// station announces. Built once by the server; read-only afterwards.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

struct AntennaEntry
{
    short number = 0;
    QString name;
    QString description;
};

class AntennaTable
{
public:
    AntennaTable();

    int count() const { return m_entries.size(); }
    QString nameAt(int index) const;
    QString descriptionAt(int index) const;
    // Descriptions of the entries whose name contains the descriptor; with
    // the fallback a case-insensitive second pass when nothing matched.
    QStringList descriptionsFor(const QString &descriptor, bool fallback) const;
    // Names containing the descriptor, each without a " NONE" radome.
    QStringList namesFor(const QString &descriptor, bool fallback) const;
    // "G05", "R12", "S120" ... as the RTCM viewer shows satellites.
    static QString satelliteIdText(int system, int number);

private:
    QStringList lookup(const QString &descriptor, bool fallback, bool names) const;

    QVector<AntennaEntry> m_entries;
};
