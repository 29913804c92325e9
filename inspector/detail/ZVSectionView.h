#pragma once

#include "engine/util/ZVUtils.h"

#include <QWidget>

class ZVFillView;
class ZVLabel;
class ZVSelectableField;

// A small titled block of two named values on a rounded, translucent panel; the General tab lays
// ten of them out in a grid and sets each one's frame. The values are selectable.
//
// Each of the four row labels is written only when its text changes, so the once-a-second refill
// of a live connection leaves a user's selection alone. Main thread only.
class ZVSectionView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelHeight = 40;
    static constexpr int kRowInset = 5;
    static constexpr int kSideInset = 10;
    static constexpr int kNameMinimum = 70;
    static constexpr int kValueMinimum = 70;
    static constexpr int kNameGap = 6;

    explicit ZVSectionView(QWidget* parent = nullptr);

    void setTitle(const QString& title, const QString& section1, const QString& text1, const QString& section2,
                  const QString& text2);
    // The same with traffic values: a number with a smaller unit.
    void setTitle(const QString& title, const QString& section1, const ZVTrafficText& text1,
                  const QString& section2, const ZVTrafficText& text2);

    ZVLabel* titleLabel() const { return m_title; }
    ZVLabel* section1Label() const { return m_section1; }
    ZVSelectableField* text1Label() const { return m_text1; }
    ZVLabel* section2Label() const { return m_section2; }
    ZVSelectableField* text2Label() const { return m_text2; }
    // How many times a row label's text was written since the view was made.
    int rowLabelWrites() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setTitleAndNames(const QString& title, const QString& section1, const QString& section2);
    void setName(ZVLabel* label, const QString& name);
    void layoutRows();
    void applyPanelColor();

    ZVLabel* m_title = nullptr;
    ZVFillView* m_panel = nullptr;
    ZVLabel* m_section1 = nullptr;
    ZVSelectableField* m_text1 = nullptr;
    ZVLabel* m_section2 = nullptr;
    ZVSelectableField* m_text2 = nullptr;
    int m_nameWrites = 0;
};
