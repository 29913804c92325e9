#pragma once

#include "rules/ZVRewriteRulesPanel.h"

#include <QFileDialog>
#include <QPointer>

class QLineEdit;

// The mock response panel (family "mock"): the engine's rule lines in four columns (URL regex,
// file path or the kind of inline body, status, whether it adds headers), an add sheet with strict
// checks and a file browser for the body, and removal of the selected rule by its id.
// Main thread only.
class ZVMapLocalViewController : public ZVRewriteRulesPanel {
    Q_OBJECT
public:
    explicit ZVMapLocalViewController(QWidget* parent = nullptr);

    void showAddDialog() override;
    QString formatHelp() const override;

    // The file browser of the sheet on show, while it is open; null otherwise.
    QFileDialog* fileBrowser() const { return m_browser; }

protected:
    void sheetAddAction() override;

private:
    // Browse and the body field follow the body type; the field's placeholder shows its form.
    static void dataTypeChanged(QWidget* sheet, int index);
    void browseFile();

    QPointer<QLineEdit> m_activePathInput;
    QPointer<QFileDialog> m_browser;
};
