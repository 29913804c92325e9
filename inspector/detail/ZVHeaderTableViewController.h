#pragma once

#include "inspector/detail/ZVHeaderText.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QStackedWidget;
class QTableView;
class ZVSearchField;
class ZVSegmentedControl;
class ZVSelectableField;
class ZVSlicedTextEdit;
class ZVStringTableModel;

// One header block of a connection in the inspector's header tabs: a summary line (request or
// status line), the title with counts and the modified mark, a search over the rows, copy
// buttons, and a Structured (name and value table) or Raw (the text as received) view.
//
// The inspector makes one per tab it builds and feeds it the record's composite header text;
// every setter re-parses and refreshes at once. Main thread only.
class ZVHeaderTableViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 22;
    static constexpr int kSearchWidth = 150;

    explicit ZVHeaderTableViewController(QWidget* parent = nullptr);
    ~ZVHeaderTableViewController() override;

    void setHeaderString(const QString& headerString, const QString& requestLine);
    // The same; the name tells the caller's intent.
    void setResponseHeaderString(const QString& headerString, const QString& responseLine);
    void setHeaderModified(bool modified);

    const QList<ZVHeaderEntry>& allHeaders() const { return m_allHeaders; }
    // The entries shown: all, or those the search keeps, in text order.
    QList<ZVHeaderEntry> headers() const;
    bool showingStructured() const { return m_showingStructured; }

    // Structured (0) or Raw (1), as the mode control does.
    void setMode(int segment);
    // The selected rows (Structured) or the whole text (Raw); nothing without a selected row.
    void copySelectedHeader();
    // Every header, the search notwithstanding (Structured), or the whole text (Raw).
    void copyAllHeaders();

    ZVSelectableField* summaryLabel() const { return m_summaryLabel; }
    QLabel* titleLabel() const { return m_titleLabel; }
    ZVSearchField* searchField() const { return m_searchField; }
    QPushButton* copySelectedButton() const { return m_copySelectedButton; }
    QPushButton* allCopyButton() const { return m_allCopyButton; }
    ZVSegmentedControl* modeControl() const { return m_modeControl; }
    QTableView* tableView() const { return m_tableView; }
    QLabel* emptyLabel() const { return m_emptyLabel; }
    ZVSlicedTextEdit* rawTextView() const { return m_rawTextView; }

private:
    void buildTitleRow(QWidget* row);
    void buildStructuredView();
    void parseHeaders();
    void refreshUI();
    // Loads the raw text into its pane unless the pane has it already.
    void showRawText();
    void updateEmptyLabel();

    QString m_rawHeaderString;
    QString m_requestOrResponseLine;
    bool m_headerModified = false;
    QList<ZVHeaderEntry> m_allHeaders;
    bool m_showingStructured = true;
    // The text the raw pane was last given.
    std::optional<QString> m_rawShown;

    ZVStringTableModel* m_model = nullptr;
    QSortFilterProxyModel* m_filter = nullptr;
    ZVSelectableField* m_summaryLabel = nullptr;
    QLabel* m_titleLabel = nullptr;
    ZVSearchField* m_searchField = nullptr;
    QPushButton* m_copySelectedButton = nullptr;
    QPushButton* m_allCopyButton = nullptr;
    ZVSegmentedControl* m_modeControl = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_structuredView = nullptr;
    QTableView* m_tableView = nullptr;
    QLabel* m_emptyLabel = nullptr;
    ZVSlicedTextEdit* m_rawTextView = nullptr;
};
