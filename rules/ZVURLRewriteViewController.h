#pragma once

#include "rules/ZVRewriteRulesPanel.h"

// The URL rewrite panel (family "url"): the engine's rule lines in three columns (URL regex,
// target, type), an add sheet for a redirect or a rejection, and removal of the selected rule by
// its id. Main thread only.
class ZVURLRewriteViewController : public ZVRewriteRulesPanel {
    Q_OBJECT
public:
    explicit ZVURLRewriteViewController(QWidget* parent = nullptr);

    void showAddDialog() override;
    QString formatHelp() const override;

protected:
    void sheetAddAction() override;
};
