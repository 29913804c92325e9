#pragma once

#include "rules/ZVRewriteRulesPanel.h"

// The header rewrite panel (family "header"): the engine's rule lines in four columns (URL regex,
// direction and action, header name, value), an add sheet that builds a line from its fields and
// refuses one that would not read back as typed, and removal of the selected rule by its id.
// Main thread only.
class ZVHeaderRewriteViewController : public ZVRewriteRulesPanel {
    Q_OBJECT
public:
    explicit ZVHeaderRewriteViewController(QWidget* parent = nullptr);

    void showAddDialog() override;
    QString formatHelp() const override;

protected:
    void sheetAddAction() override;

private:
    // Only "Replace (regex)" uses the regex field, and the value field then holds the replacement.
    static void actionChanged(QWidget* sheet, int index);
};
