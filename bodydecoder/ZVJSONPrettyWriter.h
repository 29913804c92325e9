#pragma once

#include "bodydecoder/ZVJSONReader.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// Writes the values a JSON walk hands it back as indented JSON text: four spaces per level, one
// member or element per line, "name": value, "/" and every character from U+007F on written as
// they are, and only quotes, backslashes and control characters escaped. A text that would grow
// past the given length is given up (text() is then absent), so deep nesting, where every line
// carries its indentation, cannot make an unbounded text of a bounded body.
class ZVJSONPrettyWriter : public ZVJSONReader::Visitor {
public:
    explicit ZVJSONPrettyWriter(qsizetype maximumLength, qsizetype expectedLength = 0);

    void key(QByteArrayView name) override;
    void scalar(const ZVJSONReader::Scalar& value) override;
    void beginContainer(bool object) override;
    void endContainer() override;
    bool wantsMore() const override { return !m_failed; }

    // The text once the walk has ended; absent when it grew too long or no value was written.
    std::optional<QString> text() const;

private:
    void beginValue();
    void writeString(QByteArrayView text);
    void checkLength();

    QByteArray m_out;
    qsizetype m_maximumLength;
    struct Open {
        bool object;
        bool filled; // has a member or an element yet
    };
    std::vector<Open> m_open;
    bool m_keyWritten = false;
    bool m_failed = false;
    bool m_done = false;
};
