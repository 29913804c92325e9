#pragma once

#include "platform/Utf8Text.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <array>
#include <cstring>
#include <limits>

namespace zd::model {

// A fixed number of texts kept in one block: each as Latin-1 when every character fits, else
// as UTF-16, with a null text kept apart from an empty one. A connection record's header texts
// are ASCII almost always and read only when shown or exported, while thousands of records stay
// in memory: this halves their bytes and takes one allocation for all of them. Every text reads
// back exactly as it was put in.
template <int N>
class ZVPackedTexts {
public:
    // Gathers the texts, then packs them in one go; the views handed to setUtf8 must outlive
    // pack().
    class Builder {
    public:
        void setNull(int i) { m_slots[i] = Slot{}; }
        void setText(int i, const QString& text) {
            if (text.isNull()) {
                setNull(i);
                return;
            }
            m_slots[i] = Slot{QLatin1StringView(), text, fitsLatin1(text) ? Form::Latin1 : Form::Utf16};
        }
        // UTF-8 as zd::textOfUtf8 reads it; pure ASCII, the usual case, is copied as it is.
        void setUtf8(int i, QByteArrayView utf8);

        ZVPackedTexts pack() const;

    private:
        friend class ZVPackedTexts;
        enum class Form : quint8 { Null, Latin1, Utf16 };
        struct Slot {
            QLatin1StringView ascii;  // an ASCII text not yet copied
            QString text;
            Form form = Form::Null;
        };
        static bool fitsLatin1(QStringView text) {
            char16_t all = 0;
            for (QChar c : text)
                all |= c.unicode();
            return all < 0x100;
        }
        std::array<Slot, N> m_slots;
    };

    bool isNull(int i) const { return m_form[i] == Form::Null; }
    bool isEmpty(int i) const { return begin(i) == m_end[i]; }
    QString text(int i) const {
        switch (m_form[i]) {
        case Form::Null: return QString();
        case Form::Latin1: return latin1(i).toString();
        case Form::Utf16: return utf16(i).toString();
        }
        return QString();
    }
    // Calls `read` with the text as a QLatin1StringView or a QStringView, whichever it is kept
    // as, so that a part of it can be read without making the whole text; a null text reads as
    // an empty Latin-1 one.
    template <typename Read>
    decltype(auto) visit(int i, Read&& read) const {
        if (m_form[i] == Form::Utf16)
            return read(utf16(i));
        return read(latin1(i));
    }

private:
    using Form = typename Builder::Form;

    quint32 begin(int i) const {
        if (i == 0)
            return 0;
        // A UTF-16 text starts on an even byte, so that it can be read in place.
        const quint32 previous = m_end[i - 1];
        return m_form[i] == Form::Utf16 ? previous + (previous & 1) : previous;
    }
    QLatin1StringView latin1(int i) const {
        return QLatin1StringView(m_bytes.constData() + begin(i), qsizetype(m_end[i] - begin(i)));
    }
    QStringView utf16(int i) const {
        return QStringView(reinterpret_cast<const char16_t*>(m_bytes.constData() + begin(i)),
                           qsizetype(m_end[i] - begin(i)) / 2);
    }

    QByteArray m_bytes;
    std::array<quint32, N> m_end{};
    std::array<Form, N> m_form{};
};

template <int N>
void ZVPackedTexts<N>::Builder::setUtf8(int i, QByteArrayView utf8) {
    unsigned char all = 0;
    for (char c : utf8)
        all |= static_cast<unsigned char>(c);
    if (all < 0x80)
        m_slots[i] = Slot{QLatin1StringView(utf8.data(), utf8.size()), QString(), Form::Latin1};
    else
        setText(i, zd::textOfUtf8(utf8));
}

template <int N>
ZVPackedTexts<N> ZVPackedTexts<N>::Builder::pack() const {
    ZVPackedTexts packed;
    qsizetype size = 0;
    for (int i = 0; i < N; ++i) {
        const Slot& slot = m_slots[i];
        packed.m_form[i] = slot.form;
        if (slot.form == Form::Utf16)
            size += (size & 1) + slot.text.size() * 2;
        else if (slot.form == Form::Latin1)
            size += slot.text.isNull() ? slot.ascii.size() : slot.text.size();
        // The ends are kept in 32 bits: a record's texts come from one reply frame, far smaller.
        if (size > qsizetype(std::numeric_limits<quint32>::max()))
            qFatal("texts of more than 4 GiB in one record");
        packed.m_end[i] = quint32(size);
    }
    if (size == 0)
        return packed;
    packed.m_bytes = QByteArray(size, Qt::Uninitialized);
    char* bytes = packed.m_bytes.data();
    for (int i = 0; i < N; ++i) {
        const Slot& slot = m_slots[i];
        const quint32 at = packed.begin(i);
        if (slot.form == Form::Utf16) {
            std::memcpy(bytes + at, slot.text.constData(), size_t(slot.text.size()) * 2);
        } else if (slot.form == Form::Latin1 && slot.text.isNull()) {
            std::memcpy(bytes + at, slot.ascii.data(), size_t(slot.ascii.size()));
        } else if (slot.form == Form::Latin1) {
            char* out = bytes + at;
            for (QChar c : slot.text)
                *out++ = char(c.unicode());
        }
    }
    return packed;
}

} // namespace zd::model
