// Property lists as the multiplexing daemon sends them, in either form: whatever parses and can be
// written back, as XML or as binary, must read back from what was written to the same value
// (dates to the second in XML, which writes no fractions, and to the millisecond in binary). A
// value that cannot be written is no finding: the hub drops such a packet.
//
// Input: the bytes handed to the parser.

#include "FuzzSupport.h"

#include "link/channel/HLPropertyList.h"

#include <QDateTime>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

using Writer = std::optional<QByteArray> (*)(const QVariant&);

// `slack`: how many milliseconds two dates may differ by.
bool sameValue(const QVariant& a, const QVariant& b, qint64 slack)
{
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap(), y = b.toMap();
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.begin(); it != x.end(); ++it) {
            if (!sameValue(it.value(), y.value(it.key()), slack))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!sameValue(x.at(i), y.at(i), slack))
                return false;
        }
        return true;
    }
    case QMetaType::QDateTime:
        return std::llabs(a.toDateTime().toMSecsSinceEpoch() - b.toDateTime().toMSecsSinceEpoch()) <= slack;
    case QMetaType::Double:
        return a.toDouble() == b.toDouble() || (std::isnan(a.toDouble()) && std::isnan(b.toDouble()));
    default:
        return a == b;
    }
}

void roundTrip(const QVariant& value, Writer write, qint64 slack)
{
    const std::optional<QByteArray> written = write(value);
    if (!written)
        return;
    zd::Error error;
    const std::optional<QVariant> again = hlplist::parse(written->constData(), size_t(written->size()), &error);
    zdfuzz::check(again.has_value() && error.isNull(), "a written property list does not read back");
    zdfuzz::check(sameValue(value, *again, slack), "a property list reads back as another value");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zdfuzz::ensureApplication();
    zd::Error error;
    const std::optional<QVariant> value = hlplist::parse(reinterpret_cast<const char*>(data), size, &error);
    zdfuzz::check(value.has_value() == error.isNull(), "a parse gives a value or an error, not both");
    if (!value)
        return 0;
    roundTrip(*value, &hlplist::toXml, 999);
    roundTrip(*value, &hlplist::toBinary, 1);
    return 0;
}
