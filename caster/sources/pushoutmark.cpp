#include "caster/sources/pushoutmark.h"

#include <QList>
#include <QRandomGenerator>

PushOutMark::PushOutMark()
{
    QRandomGenerator *random = QRandomGenerator::system();
    m_run = QByteArray::number(random->generate64(), 16).rightJustified(16, '0')
        + QByteArray::number(random->generate64(), 16).rightJustified(16, '0');
}

QByteArray PushOutMark::headerName()
{
    return QByteArrayLiteral("VESK-PushOut-Mark");
}

QByteArray PushOutMark::headerLine(quint64 slotId) const
{
    return headerName() + ": " + m_run + '-' + QByteArray::number(slotId, 16) + "\r\n";
}

bool PushOutMark::isCarriedBy(const QByteArray &request, quint64 *slotId) const
{
    const int end = request.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = (end >= 0 ? request.left(end) : request).split('\n');
    const QByteArray name = headerName().toLower();
    for (const QByteArray &raw : lines) {
        const int colon = raw.indexOf(':');
        if (colon <= 0 || raw.left(colon).trimmed().toLower() != name)
            continue;
        const QByteArray value = raw.mid(colon + 1).trimmed();
        const int dash = value.indexOf('-');
        if (dash != m_run.size() || value.left(dash) != m_run)
            continue;
        bool ok = false;
        const quint64 id = value.mid(dash + 1).toULongLong(&ok, 16);
        if (slotId)
            *slotId = ok ? id : 0;
        return true;
    }
    return false;
}

quint64 PushOutMark::newSlotId()
{
    // Never 0: 0 stands for "no PUSH-Out known".
    quint64 id = 0;
    while (id == 0)
        id = QRandomGenerator::system()->generate64();
    return id;
}
