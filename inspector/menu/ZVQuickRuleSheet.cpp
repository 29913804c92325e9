/*
 * Builds the quick header or body rewrite dialog: the fields sit at fixed positions in a
 * fixed-size accessory, and "Add" hands their texts to the ZVQuickRule builders. A refused build
 * keeps the dialog open, focuses the widget whose object name matches the fault, and shows the
 * reason in m_fault. A built line goes to the send callback before accept(), and accept() deletes
 * the dialog. Every field's object name is its rule field's name, so field(), textOf and the fault
 * lookup all find widgets by object name.
 */
#include "inspector/menu/ZVQuickRuleSheet.h"

#include "board/ZVAlertSound.h"
#include "engine/localization/ZVFormat.h"
#include "engine/localization/ZVLocalization.h"
#include "engine/rules/ZVQuickRule.h"
#include "engine/rules/ZVRuleProblemText.h"
#include "inspector/menu/ZVSheetText.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kFieldWidth = 400;
constexpr int kFieldHeight = 24;

// The name a refusal gives a field: its column title in the rule panels.
QString fieldTitle(const QString& field)
{
    if (field == ZVRuleField::url)
        return ZVLocalization::text("board.url_regex", "URL Regex");
    if (field == ZVRuleField::name)
        return ZVLocalization::text("board.header_name", "Header Name");
    if (field == ZVRuleField::value)
        return ZVLocalization::text("board.header_value", "Header Value");
    if (field == ZVRuleField::pattern)
        return ZVLocalization::text("board.pattern_jsonpath", "Pattern / JSONPath");
    if (field == ZVRuleField::replacement)
        return ZVLocalization::text("board.replacement_value", "Replacement / Value");
    return ZVLocalization::text("board.type", "Type");
}

} // namespace

