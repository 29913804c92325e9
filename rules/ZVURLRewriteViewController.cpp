/*
 * Sets up the URL rewrite panel by giving the base panel the refresh notification and the
 * processer's refresh, add, remove and list calls for URL rewrites, and shows each rule line split
 * into columns by ZVURLRule. The add sheet names its controls after ZVRuleField, so sheetAddAction
 * reads them back by name, turns the chosen type index into the engine's word and passes the built
 * line to submit.
 */
#include "rules/ZVURLRewriteViewController.h"

#include "engine/processer/ZVDataProcesser.h"
#include "engine/processer/ZVDataProcesserNotifications.h"
#include "engine/rules/ZVURLRule.h"
#include "rules/ZVRuleDialog.h"
#include "board/ZVPopUpButton.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

ZVURLRewriteViewController::ZVURLRewriteViewController(QWidget* parent)
    : ZVRewriteRulesPanel(
          {kZQURLRewriteRefreshed, &ZVDataProcesser::refreshURLRewrites, &ZVDataProcesser::addURLRewriteRule,
           &ZVDataProcesser::removeURLRewriteRule, &ZVDataProcesser::urlRewriteRules},
          new ZVRuleColumnsModel({{QStringLiteral("url"), ZVRuleText("board.url_regex", "URL Regex"), 0.42},
                                  {QStringLiteral("target"), ZVRuleText("board.target", "Target"), 0.4},
                                  {QStringLiteral("type"), ZVRuleText("board.type", "Type"), 0.18}},
                                 [](const QJsonValue& element) {
                                     // Each call parses the element's rule line again.
                                     return ZVURLRule::columnsOf(ZVRuleColumnsModel::lineOf(element));
                                 }),
          parent)
{
}

QString ZVURLRewriteViewController::formatHelp() const
{
    return ZVRuleText("board.format_url_regex_target_type_header_302_307_or",
                      "Format: url-regex target type (header, 302, 307) or url-regex "
                      "reject|reject-200|reject-img|reject-dict|reject-array|reject-tinygif");
}

void ZVURLRewriteViewController::showAddDialog()
{
    ZVRuleSheet* sheet = newSheet(ZVRuleText("board.add_url_rewrite_rule", "Add URL Rewrite Rule"), {520, 230}, 12);
    QBoxLayout* content = sheet->contentLayout();
    QLineEdit* url = addURLField(sheet, QStringLiteral("^https?://old\\.example\\.com/(.*)"));

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);
    // The types are the engine's words, shown as they are sent.
    auto* type = new ZVPopUpButton(ZVURLRule::types(), sheet);
    // The object name lets sheetChoice read the choice and lets refuse focus the pop-up.
    type->setObjectName(ZVRuleField::type);
    type->setFixedWidth(150);
    type->setAccessibleName(ZVRuleText("board.type", "Type"));
    QLineEdit* target = ZVRuleDialogTextField(sheet, ZVRuleField::target, QStringLiteral("new.example.com"),
                                              ZVRuleText("board.target", "Target"));
    row->addLayout(ZVRuleDialogLabelled(ZVRuleDialogFieldLabel(ZVRuleText("board.type_2", "Type:")), type));
    // With stretch 1, Target takes all of the row that the fixed 150 px pop-up leaves.
    row->addLayout(ZVRuleDialogLabelled(ZVRuleDialogFieldLabel(ZVRuleText("board.target_2", "Target:")), target), 1);
    content->addLayout(row);
    content->addStretch(1);
    presentSheet(sheet);
    // Focus goes to the URL field after the sheet is presented, so typing starts there.
    url->setFocus();
}

void ZVURLRewriteViewController::sheetAddAction()
{
    const QStringList& types = ZVURLRule::types();
    // QStringList::value gives an empty string for a choice out of range instead of failing.
    submit(ZVURLRule::build(sheetText(ZVRuleField::url), types.value(sheetChoice(ZVRuleField::type)),
                            sheetText(ZVRuleField::target)));
}
