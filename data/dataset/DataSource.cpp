/*
 * Links a dataset to the bound controls that follow it. A TDataSource registers itself with its
 * TADOQuery through attachDataSource and detachDataSource. Each TDataLink registers with its
 * source through addLink and removeLink. The dataset's events reach the source's dataEvent, which
 * calls the matching virtual handler on each link. Each side's destructor unhooks the other, and a
 * disabled source drops events and reports an inactive state.
 */
#include "DataSource.h"

#include "ADOQuery.h"

#include <algorithm>

TDataSource::TDataSource(QObject *owner) : QObject(owner) {}

TDataSource::~TDataSource()
{
    if (m_dataSet)
        m_dataSet->detachDataSource(this);
    // Each link only loses its pointer to this source, so the link's own destructor later does not
    // call back into a destroyed source.
    const std::vector<TDataLink *> links = m_links;
    for (TDataLink *link : links)
        link->m_source = nullptr;
}

void TDataSource::setDataSet(TADOQuery *dataSet)
{
    if (dataSet == m_dataSet)
        return;
    if (m_dataSet)
        m_dataSet->detachDataSource(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->attachDataSource(this);
    // Sent also when the new dataset is null, so links learn they lost their data; it goes through
    // dataEvent, so a disabled source sends nothing.
    dataEvent(TDataEvent::ActiveChange);
}

void TDataSource::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    // The handlers run on a copy, so a link that changes its source meanwhile does not disturb the
    // loop.
    const std::vector<TDataLink *> links = m_links;
    for (TDataLink *link : links)
        link->activeChanged();
}

TDataSetState TDataSource::State() const
{
    // A disabled source reports dsInactive even over an open dataset.
    return m_dataSet && m_enabled ? m_dataSet->State() : TDataSetState::dsInactive;
}

void TDataSource::Edit()
{
    // Only a browsing dataset is put into editing; while inactive, editing or inserting nothing
    // happens.
    if (AutoEdit && m_dataSet && State() == TDataSetState::dsBrowse)
        m_dataSet->Edit();
}

void TDataSource::dataEvent(TDataEvent event, TField *field, int info)
{
    if (!m_enabled)
        return;
    // A link may detach itself while it handles the event: work on a copy.
    const std::vector<TDataLink *> links = m_links;
    for (TDataLink *link : links) {
        // A link detached by an earlier handler in this same pass gets no event.
        if (std::find(m_links.begin(), m_links.end(), link) == m_links.end())
            continue;
        switch (event) {
        case TDataEvent::ActiveChange:
            link->activeChanged();
            break;
        case TDataEvent::DataSetChange:
            link->dataSetChanged();
            break;
        case TDataEvent::DataSetScroll:
            // Unless a link overrides it, dataSetScrolled falls back to dataSetChanged.
            link->dataSetScrolled(info);
            break;
        case TDataEvent::RecordChange:
            link->recordChanged(field);
            break;
        case TDataEvent::UpdateState:
            link->editingChanged();
            break;
        case TDataEvent::UpdateRecord:
            link->updateData();
            break;
        case TDataEvent::LayoutChange:
            link->layoutChanged();
            break;
        }
    }
}

void TDataSource::addLink(TDataLink *link)
{
    // A second add of the same link is ignored, so each link gets each event once.
    if (std::find(m_links.begin(), m_links.end(), link) == m_links.end())
        m_links.push_back(link);
}

void TDataSource::removeLink(TDataLink *link)
{
    // Removing a link that is not in the list does nothing.
    m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
}

TDataLink::~TDataLink()
{
    if (m_source)
        m_source->removeLink(this);
}

void TDataLink::setDataSource(TDataSource *source)
{
    if (source == m_source)
        return;
    if (m_source)
        m_source->removeLink(this);
    m_source = source;
    if (m_source)
        m_source->addLink(this);
    // Called even when the new source is null, so the control can clear itself.
    activeChanged();
}

TADOQuery *TDataLink::DataSet() const
{
    return m_source ? m_source->DataSet() : nullptr;
}

bool TDataLink::Active() const
{
    return m_source && m_source->Enabled() && DataSet() && DataSet()->Active();
}

bool TDataLink::Editing() const
{
    if (!Active())
        return false;
    const TDataSetState state = DataSet()->State();
    return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
}

bool TDataLink::Edit()
{
    if (!m_source)
        return false;
    m_source->Edit();
    // The answer is the dataset's state after the request: true also when it was already editing,
    // false when AutoEdit is off or the dataset is inactive.
    return Editing();
}
