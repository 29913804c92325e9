/*
 * Implements the rewrite families' shared panel as calls through a Family's member pointers:
 * refreshing, listing, adding and removing each dispatch to the processer operation that the
 * family names. The table is reloaded only from the family's refreshed notification; submit,
 * removeRule and refreshRules send and return. The sheet helpers build a titled add sheet and read
 * its named fields and pop-ups back when it is submitted.
 */
#include "rules/ZVRewriteRulesPanel.h"

#include "engine/processer/ZVDataProcesser.h"
#include "rules/ZVRuleDialog.h"
#include "board/ZVPopUpButton.h"

#include <QBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>

ZVRewriteRulesPanel::ZVRewriteRulesPanel(const Family& family, ZVRuleTableModel* model, QWidget* parent)
    : ZVMitMPanelViewController(parent), m_family(family)
{
    loadTableWithColumns(model);
    QPointer<ZVRewriteRulesPanel> self(this);
    m_observer = zd::NotificationCenter::defaultCenter().addObserver(m_family.refreshed, nullptr,
                                                                     [self](const zd::Notification&) {
                                                                         if (self)
                                                                             self->rulesRefreshed();
                                                                     });
}

ZVRewriteRulesPanel::~ZVRewriteRulesPanel()
{
    m_observer.reset();
}

void ZVRewriteRulesPanel::refreshRules()
{
    // Calls the family's refresh member function on the processer; the list arrives later, through
    // the refreshed notification.
    if (isConnected())
        (processer().get()->*m_family.refresh)();
}

void ZVRewriteRulesPanel::rulesRefreshed()
{
    const auto p = processer();
    // With no processer, the table is emptied.
    reloadTable(p ? (p.get()->*m_family.list)() : QJsonArray());
}

void ZVRewriteRulesPanel::removeRule()
{
    const int row = selectedRow();
    if (row < 0 || row >= tableModel()->rowCount())
        return;
    // Rows of these families are JSON objects, and each is identified by its "id" member.
    const QJsonValue id = tableModel()->ruleAt(row).toObject().value(QLatin1String("id"));
    if (!id.isDouble() || !isConnected())
        return;
    (processer().get()->*m_family.remove)(id.toInteger(qint64(id.toDouble())));
}

void ZVRewriteRulesPanel::submit(const ZVRuleBuild& built)
{
    ZVRuleSheet* sheet = presentedSheet();
    if (!sheet)
        return;
    // A refused build keeps the sheet and its text, and nothing is sent.
    if (!built.ok()) {
        sheet->refuse(built.fault, built.problem);
        return;
    }
    if (isConnected())
        (processer().get()->*m_family.add)(built.line);
    dismissSheet();
}

QString ZVRewriteRulesPanel::sheetText(const QString& name) const
{
    const QLineEdit* field = presentedSheet() ? presentedSheet()->findChild<QLineEdit*>(name) : nullptr;
    return field ? field->text() : QString();
}

int ZVRewriteRulesPanel::sheetChoice(const QString& name) const
{
    const ZVPopUpButton* popUp = presentedSheet() ? presentedSheet()->findChild<ZVPopUpButton*>(name) : nullptr;
    // Returns 0 when the sheet or the pop-up is missing, the same as choosing the first item.
    return popUp ? popUp->indexOfSelectedItem() : 0;
}

ZVRuleSheet* ZVRewriteRulesPanel::newSheet(const QString& title, QSize size, int gap)
{
    auto* sheet = new ZVRuleSheet(this);
    sheet->setWindowTitle(title);
    sheet->setFixedSize(size);
    sheet->contentLayout()->addWidget(ZVRuleDialogTitleLabel(title));
    // `gap` is the space between the title and the first field.
    sheet->contentLayout()->addSpacing(gap);
    return sheet;
}

QLineEdit* ZVRewriteRulesPanel::addURLField(ZVRuleSheet* sheet, const QString& placeholder)
{
    QLineEdit* url =
        ZVRuleDialogTextField(sheet, ZVRuleField::url, placeholder, ZVRuleText("board.url_regex", "URL Regex"));
    sheet->contentLayout()->addLayout(
        ZVRuleDialogLabelled(ZVRuleDialogFieldLabel(ZVRuleText("board.url_regex_2", "URL Regex:")), url));
    sheet->contentLayout()->addSpacing(10);
    return url;
}