ZVQuickRuleSheet::ZVQuickRuleSheet(QWidget* parent, Kind kind, const QString& host, Send send)
    : QDialog(parent), m_kind(kind), m_send(std::move(send))
{
    setObjectName(kind == Kind::Header ? QStringLiteral("quickHeaderRewriteSheet")
                                       : QStringLiteral("quickBodyRewriteSheet"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    const bool header = kind == Kind::Header;
    const QString message =
        header ? ZVFormat::format(ZVLocalization::text("board.add_header_rewrite_for", "Add Header Rewrite for %@"), {host})
               : ZVFormat::format(ZVLocalization::text("board.add_body_rewrite_for", "Add Body Rewrite for %@"), {host});
    setWindowTitle(message);

    const QString informative = header ? ZVLocalization::text("board.enter_header_name_and_header_value_to_rewrite",
                                              "Enter header-name and header-value to rewrite")
                                       : ZVLocalization::text("board.enter_rewrite_rule_details", "Enter rewrite rule details");

    // The fields sit at fixed places in an accessory of fixed size, top to bottom.
    auto* accessory = new QWidget(this);
    // The header accessory holds three rows and the body accessory holds four, each 24 high with a
    // small gap between them.
    accessory->setFixedSize(kFieldWidth, header ? 80 : 106);
    const int height = accessory->height();
    // Turns a distance from the accessory's bottom edge into a top y. At header height 80, top(52)
    // = 80 - 52 - 24 = 4, top(26) = 30 and top(0) = 56. At body height 106, top(78) = 4, top(50) =
    // 32, top(26) = 56 and top(0) = 82.
    const auto top = [height](int bottomY) { return height - bottomY - kFieldHeight; };
    const QString urlPlaceholder = ZVLocalization::text("board.url_regex", "URL Regex");
    QLineEdit* url = addField(accessory, QStringLiteral("url"), urlPlaceholder, top(header ? 52 : 78));
    url->setText(ZVQuickRule::urlRegexForHost(host));
    if (header) {
        addField(accessory, QStringLiteral("name"), ZVLocalization::text("board.header_name_e_g_user_agent", "Header Name (e.g. User-Agent)"),
                 top(26));
        addField(accessory, QStringLiteral("value"), ZVLocalization::text("board.header_value", "Header Value"), top(0));
    } else {
        // Its object name is "type", so a build refused on the type field can focus the pop-up.
        // field() never returns it, because field() looks only for line edits.
        m_type = new QComboBox(accessory);
        m_type->setObjectName(QStringLiteral("type"));
        m_type->addItems(ZVQuickRule::bodyTypes());  // the engine's words, not translated
        m_type->setCurrentIndex(0);
        m_type->setGeometry(0, top(50), kFieldWidth, kFieldHeight);
        m_type->setAccessibleName(QStringLiteral("Type"));
        addField(accessory, QStringLiteral("pattern"),
                 ZVLocalization::text("board.pattern_or_jsonpath_e_g_old_value_or_ads", "Pattern or JSONPath (e.g. old_value or $.ads)"),
                 top(26));
        addField(accessory, QStringLiteral("replacement"),
                 ZVLocalization::text("board.replacement_or_json_value", "Replacement or JSON value"), top(0));
    }

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* addButton = buttons->addButton(ZVLocalization::text("board.add", "Add"), QDialogButtonBox::AcceptRole);
    addButton->setObjectName(QStringLiteral("addButton"));
    // Being the default button, Return in any field runs add().
    addButton->setDefault(true);
    QPushButton* cancel = buttons->addButton(ZVLocalization::text("board.cancel", "Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Wired to clicked rather than the box's accepted signal, so a refused build does not close
    // the dialog.
    connect(addButton, &QPushButton::clicked, this, &ZVQuickRuleSheet::add);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    m_fault = new QLabel(this);
    m_fault->setObjectName(QStringLiteral("faultLabel"));
    m_fault->setTextFormat(Qt::PlainText);
    m_fault->setWordWrap(true);
    m_fault->setMaximumWidth(kFieldWidth);
    m_fault->hide();

    auto* layout = new QVBoxLayout(this);
    zv_addSheetMessage(this, layout, message, informative);
    layout->addWidget(accessory);
    layout->addWidget(m_fault);
    layout->addWidget(buttons);
}

QLineEdit* ZVQuickRuleSheet::addField(QWidget* accessory, const QString& name, const QString& placeholder, int y)
{
    auto* edit = new QLineEdit(accessory);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(placeholder);
    // One more than a rule field may have, so that a pasted text the field cuts is refused.
    edit->setMaxLength(ZVRuleLine::kFieldCapacity);
    edit->setGeometry(0, y, kFieldWidth, kFieldHeight);
    return edit;
}

QLineEdit* ZVQuickRuleSheet::field(const QString& name) const
{
    // The search is recursive, which reaches the line edits parented to the accessory rather than
    // to the dialog.
    return findChild<QLineEdit*>(name);
}

void ZVQuickRuleSheet::add()
{
    // A field this kind of dialog lacks reads as an empty string.
    const auto textOf = [this](const char* name) {
        const QLineEdit* edit = field(QString::fromLatin1(name));
        return edit ? edit->text() : QString();
    };
    const ZVRuleBuild build = m_kind == Kind::Header
        ? ZVQuickRule::headerLine(textOf("url"), textOf("name"), textOf("value"))
        : ZVQuickRule::bodyLine(textOf("url"), m_type->currentText(), textOf("pattern"), textOf("replacement"));
    if (!build.ok()) {
        ZVAlertSound::play();
        // When the fault names no child widget, the focus stays where it was.
        if (QWidget* atFault = findChild<QWidget*>(build.fault))
            atFault->setFocus(Qt::OtherFocusReason);
        // Said in words too: a desktop without a system beep gives no other sign.
        m_fault->setText(ZVRuleProblemText(build.problem, fieldTitle(build.fault)));
        m_fault->setAccessibleName(m_fault->text());
        m_fault->show();
        return;
    }
    // With no callback the built line is discarded, but the dialog still closes.
    if (m_send)
        m_send(build.line);
    accept();
}
