#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// Reads a JSON text strictly by RFC 8259 (no leniency: every number, escape, control character
// and trailing byte is checked) and walks the parsed value depth-first, in pre-order, handing
// each value to a visitor. Object members come sorted by key (UTF-8 byte order, which is code
// point order); of members with the same key only the last one in the text is kept.
//
// Numbers follow the program's long-standing reading: an integer that fits in 64 signed bits,
// or a number whose value is such an integer, is an Integer; every other number (a fraction,
// an integer beyond 64 bits) is a Double. Nesting is followed as deep as the text goes, without
// recursion.
class ZVJSONReader {
public:
    struct Scalar {
        enum Type { Null, Bool, Integer, Double, String };
        Type type = Null;
        bool boolean = false;
        qint64 integer = 0;
        double number = 0;
        QByteArrayView string; // UTF-8, escapes resolved; valid only during the call
    };

    class Visitor {
    public:
        virtual ~Visitor() = default;
        // The name of the object member whose value comes next (UTF-8, valid during the call).
        virtual void key(QByteArrayView name) = 0;
        virtual void scalar(const Scalar& value) = 0;
        virtual void beginContainer(bool object) = 0;
        virtual void endContainer() = 0;
        // The walk stops early once this turns false; containers still open are not ended.
        virtual bool wantsMore() const { return true; }
    };

    ZVJSONReader() = delete;

    // Parses the text (after a UTF-8 byte order mark, if any) and, when it is one JSON object or
    // array, walks it and returns true.
    // Anything else (invalid JSON, a bare scalar, no memory for the parse) returns false before
    // the visitor sees anything.
    static bool read(const QByteArray& text, Visitor& visitor);

    // The text with ".0" after each integer that no 64-bit type holds, so such integers read as
    // doubles; the text itself when there is none. Strings are left alone.
    static QByteArray widenedIntegers(QByteArrayView text);
};
