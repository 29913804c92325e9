#pragma once

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;

// The small sheet that adds a header or body rewrite rule for a connection's host from the
// connection table's menu. The URL regex comes prefilled for the host; the line is built by the
// rule panels' builders, so the rule reads back in its panel. A field the panel would refuse
// keeps the sheet open with the focus in it, the alert sounded and the reason in a line under the
// fields; a line that builds goes to `send` and the sheet closes. Window-modal on its parent's
// window. Main thread.
class ZVQuickRuleSheet : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Header, Body };
    using Send = std::function<void(const QString& line)>;

    ZVQuickRuleSheet(QWidget* parent, Kind kind, const QString& host, Send send);

    Kind kind() const { return m_kind; }
    // A text field by the name of the rule field it holds ("url", "name", "value"; "url",
    // "pattern", "replacement"); null when this sheet has none of that name.
    QLineEdit* field(const QString& name) const;
    // The body sheet's type pop-up; null on the header sheet.
    QComboBox* typePopUp() const { return m_type; }
    // The line that tells why "Add" was refused; hidden until then.
    QLabel* faultLabel() const { return m_fault; }
    // What "Add" does.
    void add();

private:
    QLineEdit* addField(QWidget* accessory, const QString& name, const QString& placeholder, int y);

    Kind m_kind;
    Send m_send;
    QComboBox* m_type = nullptr;
    QLabel* m_fault = nullptr;
};
