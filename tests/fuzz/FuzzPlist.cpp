// Property lists as the multiplexing daemon sends them, in either form: whatever parses must be
// written back as XML and as binary, and each written form must read back to a value that is
// written the same way again.
//
// Input: the bytes handed to the parser.

#include "FuzzSupport.h"

#include "link/channel/HLPropertyList.h"

#include <cstdint>

namespace {

using Writer = std::optional<QByteArray> (*)(const QVariant&);

void roundTrip(const QVariant& value, Writer write, const char* form)
{
    const std::optional<QByteArray> written = write(value);
    // A parsed value holds only types a property list has, so it can always be written.
    zdfuzz::check(written.has_value(), form);
    zd::Error error;
    const std::optional<QVariant> again = hlplist::parse(written->constData(), size_t(written->size()), &error);
    zdfuzz::check(again.has_value() && error.isNull(), "a written property list does not read back");
    zdfuzz::check(write(*again) == written, "a property list is written differently once read back");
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
    roundTrip(*value, &hlplist::toXml, "a parsed property list cannot be written as XML");
    roundTrip(*value, &hlplist::toBinary, "a parsed property list cannot be written as binary");
    return 0;
}
