#pragma once
// The rows and columns of the task list view: one row per task of the shown worker's
// held list, each row holding its own copy of the task record.
//
// The list is refreshed every second while it is on screen, so rows are updated in
// place: a refresh of a list of the same length changes only the cells whose text
// differs (dataChanged per row), new tasks are appended at the end, and nothing is
// reset, which keeps the selection, the current row and the scroll position.
//
// GUI thread only.
#include "tasks/JobItem.h"
#include "tasks/JobListColumns.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

class CJobListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The task index (nIndex) of a row, as an int.
    static constexpr int kTaskIndexRole = Qt::UserRole + 1;

    explicit CJobListModel(QObject* parent = nullptr);
    ~CJobListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // New columns (titles looked up now); every row goes. An empty layout leaves
    // the model without columns and rows.
    void SetColumns(const std::vector<JobListColumn>& layout);
    const std::vector<JobListColumn>& Columns() const { return m_columns; }
    // Reloads the titles and puts the sort mark of order on column sortColumn only.
    void SetSortMark(int sortColumn, int32_t order);

    // Deletes every row.
    void RemoveAllRows();
    // Brings rows 0 .. items.GetCount() - 1 up to date: rows that exist are updated
    // where a text differs, missing ones are appended; rows beyond the list go.
    // A row whose cells changed is reported by one dataChanged from its first to its
    // last changed column. True when any row changed, came or went.
    bool UpdateRows(const CJobItemArray& items);

    // The record of row (0 .. rowCount() - 1).
    const CJobItem& ItemAt(int row) const { return m_rows[static_cast<size_t>(row)]; }
    // The text a cell shows: column 0 the number ("%d" of nIndex + 1), column c the
    // task's text c - 1. Empty outside the model.
    QString CellText(int row, int column) const;

private:
    static QString CellText(const CJobItem& item, int column);

    std::vector<JobListColumn> m_columns;
    QStringList m_headerTitles;
    std::vector<CJobItem> m_rows;
};
