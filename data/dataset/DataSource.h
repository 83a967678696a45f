#pragma once
// The data source (`Ds_cadastro`) and the data links through which bound controls
// follow a dataset. The dataset notifies its data sources; each source tells its links.

#include <QObject>
#include <vector>

class TADOQuery;
class TField;
class TDataLink;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

enum class TDataEvent {
    ActiveChange,  // opened or closed
    DataSetChange, // the rows or the current row changed wholesale (open, refresh, post, delete, cancel...)
    DataSetScroll, // the current row moved; info: the distance
    RecordChange,  // a field of the current record changed; field: which (nullptr: all)
    UpdateState,   // the state changed (browse, edit, insert)
    UpdateRecord,  // the dataset collects its controls' pending data (before Post, moves...)
    LayoutChange,  // the field order changed
};

class TDataSource : public QObject
{
    Q_OBJECT
public:
    explicit TDataSource(QObject *owner = nullptr);
    ~TDataSource() override;

    TADOQuery *DataSet() const { return m_dataSet; }
    void setDataSet(TADOQuery *dataSet);
    bool AutoEdit = true;
    bool Enabled() const { return m_enabled; }
    void setEnabled(bool on);
    TDataSetState State() const;

    // Automatic edit: puts a browsing dataset into editing when AutoEdit is on (on an
    // empty result this starts a new row). Throws what the dataset's Edit throws.
    void Edit();

    // Called by the dataset. Exceptions from links' UpdateRecord handling propagate.
    void dataEvent(TDataEvent event, TField *field = nullptr, int info = 0);

private:
    friend class TDataLink;
    void addLink(TDataLink *link);
    void removeLink(TDataLink *link);

    TADOQuery *m_dataSet = nullptr;
    bool m_enabled = true;
    std::vector<TDataLink *> m_links;
};

// What a bound control implements to follow a data source. Only updateData() may throw.
class TDataLink
{
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink &) = delete;
    TDataLink &operator=(const TDataLink &) = delete;

    TDataSource *DataSource() const { return m_source; }
    void setDataSource(TDataSource *source);
    TADOQuery *DataSet() const; // nullptr without a source
    bool Active() const;        // a source, enabled, over an open dataset
    bool Editing() const;       // the dataset is editing or inserting
    // Asks the source for an automatic edit; true when the dataset is then editing or
    // inserting. Throws what the dataset throws.
    bool Edit();

protected:
    friend class TDataSource;
    virtual void activeChanged() {}
    virtual void dataSetChanged() {}
    virtual void dataSetScrolled(int /*distance*/) { dataSetChanged(); }
    virtual void recordChanged(TField * /*field*/) {}
    virtual void editingChanged() {}
    virtual void updateData() {} // store the control's pending text in its field; may throw
    virtual void layoutChanged() { dataSetChanged(); }

private:
    TDataSource *m_source = nullptr;
};
