#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "link/client/YKComPacketText.h"

#include <optional>

// The JSON text of a received packet's "d" object exactly as its frame carried it. `text` is the
// frame's whole decoded text, shared rather than copied; `data` lies inside it and is followed
// there by at least YKComPacketText::kPadding readable bytes. `members` are "d"'s members in the
// order written, their texts (and those of an array's elements) inside `text` too, as the
// packet's one reading of the text found them.
struct YKComDataJson {
    QByteArray text;
    QByteArrayView data;
    QList<YKComPacketText::Member> members;
};

// One message of the engine's protocol: a JSON object with one-letter keys, carried as one frame
// (standard base64 of the compact UTF-8 JSON text, then the bytes 0xDB 0xBC). Unknown keys of a
// received object are kept and ignored.
class YKComPacket {
public:
    static constexpr qsizetype kMaxFrameLength = 4194304;  // delimiter included
    static constexpr qsizetype kMaxJsonLength = 3145725;   // floor((4194304 - 2) / 4) * 3
    static constexpr qsizetype kMaxBase64Length = 4194302;
    static constexpr char kDelimiter0 = char(0xDB);
    static constexpr char kDelimiter1 = char(0xBC);

    static constexpr qint64 kCodeSuccess = 1;
    static constexpr qint64 kCodePasswordWanted = 2;
    static constexpr qint64 kCodePing = 777;
    static constexpr qint64 kCodeIgnored = 888;

    // {"v": 1.0, "c": 1, "i": identifier}
    static YKComPacket initWithId(qint64 identifier);
    // The keep-alive ping: {"v": 1.0, "c": 777, "i": identifier}, no "t", no "d".
    static YKComPacket ping(qint64 identifier);
    // One whole frame, delimiter included; nothing when the frame is malformed.
    static std::optional<YKComPacket> initWithData(const QByteArray& frame);

    void setCmd(quint64 cmd);
    void setCode(qint64 code);
    // Nothing removes "d".
    void setData(const std::optional<QJsonObject>& data);

    // The frame, or nothing when the packet cannot be encoded (invalid field, a value JSON cannot
    // carry, or over the size limits).
    std::optional<QByteArray> toData() const;

    qint64 id_() const;       // "i"; 0 when absent
    qint64 code() const;      // "c"; 0 when absent
    quint64 cmd() const;      // "t"; 0 when absent (a ping reads as command 0)
    std::optional<QString> message() const;   // "m" when a string
    std::optional<QJsonObject> data() const;  // "d" when an object
    // The text of "d" for a packet read from a frame, while "d" was not parsed; nothing otherwise.
    std::optional<YKComDataJson> dataJson() const;

    const QJsonObject& dic() const;
    QJsonObject& dic();

private:
    static std::optional<YKComPacket> fromEnvelope(YKComPacketText::Envelope envelope, const QByteArray& text);
    // A received "d" becomes an object only when asked for; most list replies never are.
    void parseData() const;
    QJsonObject parsedData() const;

    mutable QJsonObject m_dic;
    QByteArray m_text;            // the frame's text while "d" is unparsed
    mutable qsizetype m_dataFrom = -1;
    qsizetype m_dataLength = 0;
    QList<YKComPacketText::Member> m_dataMembers; // inside m_text
};
