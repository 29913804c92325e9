// The HTTP extractor: takes the framing off a captured message the engine recorded.
//
// Input: one byte (bit 0: read as a response), then the captured message.

#include "FuzzSupport.h"

#include "bodydecoder/ZVHTTPDataParser.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zdfuzz::ensureApplication();
    if (size < 1)
        return 0;
    const QByteArray input = zdfuzz::viewOf(data + 1, size - 1).toByteArray();
    const ZVHTTPDataParser::Result result = ZVHTTPDataParser::extract(input, data[0] & 1);
    zdfuzz::check(result.type >= ZVHTTPDataParser::ResultNotHTTP &&
                      result.type <= ZVHTTPDataParser::ResultComplete,
                  "the extractor answers an unknown result type");
    zdfuzz::check(result.data.size() <= input.size(), "the extracted body is longer than the input");
    if (result.type == ZVHTTPDataParser::ResultNotHTTP)
        zdfuzz::check(result.data.isEmpty() || result.data == input,
                      "input that is no HTTP comes back changed");
    return 0;
}
