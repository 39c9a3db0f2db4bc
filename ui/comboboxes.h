// Pick-list helpers for combo boxes whose items start with a code.
#pragma once

#include "foundation/textlists.h"

#include <QComboBox>

// Index of the first item whose text starts with the code and a blank, else -1.
inline int comboIndexByPrefix(const QComboBox *box, const QString &code)
{
    if (!box)
        return -1;
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return indexByPrefix(items, code);
}
