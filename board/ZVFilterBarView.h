#pragma once

#include "board/ZVPopUpButton.h"
#include "engine/model/ZVTunnelFilter.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

// Posted by a filter bar after every change; the sender is the bar's own filter.
inline const QString kZQFilterChangedNotification = QStringLiteral("kZQFilterChangedNotification");

// The strip of controls above the Active and Recent lists. It edits one ZVTunnelFilter and,
// after every change, hands a copy to its owner's block and then posts
// kZQFilterChangedNotification. The bar is never narrower than its controls: its holder scrolls
// it sideways when the space is narrow.
class ZVFilterBarView : public QWidget {
    Q_OBJECT
public:
    using FilterChangedBlock = std::function<void(const ZVTunnelFilter&)>;

    // The multi-choice pop-ups, in the bar's order.
    enum MultiChoice { Method = 0, Status, Traffic, ContentType, MultiChoiceCount };
    static constexpr int kControlHeight = 22;
    static constexpr int kHostFieldWidth = 220;

    explicit ZVFilterBarView(QWidget* parent = nullptr);

    const ZVTunnelFilter& filter() const { return m_filter; }
    void setFilterChangedBlock(FilterChangedBlock block) { m_filterChangedBlock = std::move(block); }

    // The toolbar's search text: trimmed; nothing happens when it is the host pattern already.
    void setHostPattern(const QString& text);
    void clearAll();
    void notifyFilterChanged();

    int naturalContentWidth() const;
    // The bar takes the larger of the available width and its natural width.
    void fitToWidth(int available);

    // The menu of a multi-choice pop-up: 0 hidden title item, 1 reset, 2 separator, 3... options.
    void multiSelectPopupChanged(QToolButton* sender, int menuIndex);
    void durationChanged(int index);
    void sizeChanged(int index);
    void mitmOnlyToggled();
    void modifiedOnlyToggled();
    void hostSearchChanged();

    QToolButton* multiChoiceButton(MultiChoice which) const { return m_multi[which].button; }
    QSet<int> selectedIndexes(MultiChoice which) const { return m_multi[which].picked; }
    QToolButton* durationBtn() const { return m_durationBtn; }
    QToolButton* sizeBtn() const { return m_sizeBtn; }
    int durationIndex() const { return m_durationIndex; }
    int sizeIndex() const { return m_sizeIndex; }
    QCheckBox* mitmOnlyBtn() const { return m_mitmOnlyBtn; }
    QCheckBox* modifiedOnlyBtn() const { return m_modifiedOnlyBtn; }
    QLineEdit* hostSearchField() const { return m_hostSearchField; }
    QPushButton* clearButton() const { return m_clearButton; }

    // The bounds of a duration (seconds) or size (bytes) item; {0, 0} outside the tables.
    static std::pair<double, double> durationBounds(int index);
    static std::pair<qint64, qint64> sizeBounds(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct MultiChoiceState {
        QToolButton* button = nullptr;
        QString defaultTitle;
        QString category;
        QStringList options;
        QSet<int> picked;
    };

    void setupSubviews();
    QToolButton* multiSelectPopUp(MultiChoice which);
    void updateMultiSelectButton(MultiChoice which);
    void applyMultiChoice(MultiChoice which);
    void applyHostText(const QString& trimmed);
    void layoutControls();
    QList<QWidget*> controls() const;

    ZVTunnelFilter m_filter;
    FilterChangedBlock m_filterChangedBlock;
    MultiChoiceState m_multi[MultiChoiceCount];
    ZVPopUpButton* m_durationBtn = nullptr;
    ZVPopUpButton* m_sizeBtn = nullptr;
    int m_durationIndex = 0;
    int m_sizeIndex = 0;
    QCheckBox* m_mitmOnlyBtn = nullptr;
    QCheckBox* m_modifiedOnlyBtn = nullptr;
    QLineEdit* m_hostSearchField = nullptr;
    QPushButton* m_clearButton = nullptr;
    QPointer<QWidget> m_watchedParent;
};
