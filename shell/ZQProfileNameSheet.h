#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// The sheet that asks for a profile's name: "Please input name of the profile:", an informative
// text (an earlier attempt's error), a 200 by 24 field and the buttons "Save" (the default) and
// "Close". Window-modal on its parent, opened with open(); it deletes itself once closed.
class ZQProfileNameSheet : public QDialog {
    Q_OBJECT
public:
    ZQProfileNameSheet(const QString& informativeText, const QString& initialName, QWidget* parent);

    QLineEdit* nameField() const { return m_field; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* closeButton() const { return m_close; }
    QString informativeText() const { return m_informative; }

signals:
    // "Save" was pressed with the field's text.
    void saveRequested(const QString& name);

private:
    QString m_informative;
    QLineEdit* m_field = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_close = nullptr;
};
