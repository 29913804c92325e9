#pragma once

#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;

// A select-one row of segments of equal width: checkable buttons in an exclusive group. The
// first segment starts selected. Main thread only.
class ZVSegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit ZVSegmentedControl(const QStringList& titles, QWidget* parent = nullptr);

    int count() const;
    int selectedIndex() const;
    // Selects without emitting segmentSelected, as a program's choice.
    void setSelectedIndex(int index);
    QAbstractButton* segment(int index) const;
    void setSegmentFont(const QFont& font);

signals:
    // The user chose a segment.
    void segmentSelected(int index);

private:
    void equalWidths();

    QButtonGroup* m_group = nullptr;
};
