/*
 * Implements the decrypted hosts panel on top of the base panel. The constructor builds a
 * one-column editable table, routes the cell's commits to commitEdit, and copies the processer's
 * host list into the table at each hosts-refreshed notification. The add sheet, removal and
 * in-place edit send their changes to the processer only while connected and never write the table
 * themselves; the table changes only when that notification reloads it. An in-place edit counts
 * itself pending until its answer arrives. The answer then either removes the old pattern or
 * raises one alert, replacing any alert still shown.
 */
#include "rules/ZVMitMRulesViewController.h"

#include "board/ZVAlertSound.h"
#include "engine/localization/ZVFormat.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/processer/ZVDataProcesser.h"
#include "engine/processer/ZVDataProcesserNotifications.h"
#include "engine/rules/ZVRuleProblemText.h"
#include "rules/ZVMitMCenteredCell.h"
#include "rules/ZVRuleDialog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

namespace {

// Object name of the add sheet's pattern field: showAddDialog sets it, sheetAddAction finds the
// field by it, and refuse is given it to name the field at fault.
const char* const kFieldName = "hostPatternField";

} // namespace

ZVMitMRulesViewController::ZVMitMRulesViewController(QWidget* parent) : ZVMitMPanelViewController(parent)
{
    // One column keyed "host", taking the whole share (1.0) of the usable width.
    auto* model = new ZVMitMHostsModel(
        {{QStringLiteral("host"), ZVRuleText("board.host_pattern", "Host Pattern"), 1.0}});
    model->setEditableColumns({QStringLiteral("host")});
    loadTableWithColumns(model);
    // The cell hands back the row's shown pattern and the typed text; commitEdit alone decides
    // whether anything is sent.
    cell()->setCommitHandler([this](const QString& original, const QString& typed) { commitEdit(original, typed); });

    // The block checks this guarded pointer, so a notification that arrives after the panel is
    // gone does nothing.
    QPointer<ZVMitMRulesViewController> self(this);
    auto& center = zd::NotificationCenter::defaultCenter();
    m_observers.push_back(center.addObserver(kZQMitMHostsRefreshed, nullptr, [self](const zd::Notification&) {
        if (self)
            self->rulesRefreshed();
    }));
}

ZVMitMRulesViewController::~ZVMitMRulesViewController()
{
    m_observers.clear();
}

QString ZVMitMRulesViewController::formatHelp() const
{
    return ZVRuleText("board.format_host_port_path_use_prefix_to_exclude",
                "Format: host[:port].  Use \"-\" prefix to exclude.  Examples: *.example.com, "
                "api.example.com:8443, -*.example.org");
}

void ZVMitMRulesViewController::refreshRules()
{
    if (isConnected())
        processer()->refreshMitMHosts();
}

void ZVMitMRulesViewController::showAddDialog()
{
    // Parented to the panel; presentSheet shows it window-modally, and its Add runs
    // sheetAddAction.
    auto* sheet = new ZVRuleSheet(this);
    sheet->setWindowTitle(ZVRuleText("board.add_mitm_rule", "Add MitM Rule"));
    sheet->setFixedWidth(480);
    QBoxLayout* content = sheet->contentLayout();
    content->addWidget(ZVRuleDialogTitleLabel(ZVRuleText("board.add_mitm_rule", "Add MitM Rule")));
    content->addSpacing(12);
    auto* field = new QLineEdit(sheet);
    field->setObjectName(QString::fromLatin1(kFieldName));
    field->setFixedWidth(440);
    field->setPlaceholderText(ZVRuleText("board.e_g_example_com_or_api_example_com_8443",
                                   "e.g. *.example.com or api.example.com:8443"));
    field->setAccessibleName(ZVRuleText("board.host_pattern", "Host Pattern"));
    // Caps typing at the field capacity that the rule line uses.
    field->setMaxLength(ZVRuleLine::kFieldCapacity);
    content->addWidget(field);
    content->addSpacing(8);
    QLabel* note = ZVRuleDialogNoteLabel(formatHelp());
    note->setFixedWidth(440);
    content->addWidget(note);
    presentSheet(sheet);
    field->setFocus();
}

