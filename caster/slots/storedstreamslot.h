// A configured stream slot whose stream class this program does not have:
// it is listed in the registry under its kind with its record and keeps the
// values of its settings group, so that the slot is found, named, sorted and
// written back unchanged. It opens nothing and has no processor; its
// connection state is idle.
#pragma once

#include "model/mountpt.h"
#include "foundation/admissionvalues.h"
#include "caster/slots/streamslot.h"

#include <QObject>
#include <QVariantMap>

class StoredStreamSlot : public QObject, public StreamSlot
{
    Q_OBJECT
public:
    // The slot of the MountPtType kind from the values of its settings group
    // (every key of the kind, defaults filled in). The record takes the name,
    // the hidden flag and the other record values the kind keeps there; the
    // loader sets slot and base numbers.
    StoredStreamSlot(int kind, const QVariantMap &values, QObject *parent = nullptr);

    QObject *slotObject() override { return this; }
    int slotKind() const override { return m_kind; }
    MountPt *slotMountPt() override { return &m_own; }
    MountPt *targetMountPt() override { return m_kind == MountPtType::PushOut ? &m_target : nullptr; }
    ProcessStreamView *processStream() const override { return nullptr; }
    int connectionState() const override;
    bool isLogging() const override { return switchValue(m_values.value(QStringLiteral("logging"))).value_or(false); }
    bool isZideActive() const override;
    QList<QPair<QString, QVariant>> settingsValues() const override;
    // A re-read takes every stored value; the record keeps its numbers.
    void readStoredSettings(const QVariantMap &values) override;

    QVariant storedValue(const QString &key) const { return m_values.value(key); }
    void setStoredValue(const QString &key, const QVariant &value) { m_values.insert(key, value); }
    const QVariantMap &storedValues() const { return m_values; }

private:
    int m_kind;
    QVariantMap m_values;
    // The saver clears the record's manual-entry flag when its text is empty.
    mutable MountPt m_own;
    MountPt m_target;
};
