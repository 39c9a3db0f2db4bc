// The value of a data column as an expression, where QFETCH would need a
// declaration of its own.
#pragma once

#include <QtTest>

#include <type_traits>

#define FETCH(Type, name) \
    (*static_cast<const Type *>(QTest::qData(#name, ::qMetaTypeId<typename std::remove_cv<Type>::type>())))
