#pragma once
// The one-line notice on a record form that the record it shows was changed or deleted
// elsewhere (another desk, another tool). No box, never the focus: a label that follows a
// data source, shown while the record watch (RecordWatch.h) has found something about the
// record shown, read by a screen reader by its name and text.

#include "DataSource.h"
#include "RecordWatch.h"

#include <QLabel>
#include <memory>

class TADOConnection;
class QEvent;

class TRecordChangeNotice : public QLabel, private TDataLink
{
    Q_OBJECT
public:
    explicit TRecordChangeNotice(QWidget *parent);
    ~TRecordChangeNotice() override;

    void setDataSource(TDataSource *source);
    // Starts watching the shown record on a connection of the watch's own, made with the
    // settings and connection string of `connection` as they are now.
    void watchThrough(const TADOConnection &connection);
    RecordWatch *watch() const { return m_watch.get(); }

    // The user re-read or saved the record: the notice goes until something new is found.
    void dismiss();

    static QString changedText();
    static QString deletedText();

protected:
    // Follows the activation of the label's window: polls run only while it is active.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void activeChanged() override { followShownRecord(); }
    void dataSetChanged() override { followShownRecord(); }
    void dataSetScrolled(int /*distance*/) override { followShownRecord(); }
    void editingChanged() override { followShownRecord(); }

    void followShownRecord();
    void showFinding(RecordWatch::Finding finding);

    std::unique_ptr<RecordWatch> m_watch;
};
