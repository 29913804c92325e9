#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <optional>

// Table columns of optional values, declared once for every test.
using OptionalBytes = std::optional<QByteArray>;
using OptionalString = std::optional<QString>;
Q_DECLARE_METATYPE(OptionalBytes)
Q_DECLARE_METATYPE(OptionalString)
