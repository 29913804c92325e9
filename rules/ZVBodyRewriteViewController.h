#pragma once

#include "rules/ZVRewriteRulesPanel.h"

// The body rewrite panel (family "body"): the engine's parsed records in four columns (type, URL
// regex, pattern or JSONPath, replacement or JSON value), an add sheet of one free-text line the
// engine parses itself, and removal of the selected rule by its id. Main thread only.
class ZVBodyRewriteViewController : public ZVRewriteRulesPanel {
    Q_OBJECT
public:
    explicit ZVBodyRewriteViewController(QWidget* parent = nullptr);

    void showAddDialog() override;
    QString formatHelp() const override;

protected:
    void sheetAddAction() override;
};
