/*
 * Shows a label when a RecordWatch reports that the record shown by a data source was changed or
 * deleted. setDataSource and the data-link overrides tell the watch which row to watch whenever
 * the dataset opens, scrolls or changes editing. The watch's findingChanged signal comes back
 * through showFinding, and the window's activation is passed on through an event filter. Nothing
 * is watched until watchThrough has made the watch.
 */
#include "RecordChangeNotice.h"

#include "ADOConnection.h"
#include "ADOQuery.h"
#include "Application.h"
#include "FormLook.h"

#include <QAccessible>
#include <QEvent>

TRecordChangeNotice::TRecordChangeNotice(QWidget *parent) : QLabel(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFont(FormLook::tahoma(FormLook::formFontPixels, true));
    setAccessibleName(tr("Notice about the shown record"));
    hide();
}

TRecordChangeNotice::~TRecordChangeNotice()
{
    TDataLink::setDataSource(nullptr);
}

QString TRecordChangeNotice::changedText()
{
    return tr("This record was changed at another desk.");
}

QString TRecordChangeNotice::deletedText()
{
    return tr("This record was deleted at another desk.");
}

void TRecordChangeNotice::setDataSource(TDataSource *source)
{
    TDataLink::setDataSource(source);
    followShownRecord();
}

void TRecordChangeNotice::watchThrough(const TADOConnection &connection)
{
    // A second call replaces the watch, destroying the earlier one together with its signal
    // connection.
    m_watch = std::make_unique<RecordWatch>(connection.settings(), connection.ConnectionString());
    connect(m_watch.get(), &RecordWatch::findingChanged, this,
            [this](RecordWatch::Finding finding) { guarded([&] { showFinding(finding); }); });
    window()->installEventFilter(this);
    // The filter only sees later changes, so the present activation is passed on now.
    m_watch->setWindowActive(window()->isActiveWindow());
    followShownRecord();
}

void TRecordChangeNotice::dismiss()
{
    if (m_watch)
        m_watch->forget();
}

bool TRecordChangeNotice::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && watched == window() && m_watch)
        m_watch->setWindowActive(window()->isActiveWindow());
    return QLabel::eventFilter(watched, event);
}

void TRecordChangeNotice::followShownRecord()
{
    if (!m_watch)
        return;
    const TADOQuery *dataSet = DataSet();
    // With no dataset the watch is given no row.
    m_watch->watch(dataSet ? dataSet->shownRow() : std::nullopt);
}

void TRecordChangeNotice::showFinding(RecordWatch::Finding finding)
{
    switch (finding) {
    case RecordWatch::Finding::Unchanged:
        hide();
        clear();
        setAccessibleDescription(QString());
        return;
    case RecordWatch::Finding::Changed:
        setText(changedText());
        break;
    case RecordWatch::Finding::Deleted:
        setText(deletedText());
        break;
    }
    // The description repeats the text, so assistive tools read it along with the accessible name.
    setAccessibleDescription(text());
    show();
    // A screen reader says it as it appears, without moving the focus.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}
