#include "bodydecoder/ZVHTTPDataParser.h"

#include <http_parser.h>

#include <mutex>

struct ZVHTTPDataParserCallbacks {
    static ZVHTTPDataParser* owner(http_parser* parser)
    {
        return static_cast<ZVHTTPDataParser*>(parser->data);
    }

    // Header names and values are not kept; the callbacks exist so the parser walks them as a
    // caller that looks at headers would.
    static int onHeaderField(http_parser*, const char*, size_t) { return 0; }
    static int onHeaderValue(http_parser*, const char*, size_t) { return 0; }

    static int onBody(http_parser* parser, const char* at, size_t length)
    {
        owner(parser)->m_data.append(at, qsizetype(length));
        return 0;
    }

    static int onMessageComplete(http_parser* parser)
    {
        owner(parser)->doCompleteBlock();
        return 0;
    }
};

ZVHTTPDataParser::ZVHTTPDataParser(int type)
    : m_parser(std::make_unique<http_parser>()), m_settings(std::make_unique<http_parser_settings>())
{
    // The library keeps this limit process-wide; set it once so the bound does not depend on how
    // the library was built.
    static std::once_flag limitSet;
    std::call_once(limitSet, [] { http_parser_set_max_header_size(kMaximumHeaderSize); });

    http_parser_settings_init(m_settings.get());
    m_settings->on_header_field = &ZVHTTPDataParserCallbacks::onHeaderField;
    m_settings->on_header_value = &ZVHTTPDataParserCallbacks::onHeaderValue;
    m_settings->on_body = &ZVHTTPDataParserCallbacks::onBody;
    m_settings->on_message_complete = &ZVHTTPDataParserCallbacks::onMessageComplete;

    http_parser_init(m_parser.get(), type == 1 ? HTTP_RESPONSE : HTTP_REQUEST);
    m_parser->data = this;
}

ZVHTTPDataParser::~ZVHTTPDataParser() = default;

void ZVHTTPDataParser::parserData(const QByteArray& input, Completion complete)
{
    m_completeBlock = std::move(complete);
    if (input.isEmpty()) {
        finishWithType(ResultNotHTTP, input);
        return;
    }

    const size_t parsed =
        http_parser_execute(m_parser.get(), m_settings.get(), input.constData(), size_t(input.size()));
    // Taken now: the end-of-input call below may set an error of its own (a message cut short),
    // which says nothing about whether the bytes were HTTP.
    const bool failed = HTTP_PARSER_ERRNO(m_parser.get()) != HPE_OK;

    if (!m_completed && !failed) // a body that runs to the end of the input completes here
        http_parser_execute(m_parser.get(), m_settings.get(), nullptr, 0);

    if (m_completed)
        return;
    if (!m_data.isEmpty())
        finishWithType(ResultTruncated, m_data);
    else if (failed || parsed == 0)
        finishWithType(ResultNotHTTP, input);
    else
        finishWithType(ResultNotHTTP, m_data);
}

ZVHTTPDataParser::Result ZVHTTPDataParser::extract(const QByteArray& input, bool response)
{
    Result result;
    ZVHTTPDataParser parser(response ? 1 : 0);
    parser.parserData(input, [&result](qint64 type, const QByteArray& data) {
        result.type = type;
        result.data = data;
    });
    return result;
}

void ZVHTTPDataParser::doCompleteBlock()
{
    finishWithType(ResultComplete, m_data);
}

void ZVHTTPDataParser::finishWithType(qint64 type, const QByteArray& data)
{
    if (m_completed)
        return;
    m_completed = true;
    if (m_completeBlock)
        m_completeBlock(type, data);
}
