/*
 * Builds the header-rewrite rules panel on the shared rewrite-rules panel. The column model
 * reduces each JSON element to its rule line with lineOf, then splits it with
 * ZVHeaderRule::columnsOf. showAddDialog lays out a URL field, a direction button, an action
 * button, name and value fields, and a regex field. The regex field starts disabled, and
 * actionChanged, driven by the action button, enables it and relabels the value field. Widgets are
 * found again by object name, both in actionChanged and in sheetAddAction. sheetAddAction gathers
 * every field into a ZVHeaderRule::Input and submits the line that ZVHeaderRule::build makes from
 * it.
 */
#include "rules/ZVHeaderRewriteViewController.h"

#include "engine/processer/ZVDataProcesser.h"
#include "engine/processer/ZVDataProcesserNotifications.h"
#include "engine/rules/ZVHeaderRule.h"
#include "rules/ZVRuleDialog.h"
#include "board/ZVPopUpButton.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// These object names tie the buttons and label made in showAddDialog to the lookups in
// actionChanged and sheetAddAction; a widget named otherwise would not be found.
const QString kDirection = QStringLiteral("direction");
const QString kAction = QStringLiteral("action");
const QString kValueLabel = QStringLiteral("valueLabel");

// With regex the value field holds the replacement; otherwise it holds the header value, which
// Delete does not use.
QString valueLabelText(bool regex)
{
    return regex ? ZVRuleText("board.replacement", "Replacement:")
                 : ZVRuleText("board.header_value_ignored_for_delete", "Header Value (ignored for Delete):");
}

} // namespace

ZVHeaderRewriteViewController::ZVHeaderRewriteViewController(QWidget* parent)
    : ZVRewriteRulesPanel(
          {kZQHeaderRewriteRefreshed, &ZVDataProcesser::refreshHeaderRewrites, &ZVDataProcesser::addHeaderRewriteRule,
           &ZVDataProcesser::removeHeaderRewriteRule, &ZVDataProcesser::headerRewriteRules},
          new ZVRuleColumnsModel({{QStringLiteral("url"), ZVRuleText("board.url_regex", "URL Regex"), 0.32},
                                  {QStringLiteral("action"), ZVRuleText("board.action", "Action"), 0.16},
                                  {QStringLiteral("name"), ZVRuleText("board.header_name", "Header Name"), 0.2},
                                  {QStringLiteral("value"), ZVRuleText("board.header_value", "Header Value"), 0.32}},
                                 [](const QJsonValue& element) {
                                     // ZVHeaderRule::columnsOf works on a rule line, so each JSON
                                     // element is first reduced to its line.
                                     return ZVHeaderRule::columnsOf(ZVRuleColumnsModel::lineOf(element));
                                 }),
          parent)
{
}

QString ZVHeaderRewriteViewController::formatHelp() const
{
    return ZVRuleText("board.engine_format_url_regex_header_add_header",
                      "Engine format: url-regex header-add|header-replace|header-del name [value], or "
                      "header-replace-regex name \"regex\" \"replacement\"; use header-response-* (or an "
                      "http-response prefix) for response headers");
}

