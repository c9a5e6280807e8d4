/*
 * The constructor copies the torrent's current details into the record, if there is one, then
 * passes the state to on_state, which compares against the state remembered from its previous
 * call.
 */
#include "nativetorrentextension.h"

#include "torrent/torrentextensiondata.h"

NativeTorrentExtension::NativeTorrentExtension(const lt::torrent_handle &torrentHandle, TorrentExtensionData *data)
    : m_handle {torrentHandle}
    , m_record {data}
{
    if (m_record)
    {
        m_record->status = std::make_unique<lt::torrent_status>(m_handle.status());
        m_record->trackers = m_handle.trackers();
        m_record->urlSeeds = m_handle.url_seeds();
        on_state(m_record->status->state);
    }
    else
    {
        on_state(m_handle.status({}).state);
    }
}

NativeTorrentExtension::~NativeTorrentExtension()
{
    delete m_record;
}

void NativeTorrentExtension::on_state(const lt::torrent_status::state_t state)
{
    // Still the state being left: checking_files to downloading pauses, downloading to seeding
    // does not. The constructor's call finds checking_resume_data and only stores.
    if ((m_state == lt::torrent_status::checking_files)
        || (m_state == lt::torrent_status::downloading_metadata))
    {
        m_handle.unset_flags(lt::torrent_flags::auto_managed);
        m_handle.pause();
    }

    m_state = state;
}
