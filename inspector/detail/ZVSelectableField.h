#pragma once

#include "engine/util/ZVUtils.h"

#include <QLineEdit>

#include <optional>

// A one-line value the user can select and copy but not edit: a read-only, frameless field on a
// clear background. At rest it draws its text cut at the tail with an ellipsis when narrower than
// the text, or a traffic value as a number with a smaller unit; while the user has text selected
// it draws as a plain field, so the selection shows. Engine text is plain text.
//
// The line edit holds the value without its bidi controls, so that neither the resting drawing nor
// the selection can show an override reversing the text; copying maps the selection back onto the
// value, so a copy keeps every character that was given.
//
// Setting the same content again changes nothing, so a refill never drops the user's selection;
// writeCount() tells how often the content really changed. Main thread only.
class ZVSelectableField : public QLineEdit {
    Q_OBJECT
public:
    // The gap QLineEdit keeps on either side between its edge and its text.
    static constexpr int kTextInset = 2;
    // What the line edit holds of a value at most: more than the widest screen shows on one line,
    // so that a value of megabytes (a URL carrying a picture) is not shaped and measured whole on
    // the main thread. Drawn at rest, a longer value ends in an ellipsis; copies take all of it.
    static constexpr int kHeldCharacters = 4096;

    explicit ZVSelectableField(QWidget* parent = nullptr);

    // Plain content; whether it changed anything.
    bool setValue(const QString& text);
    // A number and unit in their own fonts; the selectable text is the two joined.
    bool setTrafficValue(const ZVTrafficText& value);

    // The content as last given, every character kept.
    const QString& value() const { return m_value; }
    // The part of value() that the selection covers: a bidi control goes with the text after it,
    // and a selection reaching the end takes the value's end, beyond what the line edit keeps.
    QString selectedValue() const;
    // Puts selectedValue() on the shared clipboard; what Copy does in this field.
    void copyValue() const;

    // What is drawn at rest at the current width: the text, cut at its tail when it does not fit.
    QString displayedText() const;
    int writeCount() const { return m_writes; }
    // The width the content needs, drawn at rest.
    int contentWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect textArea() const;
    bool store(const QString& text, const std::optional<ZVTrafficText>& traffic);
    // The line edit fills the X11 selection with the text it holds; this gives it the value's part.
    void offerSelectedValue() const;

    // The content as last given, which may be longer than the line edit keeps.
    QString m_value;
    std::optional<ZVTrafficText> m_traffic;
    // The value goes on beyond what the line edit holds.
    bool m_cut = false;
    int m_writes = 0;
};