void ZVHeaderRewriteViewController::showAddDialog()
{
    // A 520 by 350 sheet, taller than the body sheet's, to fit the grid of fields and the regex
    // row.
    ZVRuleSheet* sheet = newSheet(ZVRuleText("board.add_header_rewrite_rule", "Add Header Rewrite Rule"), {520, 350}, 12);
    QBoxLayout* content = sheet->contentLayout();
    QLineEdit* url = addURLField(sheet, QStringLiteral("^https?://api\\.example\\.com/"));

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(10);
    // Item order matters: sheetAddAction treats index 1 (Response) as a response rule and any
    // other index as a request rule.
    auto* direction = new ZVPopUpButton(
        {ZVRuleText("board.request", "Request"), ZVRuleText("board.response", "Response")}, sheet);
    direction->setObjectName(kDirection);
    direction->setFixedWidth(150);
    direction->setAccessibleName(ZVRuleText("board.direction", "Direction:"));
    // The item index is what ZVHeaderRule::actionWord and Input::action receive, so reordering
    // these items changes the rule that is built.
    auto* action = new ZVPopUpButton({ZVRuleText("board.add", "Add"), ZVRuleText("board.replace", "Replace"),
                                    ZVRuleText("board.delete", "Delete"),
                                    ZVRuleText("board.replace_regex", "Replace (regex)")},
                                   sheet);
    action->setObjectName(kAction);
    action->setFixedWidth(150);
    action->setAccessibleName(ZVRuleText("board.action_2", "Action:"));
    grid->addLayout(ZVRuleDialogLabelled(ZVRuleDialogFieldLabel(ZVRuleText("board.direction", "Direction:")), direction),
                    0, 0);
    grid->addLayout(ZVRuleDialogLabelled(ZVRuleDialogFieldLabel(ZVRuleText("board.action_2", "Action:")), action), 0, 1);

    QLineEdit* name = ZVRuleDialogTextField(sheet, ZVRuleField::name, QStringLiteral("X-Debug"),
                                            ZVRuleText("board.header_name", "Header Name"));
    name->setFixedWidth(200);
    QLineEdit* value = ZVRuleDialogTextField(sheet, ZVRuleField::value, QStringLiteral("1"),
                                             ZVRuleText("board.header_value", "Header Value"));
    // Starts with the non-regex text, matching the disabled regex field; only a selection change
    // on the action button switches both.
    QLabel* valueLabel = ZVRuleDialogFieldLabel(valueLabelText(false));
    valueLabel->setObjectName(kValueLabel);
    grid->addLayout(ZVRuleDialogLabelled(ZVRuleDialogFieldLabel(ZVRuleText("board.header_name_2", "Header Name:")), name),
                    1, 0);
    grid->addLayout(ZVRuleDialogLabelled(valueLabel, value), 1, 1);
    grid->setColumnStretch(1, 1);
    grid->setAlignment(Qt::AlignLeft);
    content->addLayout(grid);
    content->addSpacing(10);

    QLineEdit* regex = ZVRuleDialogTextField(sheet, ZVRuleField::regex, QStringLiteral("Chrome/\\d+"),
                                             ZVRuleText("board.value_regex_replace_regex_only",
                                                        "Value Regex (Replace (regex) only):"));
    // Stays disabled until actionChanged sees the replace-regex action.
    regex->setEnabled(false);
    content->addLayout(ZVRuleDialogLabelled(
        ZVRuleDialogFieldLabel(ZVRuleText("board.value_regex_replace_regex_only", "Value Regex (Replace (regex) only):")),
        regex));
    content->addStretch(1);

    // The sheet is the connection's context, so the connection goes away with the sheet;
    // actionChanged is static and touches only the sheet's children.
    connect(action, &ZVPopUpButton::selectionChanged, sheet, [sheet](int index) { actionChanged(sheet, index); });
    presentSheet(sheet);
    url->setFocus();
}

void ZVHeaderRewriteViewController::actionChanged(QWidget* sheet, int index)
{
    // Compares the engine word, not the index, so the check follows ZVHeaderRule::actionWord's
    // mapping.
    const bool regex = ZVHeaderRule::actionWord(index) == QLatin1String("replace-regex");
    // A widget that is not found is skipped rather than treated as an error.
    if (auto* field = sheet->findChild<QLineEdit*>(ZVRuleField::regex))
        field->setEnabled(regex);
    if (auto* label = sheet->findChild<QLabel*>(kValueLabel))
        label->setText(valueLabelText(regex));
}

void ZVHeaderRewriteViewController::sheetAddAction()
{
    ZVHeaderRule::Input input;
    input.url = sheetText(ZVRuleField::url);
    // True only when Response, index 1, is chosen.
    input.response = sheetChoice(kDirection) == 1;
    input.action = sheetChoice(kAction);
    input.name = sheetText(ZVRuleField::name);
    input.value = sheetText(ZVRuleField::value);
    // The regex is read whatever the action, and build receives every field together.
    input.regex = sheetText(ZVRuleField::regex);
    // build gets the whole input at once and makes the line that submit sends.
    submit(ZVHeaderRule::build(input));
}