void ZVMitMRulesViewController::sheetAddAction()
{
    ZVRuleSheet* sheet = presentedSheet();
    if (!sheet)
        return;
    // A missing field reads as empty text, which lineProblem then judges like any other.
    auto* field = sheet->findChild<QLineEdit*>(QString::fromLatin1(kFieldName));
    const QString pattern = ZVRuleLine::trimmed(field ? field->text() : QString());
    // lineProblem judges the trimmed pattern, so leading or trailing white space alone never
    // causes a refusal.
    if (const ZVRuleProblem problem = ZVRuleLine::lineProblem(pattern); problem != ZVRuleProblem::None) {
        // The sheet stays open with what was typed.
        sheet->refuse(QString::fromLatin1(kFieldName), problem);
        return;
    }
    // When not connected, the pattern is dropped, but the sheet still closes.
    if (isConnected())
        processer()->addMitMHost(pattern);
    dismissSheet();
}

void ZVMitMRulesViewController::removeRule()
{
    const int row = selectedRow();
    // Guards against a selection left over from a list that a reload has since shortened.
    if (row < 0 || row >= tableModel()->rowCount())
        return;
    if (isConnected())
        processer()->removeMitMHost(tableModel()->ruleAt(row).toString());
}

void ZVMitMRulesViewController::commitEdit(const QString& original, const QString& typed)
{
    // The engine would store the pattern trimmed; what it stores is what the edit waits for.
    const QString pattern = ZVRuleLine::trimmed(typed);
    // Nothing to change, or nothing to change it to: the row shows its pattern again.
    if (pattern.isEmpty() || pattern == original || !isConnected())
        return;
    // A bad pattern gets an alert naming the Host Pattern field, and nothing is counted as
    // pending.
    if (const ZVRuleProblem problem = ZVRuleLine::lineProblem(pattern); problem != ZVRuleProblem::None) {
        showEditAlert(ZVRuleProblemText(problem, ZVRuleText("board.host_pattern", "Host Pattern")));
        return;
    }
    // Counted before the send; editAnswered counts it down on every answer, including Lost.
    ++m_pendingEdits;
    QPointer<ZVMitMRulesViewController> self(this);
    // The new pattern is added first, with an answer block. The old one stays until that answer
    // lists the new one, so a refused edit never leaves the list without either pattern.
    processer()->addMitMHost(pattern, [self, original, pattern](ZVDataProcesser::MitMHostAnswer answer,
                                                                const QJsonArray& hosts) {
        if (self)
            self->editAnswered(original, pattern, answer, hosts);
    });
    // Asks for the list again as well; the table changes only when that list's refreshed
    // notification arrives.
    refreshRules();
}

void ZVMitMRulesViewController::editAnswered(const QString& oldPattern, const QString& newPattern,
                                             ZVDataProcesser::MitMHostAnswer answer, const QJsonArray& hosts)
{
    --m_pendingEdits;
    // A connection that ended took the answer with it; the list the next one brings tells.
    if (answer == ZVDataProcesser::MitMHostAnswer::Lost)
        return;
    // Example: editing "a.com" into "b.com" with a Listed answer of ["a.com","b.com"] removes
    // "a.com". A Listed answer without "b.com", or any other answer but Lost, falls through to the
    // alert.
    if (answer == ZVDataProcesser::MitMHostAnswer::Listed && hosts.contains(QJsonValue(newPattern))) {
        // If the connection ended in between, the old pattern is not removed, and both stay
        // listed.
        if (isConnected())
            processer()->removeMitMHost(oldPattern);
        return;
    }
    showEditAlert(ZVFormat::format(ZVRuleText("board.the_engine_did_not_take_so_is_kept",
                                              "The engine did not take %1$@, so %2$@ is kept."),
                                   {newPattern, oldPattern}));
}

void ZVMitMRulesViewController::showEditAlert(const QString& text)
{
    ZVAlertSound::play();
    // Only one alert at a time: an earlier one still open is closed before the new one takes its
    // place in m_editAlert.
    if (m_editAlert)
        m_editAlert->close();
    auto* alert = new QMessageBox(QMessageBox::Warning, ZVRuleText("board.host_pattern", "Host Pattern"), text,
                                  QMessageBox::Ok, this);
    alert->setObjectName(QStringLiteral("editAlert"));
    // Plain text, so a pattern containing markup characters shows exactly as typed.
    alert->setTextFormat(Qt::PlainText);
    alert->setWindowModality(Qt::WindowModal);
    // Deleted when closed; m_editAlert is a guarded pointer, so it becomes null then.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    m_editAlert = alert;
    // open() returns at once, so the caller goes on without waiting for the user.
    alert->open();
}

void ZVMitMRulesViewController::rulesRefreshed()
{
    // With no processer for the id, the table is emptied.
    const auto p = processer();
    reloadTable(p ? p->mitMHosts() : QJsonArray());
}
