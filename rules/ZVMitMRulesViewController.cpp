#include "rules/ZVMitMRulesViewController.h"

#include "board/ZVAlertSound.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/processer/ZVDataProcesser.h"
#include "engine/processer/ZVDataProcesserNotifications.h"
#include "engine/util/ZVUtils.h"
#include "rules/ZVMitMCenteredCell.h"
#include "rules/ZVRuleDialog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

const char* const kFieldName = "hostPatternField";

} // namespace

ZVMitMRulesViewController::ZVMitMRulesViewController(QWidget* parent) : ZVMitMPanelViewController(parent)
{
    auto* model = new ZVMitMHostsModel(
        {{QStringLiteral("host"), ZVRuleText("board.host_pattern", "Host Pattern"), 1.0}});
    model->setEditableColumns({QStringLiteral("host")});
    loadTableWithColumns(model);
    cell()->setCommitHandler([this](const QString& original, const QString& typed) { commitEdit(original, typed); });

    QPointer<ZVMitMRulesViewController> self(this);
    auto& center = zd::NotificationCenter::defaultCenter();
    m_observers.push_back(center.addObserver(kZQMitMHostsRefreshed, nullptr, [self](const zd::Notification&) {
        if (self)
            self->rulesRefreshed();
    }));
    m_observers.push_back(center.addObserver(kZQServerErrorReceived, nullptr, [self](const zd::Notification& n) {
        if (self)
            self->serverErrorReceived(n);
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
    auto* field = sheet->findChild<QLineEdit*>(QString::fromLatin1(kFieldName));
    const QString pattern = ZVUtils::trimBlanks(field ? field->text() : QString());
    if (pattern.isEmpty()) {
        // The sheet stays open with what was typed.
        ZVAlertSound::play();
        return;
    }
    if (isConnected())
        processer()->addMitMHost(pattern);
    dismissSheet();
}

void ZVMitMRulesViewController::removeRule()
{
    const int row = selectedRow();
    if (row < 0 || row >= tableModel()->rowCount())
        return;
    if (isConnected())
        processer()->removeMitMHost(tableModel()->ruleAt(row).toString());
}

void ZVMitMRulesViewController::commitEdit(const QString& original, const QString& typed)
{
    const QString pattern = ZVUtils::trimBlanks(typed);
    // Nothing to change, or nothing to change it to: the row shows its pattern again.
    if (pattern.isEmpty() || pattern == original || !isConnected())
        return;
    m_pendingEdits.append({original, pattern});
    processer()->addMitMHost(pattern);
    refreshRules();
}

void ZVMitMRulesViewController::rulesRefreshed()
{
    const auto p = processer();
    const QJsonArray hosts = p ? p->mitMHosts() : QJsonArray();
    // An edit's old pattern goes once the engine lists the new one.
    for (qsizetype i = 0; i < m_pendingEdits.size();) {
        if (!hosts.contains(QJsonValue(m_pendingEdits.at(i).newPattern))) {
            ++i;
            continue;
        }
        const PendingEdit edit = m_pendingEdits.takeAt(i);
        if (isConnected())
            p->removeMitMHost(edit.oldPattern);
    }
    reloadTable(hosts);
}

void ZVMitMRulesViewController::serverErrorReceived(const zd::Notification& notification)
{
    const auto p = processer();
    const QVariantMap& info = notification.userInfo;
    if (!p || info.value(QStringLiteral("manager")).value<void*>() != static_cast<void*>(&p->dumpManager()))
        return;
    // The engine refused an addition; the oldest edit waiting is the one it answered first.
    if (info.value(QStringLiteral("cmd")).toLongLong() == 71 && !m_pendingEdits.isEmpty())
        m_pendingEdits.removeFirst();
}
