#pragma once

#include <QByteArray>

#include <functional>
#include <memory>

struct http_parser;
struct http_parser_settings;

// Takes the HTTP/1.x framing off one captured message: drops the start line and headers, cuts a
// Content-Length body to its length and de-chunks a chunked one. Content codings are left alone.
// One object serves one extraction.
class ZVHTTPDataParser {
public:
    enum ResultType : qint64 {
        // Not an HTTP message, or one whose framing never reached a body: the data is the input
        // itself (a bare body) or empty (the input ended inside the headers).
        ResultNotHTTP = 0,
        // The input ended inside the body: the data is the body bytes collected.
        ResultTruncated = 1,
        // A complete message: the data is its body, possibly empty.
        ResultComplete = 2,
    };
    using Completion = std::function<void(qint64 type, const QByteArray& data)>;

    // The most header bytes the parser accepts before it gives up on the input as HTTP.
    static constexpr quint32 kMaximumHeaderSize = 80 * 1024;

    // 1 reads responses; any other value requests.
    explicit ZVHTTPDataParser(int type);
    ~ZVHTTPDataParser();
    ZVHTTPDataParser(const ZVHTTPDataParser&) = delete;
    ZVHTTPDataParser& operator=(const ZVHTTPDataParser&) = delete;

    // Runs the whole extraction; complete has been called exactly once when this returns.
    void parserData(const QByteArray& input, Completion complete);

    struct Result {
        qint64 type = ResultNotHTTP;
        QByteArray data;
    };
    // One extraction with a fresh parser.
    static Result extract(const QByteArray& input, bool response);

private:
    friend struct ZVHTTPDataParserCallbacks;

    void doCompleteBlock();
    void finishWithType(qint64 type, const QByteArray& data);

    std::unique_ptr<http_parser> m_parser;
    std::unique_ptr<http_parser_settings> m_settings;
    Completion m_completeBlock;
    bool m_completed = false;
    QByteArray m_data;
};
