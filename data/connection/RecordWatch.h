#pragma once
// The record watch: finds out, in the background, when the record a desk shows was changed
// or deleted elsewhere (another desk, another tool), so that the record form can say so
// without a box.
//
// It runs on a thread of its own with a connection of its own, made from the same settings
// as the user's connection but never sharing it nor its budget; it never holds back the
// user's input and never reports a failure. How it learns of a change:
// - SQLite: `PRAGMA data_version` about once a second; the shown row is read again only
//   when it moved.
// - PostgreSQL: LISTEN on changeChannel (Commands.h), on which every save of this program
//   tells which row it wrote, inside its own transaction. Where the session cannot listen
//   (a transaction pooler), and for the writes of other tools, the shown row is read again
//   every poll interval while the desk's window is active.
// - ODBC: the shown row read again every poll interval while the window is active.
// The row read is compared with the values this desk holds (as read, or as it stored them),
// so that the desk's own saves never count as a change. A failure drops the watch's
// connection; the next round connects again, listens again and reads the shown row again.
// While a user command runs the watch sends nothing, and what it found while one ran is
// thrown away and looked at again.

#include "Settings.h"
#include "WatchedRow.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class RecordWatch : public QObject
{
    Q_OBJECT
public:
    enum class Finding {
        Unchanged, // as this desk holds it, or nothing known
        Changed,   // stored with other values
        Deleted,   // no longer stored
    };

    // The connection is made on the watch's thread when a record is first shown.
    RecordWatch(const ConnectionSettings &settings, const QString &connectionString,
                QObject *owner = nullptr);
    ~RecordWatch() override;
    RecordWatch(const RecordWatch &) = delete;
    RecordWatch &operator=(const RecordWatch &) = delete;

    // The record shown now (none: nothing is watched). Another record, or other values of
    // the same one, drop what was found and look again.
    void watch(std::optional<WatchedRow> row);
    // Forgets what was found about the shown record (the user refreshed or saved it).
    void forget();
    // Polls run only while the desk's window is active.
    void setWindowActive(bool active);

    Finding finding() const { return m_finding; }
    // Whether the watch's session hears the saves of other desks (LISTEN), rather than
    // polling; false until it has connected.
    bool listening() const;

    // How often the shown row is read again where that is the way (10 s); SQLite's look at
    // its data version (1 s). A test shortens them.
    static constexpr std::chrono::milliseconds defaultPollInterval{10000};
    static constexpr std::chrono::milliseconds dataVersionInterval{1000};
    void setPollInterval(std::chrono::milliseconds interval);

signals:
    void findingChanged(RecordWatch::Finding finding);

private:
    class Runner;
    void take(quint64 generation, Finding finding);

    std::shared_ptr<Runner> m_runner;
    std::optional<WatchedRow> m_shown;
    quint64 m_generation = 0; // bumped whenever what was found before no longer counts
    Finding m_finding = Finding::Unchanged;
};
