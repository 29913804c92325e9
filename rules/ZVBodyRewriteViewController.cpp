/*
 * Builds the body-rewrite rules panel on the shared rewrite-rules panel. The constructor hands the
 * base the refresh notification, the processer's refresh, add, remove and list methods, and a
 * four-column model whose cells come from ZVBodyRule::columnsOf. showAddDialog builds a sheet with
 * a note of the accepted line forms and a single rule field. Once presentSheet installs it as the
 * add action, sheetAddAction reads that field back and submits it through ZVBodyRule::typedLine.
 */
#include "rules/ZVBodyRewriteViewController.h"

#include "engine/processer/ZVDataProcesser.h"
#include "engine/processer/ZVDataProcesserNotifications.h"
#include "engine/rules/ZVBodyRule.h"
#include "rules/ZVRuleDialog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>

ZVBodyRewriteViewController::ZVBodyRewriteViewController(QWidget* parent)
    : ZVRewriteRulesPanel(
          {kZQBodyRewriteRefreshed, &ZVDataProcesser::refreshBodyRewrites, &ZVDataProcesser::addBodyRewriteRule,
           &ZVDataProcesser::removeBodyRewriteRule, &ZVDataProcesser::bodyRewriteRules},
          new ZVRuleColumnsModel(
              {{QStringLiteral("type"), ZVRuleText("board.type", "Type"), 0.16},
               {QStringLiteral("url"), ZVRuleText("board.url_regex", "URL Regex"), 0.32},
               {QStringLiteral("pattern"), ZVRuleText("board.pattern_jsonpath", "Pattern / JSONPath"), 0.24},
               {QStringLiteral("replacement"), ZVRuleText("board.replacement_value", "Replacement / Value"), 0.28}},
              &ZVBodyRule::columnsOf),
          parent)
{
}

QString ZVBodyRewriteViewController::formatHelp() const
{
    // The same three line forms as the add sheet's note, in one sentence for the format popover.
    return ZVRuleText("board.format_http_response_http_request_url_regex",
                      "Format: http-response|http-request url-regex pattern replacement, or url-regex "
                      "response|request regex pattern replacement. JSONPath: url-regex "
                      "jsonpath-response|jsonpath-request jsonpath $.path value");
}

void ZVBodyRewriteViewController::showAddDialog()
{
    // A 520 by 180 sheet, sized for the note plus one text field.
    ZVRuleSheet* sheet = newSheet(ZVRuleText("board.add_body_rewrite_rule", "Add Body Rewrite Rule"), {520, 180}, 8);
    QBoxLayout* content = sheet->contentLayout();
    content->addWidget(ZVRuleDialogNoteLabel(
        ZVRuleText("board.http_response_http_request_url_regex_pattern",
                   "http-response|http-request  url-regex  pattern  replacement\n"
                   "url-regex  response|request  regex  pattern  replacement\n"
                   "url-regex  jsonpath-response|jsonpath-request  jsonpath  $.path  value")));
    content->addSpacing(10);
    // Registered under ZVRuleField::line, which is the name sheetAddAction passes to sheetText to
    // read the typed rule back.
    QLineEdit* line = ZVRuleDialogTextField(
        sheet, ZVRuleField::line, QStringLiteral("http-response ^https?://api\\.example\\.com/v1/data old_value new_value"),
        ZVRuleText("board.rule", "Rule"));
    content->addWidget(line);
    content->addStretch(1);
    presentSheet(sheet);
    // Focus is set after the sheet is opened, so typing goes straight into the rule line.
    line->setFocus();
}

void ZVBodyRewriteViewController::sheetAddAction()
{
    // The typed line goes to ZVBodyRule::typedLine before submit, rather than being sent as it
    // stands.
    submit(ZVBodyRule::typedLine(sheetText(ZVRuleField::line)));
}
